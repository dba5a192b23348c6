// The update tick's schedule, the heartbeat and time-out settings, the
// dispatchers' mask rules, and exclusion between tables and their readers.
#include <cmath>
#include <cstring>
#include <thread>

#include "base/thread_kinds.h"
#include "core_radios.h"
#include "hcyplat/thread.h"
#include "hcyplat/thread_boundary.h"
#include "support/library_fixture.h"
#include "support/stand_ins.h"

using hcytest::CountedRadio;
using hcytest::StandInDevice;
using hcytest::StandInInterphone;

namespace {

// Adds a counted radio on the given network mask and sets its user id to its table handle, so
// FindRadio and the destroy exports can be called with GetUserId.
std::shared_ptr<CountedRadio> AddRadio(std::uint32_t mask = NET_PRIMARY) {
    auto radio = std::make_shared<CountedRadio>(mask);
    const int handle = theApp.AddRadio(radio, nullptr);
    radio->SetUserId(static_cast<std::uint32_t>(handle));
    return radio;
}

}  // namespace

// Ticks are 250 ms and seconds are truncated to whole ticks, so 0.3 s is 1 tick. While
// m_bRecvTimeoutSet is false, a heartbeat call also sets the time-out to three heartbeats (3 × 1 =
// 3 ticks) and sets the flag; clearing it again lets the next call do the same.
TEST_F(LibraryTest, HeartbeatAndTimeoutConversions) {
    EXPECT_EQ(hcySetHeartbeat(0.3f), 1);
    EXPECT_EQ(hcy::Library().m_nHeartbeatTicks, 1);
    EXPECT_EQ(hcy::Library().m_nRecvTimeoutTicks, 3);  // 0.9 s from the first call

    // Below one tick: one tick (not off), and a time-out of three of them.
    hcy::Library().m_bRecvTimeoutSet = false;
    // 0.1 s is less than one tick but still gives 1 tick rather than turning the heartbeat off,
    // and the time-out is 3 × 1 ticks, not 0.3 s truncated.
    hcySetHeartbeat(0.1f);
    EXPECT_EQ(hcy::Library().m_nHeartbeatTicks, 1);
    EXPECT_EQ(hcy::Library().m_nRecvTimeoutTicks, 3);

    hcy::Library().m_bRecvTimeoutSet = false;
    // 2.0 s is 8 ticks and sets the time-out to 24 and the flag. The 5.0 s call then gives 20
    // ticks but leaves the time-out at 24.
    hcySetHeartbeat(2.0f);
    hcySetHeartbeat(5.0f);
    EXPECT_EQ(hcy::Library().m_nHeartbeatTicks, 20);
    EXPECT_EQ(hcy::Library().m_nRecvTimeoutTicks, 24);

    // 0.1 s would truncate to 0 ticks; the time-out is held at one tick at least.
    hcySetRecvTimeout(0.1f);
    EXPECT_EQ(hcy::Library().m_nRecvTimeoutTicks, 1);

    hcy::Library().m_bRecvTimeoutSet = false;
    // A zero heartbeat is stored as -1, meaning off, and the time-out it derives is one tick.
    hcySetHeartbeat(0.0f);
    EXPECT_EQ(hcy::Library().m_nHeartbeatTicks, -1);
    EXPECT_EQ(hcy::Library().m_nRecvTimeoutTicks, 1);
}

TEST_F(LibraryTest, OutOfRangeSecondsAreDefined) {
    // A NaN time-out becomes one tick.
    hcySetRecvTimeout(std::nanf(""));
    EXPECT_EQ(hcy::Library().m_nRecvTimeoutTicks, 1);
    hcySetRecvTimeout(-1.0f);  // the low 32 bits of -1000, divided
    EXPECT_EQ(hcy::Library().m_nRecvTimeoutTicks, static_cast<std::int32_t>(0xFFFFFC18u / 250));
    // Huge seconds saturate at the largest 64-bit count, whose low 32 bits
    // are all ones; huge negative ones at the smallest, whose are zero.
    hcySetHeartbeat(1e30f);
    EXPECT_EQ(hcy::Library().m_nHeartbeatTicks, static_cast<std::int32_t>(0xFFFFFFFFu / 250));
    hcySetHeartbeat(-1e30f);
    EXPECT_EQ(hcy::Library().m_nHeartbeatTicks, -1);
    // A NaN heartbeat is switched off, like zero and large negative values.
    hcySetHeartbeat(std::nanf(""));
    EXPECT_EQ(hcy::Library().m_nHeartbeatTicks, -1);
}

