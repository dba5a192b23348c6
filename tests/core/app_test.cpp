// Lifecycle, last error, version, identifiers, device lists.
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core_radios.h"
#include "hcyplat/sound_devices.h"
#include "hcyplat/timer.h"
#include "hcyplat/virtual_sound.h"
#include "hcyplat/window.h"
#include "net/net_mgr.h"
#include "support/app_access.h"
#include "support/library_fixture.h"
#include "support/stand_ins.h"

using hcytest::CountedRadio;
using hcytest::StandInInterphone;

// Four steps on one stored message. A null message still leaves the prefix, so the reset text
// reads "HCY ERROR: ". A radio created before hcyInit fails with -1 and records why.
// hcySetCaptureSize returns 1 without touching the stored text.
TEST_F(LibraryTest, LastErrorKeepsPrefixAndSurvivesSuccess) {
    theApp.SetError(nullptr);
    EXPECT_EQ(Error(), "HCY ERROR: ");
    EXPECT_EQ(hcyCreateComRadio(0, 0, 0, 0, 0), -1);
    EXPECT_EQ(Error(), "HCY ERROR: Tervale has not been initialized");
    // A success does not clear it.
    EXPECT_EQ(hcySetCaptureSize(-1, 64), 1);
    EXPECT_EQ(Error(), "HCY ERROR: Tervale has not been initialized");
    // Only a successful hcyInit empties it, without the prefix.
    ASSERT_EQ(hcyInit(0, "127.0.0.1"), 1);
    EXPECT_EQ(Error(), "");
}

TEST_F(LibraryTest, LastErrorCopyBelongsToTheCallingThread) {
    theApp.SetError("first");
    // This pointer is this thread's own copy, read again after the other thread has set a new
    // error.
    const char* mine = hcyGetLastError();
    std::string seenByOther;
    std::thread other([&] {
        theApp.SetError("second");
        seenByOther = hcyGetLastError();
    });
    other.join();
    EXPECT_STREQ(mine, "HCY ERROR: first");  // still valid and unchanged
    EXPECT_EQ(seenByOther, "HCY ERROR: second");
    // The stored error itself is shared, so this thread's next read shows "second". Only the copy
    // already handed out keeps "first".
    EXPECT_EQ(Error(), "HCY ERROR: second");
}

TEST_F(LibraryTest, InitExitAndInitAgain) {
    // Neither init nor exit resets the tick count, so the test compares differences from this
    // starting value.
    const std::uint32_t ticksBefore = hcy::Library().m_nTickCount;
    ASSERT_EQ(hcyInit(0, "127.255.255.255"), 1);
    EXPECT_TRUE(theApp.IsInitialized());
    // Handles count up from 1 after init. This take gets 1 and the failed open below takes 2, so
    // the next take gets 3.
    EXPECT_EQ(theApp.TakeHandle(), 1);
    EXPECT_EQ(hcyOpenAudioDevice(99, nullptr, nullptr), -1);  // a failed open uses a number up
    EXPECT_EQ(theApp.TakeHandle(), 3);
    Ticks(3);
    EXPECT_EQ(hcy::Library().m_nTickCount - ticksBefore, 3u);

    EXPECT_EQ(hcyExit(), 1);
    EXPECT_FALSE(theApp.IsInitialized());
    EXPECT_EQ(theApp.NetMgr(), nullptr);
    // A second hcyExit on a stopped library still reports 1.
    EXPECT_EQ(hcyExit(), 1);
    Ticks(2);  // no tick without the library running
    EXPECT_EQ(hcy::Library().m_nTickCount - ticksBefore, 3u);

    ASSERT_EQ(hcyInit(0, "127.0.0.1"), 1);
    EXPECT_EQ(theApp.TakeHandle(), 1);  // handles restart
    Ticks(1);
    EXPECT_EQ(hcy::Library().m_nTickCount - ticksBefore, 4u);  // the tick count does not
}

TEST_F(LibraryTest, InitWhileRunningKeepsManagerTimerAndHandles) {
    ASSERT_EQ(hcyInit(0, "127.0.0.1"), 1);
    auto manager = theApp.NetMgr();
    EXPECT_EQ(theApp.TakeHandle(), 1);
    theApp.SetError("stale");
    // A second init with a real window replaces the message window. The manager, the handle
    // counter and the timer stay as they were, and the stale error is emptied.
    const plat::HWND window = plat::CreateMessageWindow();
    ASSERT_EQ(hcyInit(window, "127.0.0.1"), 1);
    EXPECT_EQ(theApp.NetMgr(), manager);
    EXPECT_EQ(theApp.TakeHandle(), 2);
    EXPECT_EQ(hcy::Library().m_hMsgWnd.load(), window);
    EXPECT_EQ(Error(), "");
    // One tick step must raise the count by exactly one. Had this init added an update timer, the
    // count would rise by 2.
    const std::uint32_t before = hcy::Library().m_nTickCount;
    Ticks(1);
    EXPECT_EQ(hcy::Library().m_nTickCount - before, 1u);  // still one timer
    plat::DestroyMessageWindow(window);
}

TEST_F(LibraryTest, NetworkManagerRunsAtTimeCriticalPriorityAndStopsWithExit) {
    ASSERT_EQ(hcyInit(0, "127.0.0.1"), 1);
    // NetMgr yields a shared pointer, so this copy keeps the manager object alive after hcyExit,
    // and IsRunning can still be asked.
    auto manager = theApp.NetMgr();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->Priority(), plat::THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_TRUE(manager->IsRunning());
    hcyExit();
    EXPECT_FALSE(manager->IsRunning());
}

TEST_F(LibraryTest, TimerFailureLeavesNothingRunning) {
    // Only the next timer creation fails. The retry at the end therefore succeeds, which also
    // shows the failed init left nothing that blocks a new one.
    plat::FailNextTimerCreations(1);
    EXPECT_EQ(hcyInit(0, "127.0.0.1"), 0);
    EXPECT_EQ(Error(), "HCY ERROR: Setting update timer failed.\n");
    EXPECT_FALSE(theApp.IsInitialized());
    EXPECT_EQ(theApp.NetMgr(), nullptr);
    EXPECT_EQ(hcyInit(0, "127.0.0.1"), 1);
}

TEST_F(LibraryTest, NoWindowAtAllFailsInit) {
    const plat::HWND desktop = plat::GetDesktopWindow();
    // With a window of 0, init falls back to the desktop window. Setting the desktop to 0 leaves
    // no window at all.
    plat::SetDesktopWindowForTest(0);
    EXPECT_EQ(hcyInit(0, "127.0.0.1"), 0);
    EXPECT_EQ(Error(), "HCY ERROR: Could not find a window handle.");
    EXPECT_FALSE(theApp.IsInitialized());
    // The desktop is restored before the next init so that later tests find it again.
    plat::SetDesktopWindowForTest(desktop);
    const plat::HWND window = plat::CreateMessageWindow();
    EXPECT_EQ(hcyInit(window, "127.0.0.1"), 1);
    EXPECT_EQ(hcy::Library().m_hWnd.load(), window);
    plat::DestroyMessageWindow(window);
}