// With the default 12-tick heartbeat, radios are spread over 12 phases so that each one beats once
// per period instead of all of them on the same tick.
TEST_F(RunningLibraryTest, HeartbeatsSpreadOverThePeriod) {
    std::vector<std::shared_ptr<CountedRadio>> radios;
    for (int i = 0; i < 13; ++i) radios.push_back(AddRadio());
    auto interphone = std::make_shared<StandInInterphone>();
    theApp.AddInterphone(interphone);

    std::vector<int> perTick;
    int total = 0;
    // perTick holds how many heartbeats each single tick produced, the difference from the running
    // total.
    for (int tick = 0; tick < 12; ++tick) {
        Ticks(1);
        int now = 0;
        for (auto& r : radios) now += r->heartbeats;
        perTick.push_back(now - total);
        total = now;
    }
    // 13 radios over 12 phases: one phase carries two.
    EXPECT_EQ(total, 13);
    EXPECT_EQ(std::count(perTick.begin(), perTick.end(), 2), 1);
    EXPECT_EQ(std::count(perTick.begin(), perTick.end(), 1), 11);
    for (auto& r : radios) EXPECT_EQ(r->heartbeats, 1);
    // Interphones beat on the same period as radios.
    EXPECT_EQ(interphone->heartbeats, 1);
}

TEST_F(RunningLibraryTest, FiveRadiosUseFivePhasesAndOffMeansNone) {
    std::vector<std::shared_ptr<CountedRadio>> radios;
    for (int i = 0; i < 5; ++i) radios.push_back(AddRadio());
    // 24 ticks are two 12-tick periods, so each of the five radios beats exactly twice.
    Ticks(24);
    for (auto& r : radios) EXPECT_EQ(r->heartbeats, 2);

    hcySetHeartbeat(0.0f);
    // With the heartbeat off, another 24 ticks add nothing.
    Ticks(24);
    for (auto& r : radios) EXPECT_EQ(r->heartbeats, 2);

    hcySetHeartbeat(0.25f);  // one tick: everybody, every tick
    Ticks(3);
    // At one tick per beat there is a single phase, so three ticks add three beats: 2 + 3 = 5.
    for (auto& r : radios) EXPECT_EQ(r->heartbeats, 5);
}

// Each duty runs on ticks whose number is a multiple of its period. Receive time-outs are swept
// every 6 ticks for radios, the status dialog refreshes every 4, receive paths update on even
// ticks, and interphones sweep on even ticks.
TEST_F(RunningLibraryTest, DutiesFollowTheTickNumber) {
    auto radio = AddRadio();
    radio->CountDialogUpdates();
    auto interphone = std::make_shared<StandInInterphone>();
    theApp.AddInterphone(interphone);
    hcySetRecvTimeout(1.5f);  // 6 ticks: apart from the dialogs' 4 and the paths' 2

    // The largest value of an open squelch, taken on an even tick.
    hcytest::Deliver(*radio, hcytest::MakeTransmitterPdu({}));
    // The transmitter is heard at once, so the radio already has a largest received value; the
    // library-wide figure only picks it up on an even tick.
    const std::int32_t heard = radio->GetMaxRecvValue();
    ASSERT_GE(heard, 0);
    // Two ticks always include one even tick, so afterwards the library's figure equals the
    // radio's.
    Ticks(2);
    std::int32_t value = -2;
    hcyGetRadioData(0, RD_MAX_RECV_VALUE, &value);
    EXPECT_EQ(value, heard);
    // Counters are zeroed so that only the 24-tick window below is counted.
    radio->sweeps = radio->dialogUpdates = radio->pathUpdates = 0;
    interphone->sweeps = 0;

    const std::uint32_t first = hcy::Library().m_nTickCount;
    const int n = 24;
    Ticks(n);
    int sweeps = 0, dialogs = 0, even = 0;
    // Any 24 consecutive tick numbers hold 4 multiples of 6, 6 of 4 and 12 even ones, so these
    // counts do not depend on where the window starts.
    for (std::uint32_t t = first; t < first + n; ++t) {
        sweeps += t % 6 == 0;
        dialogs += t % 4 == 0;
        even += t % 2 == 0;
    }
    EXPECT_EQ(sweeps, 4);
    EXPECT_EQ(radio->sweeps, sweeps);
    EXPECT_EQ(radio->dialogUpdates, dialogs);
    EXPECT_EQ(radio->pathUpdates, even);
    EXPECT_EQ(interphone->sweeps, even);
}