TEST_F(RunningLibraryTest, RadioActivityGoesToTheLibraryWindowOnlyOnceNamed) {
    // hcyInit(0, ...) used the desktop for sound but names no message window.
    EXPECT_NE(hcy::Library().m_hWnd.load(), 0u);
    // m_hWnd is set, but no message window has been named yet, so posting reports 0.
    EXPECT_EQ(theApp.PostToMsgWnd(WM_CLIENT_RADIO_ACTIVITY, 1, 1), 0);

    const plat::HWND window = plat::CreateMessageWindow();
    // Handle 0 names the library's own message window rather than a radio's.
    EXPECT_EQ(hcySetMsgWnd(0, window), 1);
    EXPECT_EQ(theApp.PostToMsgWnd(WM_CLIENT_RADIO_ACTIVITY, 7, 1), 1);
    plat::WindowMessage m;
    ASSERT_TRUE(plat::PeekWindowMessage(window, m));
    // The posted message carries the id, wParam and lParam given to PostToMsgWnd unchanged.
    EXPECT_EQ(m.message, 0x500u);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, 1);

    auto interphone = std::make_shared<StandInInterphone>();
    const int ics = theApp.AddInterphone(interphone);
    // A handle from the interphone table is not a radio handle, so hcySetMsgWnd refuses it and
    // sets the message.
    EXPECT_EQ(hcySetMsgWnd(ics, window), 0);
    EXPECT_EQ(Error(), "HCY ERROR: SetMsgWnd error. Invalid radio handle.\n");

    auto radio = std::make_shared<CountedRadio>();
    const int h = theApp.AddRadio(radio, nullptr);
    radio->SetUserId(static_cast<std::uint32_t>(h));
    EXPECT_EQ(hcySetMsgWnd(h, window), 1);
    plat::DestroyMessageWindow(window);
}

TEST_F(LibraryTest, VersionAndCopyright) {
    // Starting from all ones shows that the call really writes the packed number.
    std::uint32_t version = 0xFFFFFFFF;
    EXPECT_STREQ(hcyGetHCYVersion(&version), "Version 1.0.0");
    // Version 1.0.0 packs with the major number in the third byte: 0x010000.
    EXPECT_EQ(version, 0x010000u);
    // A null out pointer is accepted; the text is returned all the same.
    EXPECT_STREQ(hcyGetHCYVersion(nullptr), "Version 1.0.0");
    EXPECT_NE(std::strstr(hcyGetHCYCopyright(), "Halcyra"), nullptr);
}

// Each thread reads its own copies: texts another thread is reading at the
// same time are never rewritten under it.
TEST_F(LibraryTest, VersionAndCopyrightBelongToTheCallingThread) {
    // These two pointers are re-read 200 times while four other threads keep fetching their own
    // copies.
    const char* version = hcyGetHCYVersion(nullptr);
    const char* copyright = hcyGetHCYCopyright();
    std::vector<std::thread> others;
    for (int t = 0; t < 4; ++t)
        others.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                EXPECT_STREQ(hcyGetHCYVersion(nullptr), "Version 1.0.0");
                EXPECT_NE(std::strstr(hcyGetHCYCopyright(), "Halcyra"), nullptr);
            }
        });
    for (int i = 0; i < 200; ++i) {
        EXPECT_STREQ(version, "Version 1.0.0");
        EXPECT_NE(std::strstr(copyright, "Halcyra"), nullptr);
    }
    for (auto& t : others) t.join();
}

TEST_F(LibraryTest, EntityIdentifiersComeFromTheGuidOrTheConfiguration) {
    plat::SetGuidSourceForTest([] {
        plat::GUID g{};
        g.Data1 = 0xAAAABBBB;
        g.Data2 = 0xCCCC;
        return g;
    });
    // The site is the low 16 bits of Data1 (0xBBBB), the application the high 16 bits (0xAAAA),
    // and the entity is Data2.
    hcy::net::EntityId id = theApp.DefaultEntityId();
    EXPECT_EQ(id.site, 0xBBBB);
    EXPECT_EQ(id.application, 0xAAAA);
    EXPECT_EQ(id.entity, 0xCCCC);

    // A config with only SiteID replaces just the site. This file uses CRLF line ends and the next
    // one uses LF.
    WriteConfig("[DIS_IDs]\r\nSiteID=5\r\n");
    id = theApp.DefaultEntityId();
    EXPECT_EQ(id.site, 5);
    EXPECT_EQ(id.application, 0xAAAA);
    EXPECT_EQ(id.entity, 0xCCCC);

    // 70001 is 0x11171, so the site keeps 0x1171 (4465). HostID=-1 leaves the GUID's application
    // in place, while EntityID=0 is taken as given rather than defaulted.
    WriteConfig("[DIS_IDs]\nSiteID=70001\nHostID=-1\nEntityID=0\n");
    id = theApp.DefaultEntityId();
    EXPECT_EQ(id.site, 70001 & 0xFFFF);  // low 16 bits
    EXPECT_EQ(id.application, 0xAAAA);
    EXPECT_EQ(id.entity, 0);
}

TEST_F(RunningLibraryTest, SetEntityIdDefaultsEachZeroFieldAlone) {
    plat::SetGuidSourceForTest([] {
        plat::GUID g{};
        g.Data1 = 0x00020001;
        g.Data2 = 3;
        return g;
    });
    auto radio = std::make_shared<CountedRadio>();
    const int h = theApp.AddRadio(radio, nullptr);
    radio->SetUserId(static_cast<std::uint32_t>(h));
    // The GUID gives site 1, application 2 and entity 3. The zero site and entity arguments become
    // 1 and 3, the given 7 replaces the application's 2, and the name ends with the handle.
    EXPECT_EQ(hcySetEntityID(h, 0, 7, 0, 0), 1);
    EXPECT_EQ(radio->GetName(), "hcyRadio.1-7-3-" + std::to_string(h));
    // An unknown handle returns 0 and records the message.
    EXPECT_EQ(hcySetEntityID(h + 100, 1, 2, 3, 4), 0);
    EXPECT_EQ(Error(), "HCY ERROR: Invalid radio handle sent to SetEntityID.");
}

class DeviceListTest : public LibraryTest {
protected:
    // Only Data1 is set, so the tests tell endpoints apart by this number alone.
    static plat::GUID Guid(std::uint32_t n) {
        plat::GUID g{};
        g.Data1 = n;
        return g;
    }
    void SetUp() override {
        LibraryTest::SetUp();
        // Endpoints are cleared before and after each test, so registrations never carry over into
        // another test.
        plat::ClearSoundEndpoints();
    }
    void TearDown() override {
        LibraryTest::TearDown();
        plat::ClearSoundEndpoints();
    }
};