// The update tick runs inside two boundaries: its own and the platform's
// around every timer callback. A fault in either loses one tick only.
TEST_F(RunningLibraryTest, AnExceptionInATickLosesThatTickOnly) {
    // The fault is injected once per boundary. The failed tick sets the last error to "Error while
    // <boundary>: injected fault" and does not advance m_nTickCount; the next two ticks then
    // advance it by two, so the timer keeps running.
    for (const char* what : {hcy::boundary::kUpdateTick, plat::kTimerCallback}) {
        SCOPED_TRACE(what);
        const std::uint32_t first = hcy::Library().m_nTickCount;
        plat::InjectThreadFaultForTest(what);
        Ticks(1);
        EXPECT_EQ(Error(), std::string("HCY ERROR: Error while ") + what + ": injected fault");
        EXPECT_EQ(hcy::Library().m_nTickCount, first);
        Ticks(2);
        EXPECT_EQ(hcy::Library().m_nTickCount, first + 2);
    }
}

// An Entity State PDU of entity 1-2-3 at `x` on the x axis, host order.
std::vector<std::byte> EntityStateAt(double x) {
    // The header's length field is the Entity State size, and the whole struct is copied out as
    // raw bytes for the dispatcher.
    hcy::net::EntityStatePdu pdu{};
    pdu.header = {6, 1, hcy::net::PDU_TYPE_ENTITY_STATE,
                  1, 0, static_cast<std::uint16_t>(hcy::net::ENTITY_STATE_PDU_SIZE),
                  0};
    pdu.entityId = {1, 2, 3};
    pdu.location = {x, 0.0, 0.0};
    std::vector<std::byte> bytes(sizeof pdu);
    std::memcpy(bytes.data(), &pdu, sizeof pdu);
    return bytes;
}