TEST_F(DeviceListTest, DuplicateDescriptionsGetNumbers) {
    for (std::uint32_t n = 1; n <= 3; ++n)
        plat::RegisterSoundEndpoint(plat::EndpointKind::Output, "Speakers", Guid(n));
    ASSERT_EQ(hcyInit(0, "127.0.0.1"), 1);
    char name[64];
    HCYGUID guid;
    std::vector<std::string> names;
    // A first argument of 1 starts from the top and 0 steps on. The result is nonzero while more
    // entries remain, so the loop collects all three.
    int more = hcyGetOutputDevices(1, name, 63, &guid);
    names.push_back(name);
    while (more) {
        more = hcyGetOutputDevices(0, name, 63, &guid);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Speakers", "Speakers (2)", "Speakers (3)"}));
    // The GUID left in guid belongs to the last entry read, the third.
    EXPECT_EQ(guid.Data1, 3u);

    // Past the end: the message, and the outputs stay untouched.
    std::strcpy(name, "untouched");
    EXPECT_EQ(hcyGetOutputDevices(0, name, 63, &guid), 0);
    EXPECT_EQ(Error(), "HCY ERROR: There are no compatible output devices present.");
    EXPECT_STREQ(name, "untouched");
}

TEST_F(DeviceListTest, OneDeviceAndShortNameBuffer) {
    plat::RegisterSoundEndpoint(plat::EndpointKind::Capture, "Twenty characters ok", Guid(9));
    ASSERT_EQ(hcyInit(0, "127.0.0.1"), 1);
    char name[8];
    std::memset(name, 'x', sizeof name);
    HCYGUID guid;
    // Before any first call the cursor is at no entry.
    EXPECT_EQ(hcyGetCaptureDevices(0, name, 5, &guid), 0);
    EXPECT_EQ(Error(), "HCY ERROR: There are no compatible input devices present.");
    // One device: delivered, and 0 because it is the last.
    EXPECT_EQ(hcyGetCaptureDevices(1, name, 5, &guid), 0);
    // A length of 5 writes five characters and a terminator, six bytes in all, and byte 6 keeps
    // its 'x'. The buffer must therefore hold one more byte than the length given.
    EXPECT_EQ(std::string(name, 6), std::string("Twent\0", 6));
    EXPECT_EQ(name[6], 'x');
    EXPECT_EQ(guid.Data1, 9u);
    EXPECT_EQ(hcyGetCaptureDevices(0, name, 5, &guid), 0);
    EXPECT_EQ(Error(), "HCY ERROR: There are no compatible input devices present.");
    // Bad buffers are refused without writing.
    EXPECT_EQ(hcyGetCaptureDevices(1, nullptr, 5, &guid), 0);
    EXPECT_EQ(hcyGetCaptureDevices(1, name, -1, &guid), 0);
    EXPECT_EQ(hcyGetCaptureDevices(1, name, 5, nullptr), 0);
}

TEST_F(DeviceListTest, WaveInputListEndsWithAMessage) {
    // This list is read without any call to hcyInit in the test.
    plat::RegisterSoundEndpoint(plat::EndpointKind::WaveIn, "Line In", Guid(1));
    plat::RegisterSoundEndpoint(plat::EndpointKind::WaveIn, "Microphone", Guid(2));
    char name[32];
    std::uint32_t id = 99;
    // Before any first call the cursor is at no entry.
    EXPECT_EQ(hcyGetInputDevices(0, name, 31, &id), 0);
    EXPECT_EQ(Error(), "HCY ERROR: There are no compatible input devices present.");
    EXPECT_EQ(id, 99u);
    EXPECT_EQ(hcyGetInputDevices(1, name, 31, &id), 1);
    EXPECT_STREQ(name, "Line In");
    // Wave-input entries report their position in the list as id, 0 and 1 here, in registration
    // order.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(hcyGetInputDevices(0, name, 31, &id), 0);
    EXPECT_STREQ(name, "Microphone");
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(hcyGetInputDevices(0, name, 31, &id), 0);
    EXPECT_EQ(Error(), "HCY ERROR: There are no compatible input devices present.");
    // Past the end, the id keeps the last delivered value.
    EXPECT_EQ(id, 1u);
}

TEST_F(DeviceListTest, NoDevicesAtAll) {
    ASSERT_EQ(hcyInit(0, "127.0.0.1"), 1);
    char name[8];
    HCYGUID guid;
    std::uint32_t id;
    // With no endpoints, the very first call of each list fails with its own message.
    EXPECT_EQ(hcyGetOutputDevices(1, name, 7, &guid), 0);
    EXPECT_EQ(Error(), "HCY ERROR: There are no compatible output devices present.");
    EXPECT_EQ(hcyGetInputDevices(1, name, 7, &id), 0);
    EXPECT_EQ(Error(), "HCY ERROR: There are no compatible input devices present.");
}

// ---------------------------------------------------------------------------
// Shut-down against threads that do not let go, and creates that race it.

namespace {

// The shut-down bound for one test.
struct ShortStopLimit {
    // The member initializer runs before the constructor body, so old holds the previous bound
    // before SetStopLimit replaces it. The destructor restores it even when an assertion ends the
    // test early.
    std::chrono::milliseconds old = CHalcyraAppTestAccess::StopLimit();
    explicit ShortStopLimit(std::chrono::milliseconds limit) {
        CHalcyraAppTestAccess::SetStopLimit(limit);
    }
    ~ShortStopLimit() { CHalcyraAppTestAccess::SetStopLimit(old); }
};

}  // namespace

TEST_F(LibraryTest, ExitGivesUpOnAStuckDispatcherWithinItsBound) {
    ShortStopLimit limit(std::chrono::milliseconds(200));
    ASSERT_EQ(hcyInit(0, "127.0.0.1"), 1);
    auto radio = std::make_shared<hcytest::HoldingRadio>(NET_PRIMARY);
    const int handle = theApp.AddRadio(radio, nullptr);
    radio->SetUserId(static_cast<std::uint32_t>(handle));
    // A weak reference lets the test see when the manager is freed without keeping it alive
    // itself.
    std::weak_ptr<CNetMgr> manager = theApp.NetMgr();
    // A Transmitter PDU on the manager's own worker, held inside the radio.
    const auto transmitter = hcytest::MakeTransmitterPdu({});
    // The PDU goes to the manager's worker, where the holding radio blocks until Release.
    ASSERT_TRUE(
        manager.lock()->DispatchReceived(hcy::net::PDU_TYPE_TRANSMITTER, transmitter, NET_PRIMARY));
    // Exit starts only once the worker is blocked inside the radio, so it meets a dispatcher that
    // cannot finish.
    ASSERT_TRUE(hcytest::WaitFor([&] { return radio->entered.load(); }));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hcyExit(), 1);
    // One bound for the tables and the manager, not one each, nor a second
    // wait when the manager goes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The message names the manager, the part that did not stop within the bound.
    EXPECT_EQ(Error(), "HCY ERROR: Timed out waiting for net manager to stop.\n");
    EXPECT_FALSE(theApp.IsInitialized());
    EXPECT_EQ(theApp.NetMgr(), nullptr);
    EXPECT_FALSE(manager.expired());  // its thread keeps it
    // After the timed-out exit the library counts as stopped, so creates fail as before any init.
    EXPECT_EQ(hcyCreateComRadio(RADIO_TYPE_GENERIC, 1, 2, 3, 0), -1);
    EXPECT_EQ(Error(), "HCY ERROR: Tervale has not been initialized");
    EXPECT_EQ(hcyExit(), 1);  // nothing left to wait for

    // Released, the manager ends on its own and frees itself.
    radio->Release();
    EXPECT_TRUE(hcytest::WaitFor([&] { return manager.expired(); }));
    // The next start tears down what the held tables kept.
    EXPECT_EQ(radio->shutdowns, 0);
    ASSERT_EQ(hcyInit(0, "127.0.0.1"), 1);
    EXPECT_EQ(radio->shutdowns, 1);
    EXPECT_EQ(theApp.FindRadio(handle), nullptr);
    // The three tables are empty after the restart, the held radio included.
    EXPECT_EQ(CHalcyraAppTestAccess::TableSizes(), (std::array<std::size_t, 3>{0, 0, 0}));
}

namespace {

// A host whose audio callback stays busy until it is released.
struct BusyHost {
    // The mutex and condition variable guard released. entered and returned are atomics, so the
    // test can poll them without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> entered{false}, returned{false};
    void Release() {
        {
            std::lock_guard lock(mutex);
            // released is set under the lock, so a waiter checking its predicate cannot miss the
            // change before it sleeps.
            released = true;
        }
        changed.notify_all();
    }
} g_busyHost;

void BusyAudio(std::int32_t, void*, const std::int16_t*, std::uint32_t, std::uint32_t) {
    g_busyHost.entered = true;
    std::unique_lock lock(g_busyHost.mutex);
    // The predicate form rechecks released after each wake. A spurious wake and a Release that
    // came before the wait both end correctly.
    g_busyHost.changed.wait(lock, [] { return g_busyHost.released; });
    g_busyHost.returned = true;
}

}  // namespace

// hcyExit used to wait without a bound for a data device whose callback was
// busy, then left the network manager no time to stop and blamed it.
TEST_F(LibraryTest, ExitGivesUpOnABusyCallbackWithinItsBoundAndNamesTheDevice) {
    ShortStopLimit limit(std::chrono::milliseconds(400));
    ASSERT_EQ(hcyInit(0, "127.0.0.1"), 1);
    const int device = hcyOpenDataDevice(1, &BusyAudio, nullptr);
    ASSERT_GT(device, 0) << Error();
    const std::int16_t samples[2] = {1, 2};
    // Two samples, 4 bytes, at 16000 Hz. ReceiveAudio returns while BusyAudio blocks, so the
    // callback runs on another thread, which then stays busy.
    theApp.FindDevice(device)->ReceiveAudio(1, nullptr, samples, sizeof samples, 16000);
    ASSERT_TRUE(hcytest::WaitFor([] { return g_busyHost.entered.load(); }));
    // Released after 5 s at the latest, so that a shut-down that waits ends.
    std::thread releaser([] {
        std::unique_lock lock(g_busyHost.mutex);
        // wait_for ends early once the test releases. Either way Release runs, which does no harm
        // when released is already true.
        g_busyHost.changed.wait_for(lock, std::chrono::seconds(5),
                                    [] { return g_busyHost.released; });
        lock.unlock();
        g_busyHost.Release();
    });

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hcyExit(), 1);
    // Two seconds is far above the 400 ms bound but well below the releaser's 5 s, so a shut-down
    // that waited for the callback would fail this check.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(Error(),
              "HCY ERROR: Timed out waiting for device " + std::to_string(device) + " to stop.\n");
    // The tables are empty even though the device's callback is still blocked.
    EXPECT_EQ(CHalcyraAppTestAccess::TableSizes(), (std::array<std::size_t, 3>{0, 0, 0}));

    g_busyHost.Release();
    releaser.join();
    // After the release, the callback still runs to its end.
    EXPECT_TRUE(hcytest::WaitFor([] { return g_busyHost.returned.load(); }));
}