// A radio takes Transmitter and Entity State PDUs from the networks in its mask and Signal PDUs by
// the signal bits. NET_SIGNAL_PRIMARY | NET_SECONDARY therefore hears transmitters from secondary
// and signals from primary only, while an HLA-only radio takes nothing from the DIS sources.
TEST_F(RunningLibraryTest, DispatchersOfferPdusByMask) {
    hcytest::RecordingPaths paths;
    auto signalPrimaryXmitSecondary = AddRadio(NET_SIGNAL_PRIMARY | NET_SECONDARY);
    auto both = AddRadio(NET_PRIMARY | NET_SECONDARY);
    auto loopback = AddRadio(NET_LOOPBACK);
    auto hla = AddRadio(NET_HLA);
    const std::vector<std::shared_ptr<CountedRadio>> radios = {signalPrimaryXmitSecondary, both,
                                                               loopback, hla};
    auto device = std::make_shared<StandInDevice>();
    std::uint16_t number = 0;
    for (auto& r : radios) {
        // All four radios sit on entity 1-2-3 with different radio numbers and follow it, and each
        // gets a receive path on the same device, so RecordingPaths sees one per radio.
        r->SetRadioId(1, 2, 3, ++number);  // attached to entity 1-2-3
        r->SetEntityAttach(1);
        r->AttachRecvPath(device.get(), 0);
    }

    const auto transmitter = hcytest::MakeTransmitterPdu({});
    // A Signal PDU from the fixtures' default transmitter, carrying 64 bytes of silence.
    const auto signal =
        hcytest::MakeSignalPdu(hcytest::TransmitterSpec{}.id, 4, std::vector<std::uint8_t>(64), 32);
    std::vector<int> entityStates(radios.size());
    for (std::uint32_t source : {NET_PRIMARY, NET_SECONDARY, NET_LOOPBACK}) {
        theApp.DispatchTransmitterPdu(
            reinterpret_cast<const hcy::net::TransmitterPdu*>(transmitter.data()),
            static_cast<std::uint32_t>(transmitter.size()), source);
        theApp.DispatchSignalPdu(reinterpret_cast<const hcy::net::SignalPdu*>(signal.data()),
                                 static_cast<std::uint32_t>(signal.size()), source);
        // Each source moves the entity elsewhere: a radio that follows heard it.
        const auto entityState = EntityStateAt(1000.0 * source);
        theApp.DispatchEntityStatePdu(
            reinterpret_cast<const hcy::net::EntityStatePdu*>(entityState.data()),
            static_cast<std::uint32_t>(entityState.size()), source);
        for (std::size_t i = 0; i < radios.size(); ++i)
            entityStates[i] += radios[i]->GetAntennaX() == 1000.0 * source;
    }
    EXPECT_EQ(signalPrimaryXmitSecondary->transmitterPdus, 1);  // secondary only
    EXPECT_EQ(signalPrimaryXmitSecondary->signalPdus, 1);       // primary only
    EXPECT_EQ(entityStates[0], 1);
    EXPECT_EQ(both->transmitterPdus, 2);
    EXPECT_EQ(both->signalPdus, 2);
    EXPECT_EQ(loopback->transmitterPdus, 1);
    EXPECT_EQ(loopback->signalPdus, 1);
    EXPECT_EQ(hla->transmitterPdus + hla->signalPdus, 0);
    EXPECT_EQ(entityStates[3], 0);

    // An HLA transmitter is heard, speaks and goes on the HLA radio only.
    auto seen = [&](const CountedRadio& r) {
        const auto& path = paths.Of(r);
        return path.gains.size() + path.writes.size() + path.forgotten.size();
    };
    std::vector<std::size_t> before;
    for (auto& r : radios) before.push_back(seen(*r));
    const HlaTransmitterRecord v = hcytest::AudibleHlaTransmitter();
    // A first update with an empty attribute mask, then one with every attribute. The signal from
    // that instance and the removal of object 5 must then give the HLA radio's path one gain, one
    // write and one forget, while the three DIS radios' paths stay as they were.
    theApp.DispatchHlaTransmitterUpdate(5, &v, 0);
    theApp.DispatchHlaTransmitterUpdate(5, &v, HLA_ATTR_ALL);
    const HlaSignalRecord hlaSignal{4, 16000, 512, 32};
    const std::vector<std::uint8_t> pcm(64, 0x11);
    theApp.DispatchHlaSignal(&hlaSignal, pcm.data(), 64, &v.instanceName);
    theApp.ForEachHlaRadioRemoveObject(5);
    EXPECT_EQ(before[3], 0u);
    EXPECT_EQ(paths.Of(*hla).gains.size(), 1u);
    EXPECT_EQ(paths.Of(*hla).writes.size(), 1u);
    EXPECT_EQ(paths.Of(*hla).forgotten.size(), 1u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(seen(*radios[i]), before[i]);

    // HLA radios are found by their object handle; a handle no radio holds gives null.
    hla->SetHlaObjectHandle(77);
    EXPECT_EQ(theApp.FindHlaRadio(77), hla);
    EXPECT_EQ(theApp.FindHlaRadio(78), nullptr);
}

TEST_F(RunningLibraryTest, InterphoneDispatchUsesTheSignalRuleForAudio) {
    auto station = std::make_shared<StandInInterphone>(NET_SIGNAL_SECONDARY | NET_PRIMARY);
    theApp.AddInterphone(station);
    for (std::uint32_t source : {NET_PRIMARY, NET_SECONDARY}) {
        theApp.DispatchIcsTransmitterPdu(nullptr, 0, source);
        theApp.DispatchIcsSignalPdu(nullptr, 0, source);
    }
    EXPECT_EQ(station->controlPdus, 1);
    EXPECT_EQ(station->audioPdus, 1);
}

TEST_F(RunningLibraryTest, DestroyAndCloseLetGoOfEverything) {
    hcytest::RecordingPaths paths;
    auto radio = AddRadio();
    auto device = std::make_shared<StandInDevice>();
    device->SetHandle(theApp.TakeHandle());
    theApp.AddDevice(device);
    radio->AttachRecvPath(device.get(), 0);
    auto interphone = std::make_shared<StandInInterphone>();
    const int ics = theApp.AddInterphone(interphone);

    // Closing a device removes the radio's receive path on it and closes the device once; closing
    // the same handle again fails.
    EXPECT_EQ(hcyCloseAudioDevice(device->GetHandle()), 1);
    EXPECT_EQ(radio->GetRecvPathCount(), 0u);
    EXPECT_EQ(device->closes, 1);
    EXPECT_EQ(hcyCloseAudioDevice(device->GetHandle()), 0);

    auto other = std::make_shared<StandInDevice>();
    other->SetHandle(theApp.TakeHandle());
    theApp.AddDevice(other);
    // Destroying a radio shuts it down once and has every remaining device drop its paths for that
    // radio. A repeat destroy fails and empties the last error.
    EXPECT_EQ(hcyDestroyComRadio(radio->GetUserId()), 1);
    EXPECT_EQ(radio->shutdowns, 1);
    EXPECT_EQ(other->radioPathsRemoved, 1);
    theApp.SetError("older");
    EXPECT_EQ(hcyDestroyComRadio(radio->GetUserId()), 0);
    EXPECT_EQ(Error(), "");  // a failure without a message leaves no older one

    // Destroying an interphone removes it once and has the devices drop its intercom paths; a
    // repeat destroy fails.
    EXPECT_EQ(hcyDestroyInterphone(ics), 1);
    EXPECT_EQ(interphone->removed, 1);
    EXPECT_EQ(other->intercomPathsRemoved, 1);
    EXPECT_EQ(hcyDestroyInterphone(ics), 0);
}

TEST_F(RunningLibraryTest, ExitTearsDownEveryTable) {
    auto radio = AddRadio();
    auto device = std::make_shared<StandInDevice>();
    device->SetHandle(theApp.TakeHandle());
    theApp.AddDevice(device);
    auto interphone = std::make_shared<StandInInterphone>();
    theApp.AddInterphone(interphone);
    // hcyExit empties all three tables: the radio is shut down, the interphone removed and the
    // device closed, each once, and lookups by their handles return null.
    hcyExit();
    EXPECT_EQ(radio->shutdowns, 1);
    EXPECT_EQ(interphone->removed, 1);
    EXPECT_EQ(device->closes, 1);
    EXPECT_EQ(theApp.FindRadio(radio->GetUserId()), nullptr);
    EXPECT_EQ(theApp.FindDevice(device->GetHandle()), nullptr);
}

TEST_F(RunningLibraryTest, DestroyWaitsForADispatchInFlight) {
    auto radio = std::make_shared<hcytest::HoldingRadio>(NET_PRIMARY);
    const int h = theApp.AddRadio(radio, nullptr);
    radio->SetUserId(static_cast<std::uint32_t>(h));

    // HoldingRadio's hook reads nothing from the PDU, so a null PDU with length 0 is enough to
    // hold the dispatcher inside the table walk.
    std::thread worker([] { theApp.DispatchTransmitterPdu(nullptr, 0, NET_PRIMARY); });
    // The host thread is started only once the dispatcher is inside the hook, so the destroy has
    // to contend with a walk that is already running.
    ASSERT_TRUE(hcytest::WaitFor([&] { return radio->entered.load(); }));
    std::atomic<bool> destroyed{false};
    std::thread host([&] {
        hcyDestroyComRadio(h);
        destroyed = true;
    });
    // The destroy cannot finish while the dispatcher walks the table.
    EXPECT_FALSE(hcytest::WaitFor([&] { return destroyed.load(); }, std::chrono::milliseconds(50)));
    // Releasing the hook lets the dispatch finish, and only then can the destroy complete; both
    // threads are joined before the checks.
    radio->Release();
    worker.join();
    host.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(radio->shutdowns, 1);
}

// Stand-ins that count what reaches them after they were let go of.
class LateCountingRadio : public CountedRadio {
public:
    using CountedRadio::CountedRadio;
    // Set by Shutdown; a bool adds 1 to late for each hook call after it, and 0 before.
    std::atomic<bool> down{false};
    // Signals, transmitter PDUs and heartbeats that reach the radio after its shutdown.
    std::atomic<int> late{0};
    void Shutdown() override {
        down = true;
        CountedRadio::Shutdown();
    }
    std::shared_ptr<CReceive> AcceptSignal(const SignalPdu& pdu, SignalRoad& road) override {
        late += down;
        return CountedRadio::AcceptSignal(pdu, road);
    }
    void OnTransmitterPdu(const TransmitterPdu* pdu, std::uint32_t length) override {
        late += down;
        CountedRadio::OnTransmitterPdu(pdu, length);
    }
    int Heartbeat() override {
        late += down;
        return CountedRadio::Heartbeat();
    }
};

class LateCountingInterphone : public StandInInterphone {
public:
    using StandInInterphone::StandInInterphone;
    std::atomic<int> late{0};
    void OnAudioPdu(const IcsSignalPdu* pdu, std::uint32_t length) override {
        // removed counts removals, so any audio PDU after the removal adds to late.
        late += removed.load();
        StandInInterphone::OnAudioPdu(pdu, length);
    }
};

// Two dispatcher threads and a ticker run nonstop while 200 rounds each add a radio, an interphone
// and a device and take them away again. At the end, nothing was offered to anything already let
// go of, and each object was shut down, removed or closed exactly once.
TEST_F(RunningLibraryTest, TablesChangeSafelyUnderDispatchAndTick) {
    // One-tick heartbeats, so the ticker touches every radio on every tick.
    hcySetHeartbeat(0.25f);  // every radio every tick
    std::atomic<bool> stop{false};
    const auto transmitter = hcytest::MakeTransmitterPdu({});
    const auto signal =
        hcytest::MakeSignalPdu(hcytest::TransmitterSpec{}.id, 4, std::vector<std::uint8_t>(64), 32);
    const auto entityState = EntityStateAt(0.0);
    auto dispatch = [&](std::uint32_t source) {
        while (!stop) {
            theApp.DispatchTransmitterPdu(
                reinterpret_cast<const hcy::net::TransmitterPdu*>(transmitter.data()),
                static_cast<std::uint32_t>(transmitter.size()), source);
            theApp.DispatchSignalPdu(reinterpret_cast<const hcy::net::SignalPdu*>(signal.data()),
                                     static_cast<std::uint32_t>(signal.size()), source);
            theApp.DispatchEntityStatePdu(
                reinterpret_cast<const hcy::net::EntityStatePdu*>(entityState.data()),
                static_cast<std::uint32_t>(entityState.size()), source);
            theApp.DispatchIcsSignalPdu(nullptr, 0, source);
            // Null HLA signals and interphone PDUs of length 0 do no work; they only make the
            // dispatchers walk the tables again.
            theApp.DispatchHlaSignal(nullptr, nullptr, 0, nullptr);
        }
    };
    std::thread a(dispatch, NET_PRIMARY), b(dispatch, NET_SECONDARY);
    std::thread ticker([&] {
        while (!stop) Ticks(1);
    });
    std::vector<std::shared_ptr<LateCountingRadio>> radios;
    std::vector<std::shared_ptr<LateCountingInterphone>> stations;
    std::vector<std::shared_ptr<StandInDevice>> devices;
    for (int i = 0; i < 200; ++i) {
        // The mask covers primary, secondary and HLA, so both dispatcher threads and the HLA path
        // reach every radio.
        auto radio = std::make_shared<LateCountingRadio>(NET_PRIMARY | NET_SECONDARY | NET_HLA);
        radio->SetUserId(static_cast<std::uint32_t>(theApp.AddRadio(radio, nullptr)));
        auto station = std::make_shared<LateCountingInterphone>(NET_PRIMARY);
        const int ics = theApp.AddInterphone(station);
        auto device = std::make_shared<StandInDevice>();
        device->SetHandle(theApp.TakeHandle());
        theApp.AddDevice(device);
        // Each is in use by the dispatchers and the tick before it goes.
        ASSERT_TRUE(hcytest::WaitFor([&] {
            return radio->signalPdus > 0 && radio->heartbeats > 0 && station->audioPdus > 0;
        }));
        // Each teardown must succeed while the dispatchers and the ticker are still running.
        EXPECT_EQ(hcyCloseAudioDevice(device->GetHandle()), 1);
        EXPECT_EQ(hcyDestroyInterphone(ics), 1);
        EXPECT_EQ(hcyDestroyComRadio(radio->GetUserId()), 1);
        radios.push_back(radio);
        stations.push_back(station);
        devices.push_back(device);
    }
    // All threads stop and join before the counts are read, so no late call can arrive after the
    // checks.
    stop = true;
    a.join();
    b.join();
    ticker.join();
    // Nothing was offered to what had been destroyed, everything went once.
    for (auto& r : radios) {
        EXPECT_EQ(r->late, 0);
        EXPECT_EQ(r->shutdowns, 1);
        EXPECT_EQ(theApp.FindRadio(r->GetUserId()), nullptr);
    }
    for (auto& s : stations) {
        EXPECT_EQ(s->late, 0);
        EXPECT_EQ(s->removed, 1);
    }
    for (auto& d : devices) EXPECT_EQ(d->closes, 1);
}