TEST_F(LibraryTest, CreatesRacingExitFailOrGoWithTheRest) {
    plat::vsnd::RemoveAllEndpoints();
    plat::vsnd::OutputEndpointConfig out;
    out.sink = std::make_shared<plat::vsnd::MemorySink>();
    // A memory-backed speaker and a default microphone are the endpoints the creator thread opens.
    const plat::GUID speakers = plat::vsnd::CreateOutputEndpoint(out).guid;
    const auto mic = plat::vsnd::CreateInputEndpoint(plat::vsnd::InputEndpointConfig{});
    const auto* output = reinterpret_cast<const HCYGUID*>(&speakers);

    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(hcyInit(0, "127.0.0.1"), 1);
        std::atomic<bool> stop{false};
        std::atomic<int> made{0};
        std::vector<int> handles;
        std::thread creator([&] {
            while (!stop) {
                // After hcyExit these calls fail. Only positive results are kept as handles for
                // the checks below.
                const int radio = hcyCreateComRadio(RADIO_TYPE_GENERIC, 1, 2, 3, 0);
                const int device = hcyOpenAudioDeviceSimple(mic.waveInId, output);
                const int station = theApp.AddInterphone(std::make_shared<StandInInterphone>());
                for (int h : {radio, device, station})
                    if (h > 0) handles.push_back(h);
                made += radio > 0;
            }
        });
        // A radio is never seen in the table without its handle as user id.
        std::thread watcher([&] {
            while (!stop)
                CHalcyraAppTestAccess::ForEachRadio(
                    [](CRadioModel& r) { EXPECT_GT(r.GetUserId(), 0); });
        });
        // round % 3 cycles through 0, 1 and 2. Exit therefore comes after at least one, two or
        // three radios, which varies where in the creation loop it lands.
        ASSERT_TRUE(hcytest::WaitFor([&] { return made > round % 3; }));
        // Exit runs while the creator is still creating; stop is set only afterwards.
        hcyExit();
        stop = true;
        creator.join();
        watcher.join();
        // Nothing outlived the shut-down, and the microphone was let go.
        EXPECT_EQ(CHalcyraAppTestAccess::TableSizes(), (std::array<std::size_t, 3>{0, 0, 0}));
        // Every collected handle, whatever its kind, is looked up as a radio and must find none.
        for (int h : handles) EXPECT_EQ(theApp.FindRadio(h), nullptr);
        EXPECT_FALSE(plat::vsnd::IsEndpointOpen(mic.guid));
    }
    // Handles start again, and name only what was made since.
    ASSERT_EQ(hcyInit(0, "127.0.0.1"), 1);
    const int first = hcyCreateComRadio(RADIO_TYPE_GENERIC, 1, 2, 3, 0);
    // Handles restart at 1, and the table holds only the new radio, none left from the rounds.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(CHalcyraAppTestAccess::TableSizes(), (std::array<std::size_t, 3>{1, 0, 0}));
    // The virtual endpoints are removed so that later tests do not see them.
    plat::vsnd::RemoveAllEndpoints();
}
