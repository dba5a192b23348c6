// Every capture kind through the exports (DirectSound 8, the two split
// cards, the multi-channel card): a device closed while keyed leaves no radio
// or station keyed, and its capture thread ends whatever fails on the way.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "audio/multi_device.h"
#include "audio/sound_card.h"
#include "audio_fixture.h"
#include "base/thread_kinds.h"
#include "halcyra/halcyra.h"
#include "hcyplat/thread_boundary.h"
#include "support/library_fixture.h"

namespace {

using hcytest::PttCall;
using hcytest::RecordingInterphone;
using hcytest::RecordingRadio;
using plat::vsnd::Fault;

// Lets the exports take the card's endpoint ids: the HCYGUID pointer points into the card's own
// GUID, so it is only usable while that card lives.
const HCYGUID* Guid(const plat::GUID& g) { return reinterpret_cast<const HCYGUID*>(&g); }

// One capture kind as these tests drive it: how to open it on a Card, which channel to wire and
// key, and which close export fits it.
struct CardKind {
    const char* name;
    std::function<int(const hcytest::Card&)> open;
    // Zero means the kind is wired with SetComRadioXmit; any other channel goes through
    // SetComStereoXmit and is also the channel keyed by hcySetRadioPTT.
    int channel;  // keyed and wired
    int (*close)(int);
};

// The two split kinds use different halves (9 on one, 8 on the other), so both halves of a split
// card are exercised across the table.
const CardKind kKinds[] = {
    {"DirectSound 8",
     [](const hcytest::Card& c) { return hcyOpenAudioDeviceDS(Guid(c.mic), Guid(c.speakers)); }, 0,
     hcyCloseAudioDevice},
    {"split",
     [](const hcytest::Card& c) { return hcyOpenSplitDeviceSimple(c.micId, Guid(c.speakers)); }, 9,
     hcyCloseSplitDevice},
    {"split DirectSound 8",
     [](const hcytest::Card& c) { return hcyOpenSplitDeviceDS(Guid(c.mic), Guid(c.speakers)); }, 8,
     hcyCloseSplitDevice},
    {"multi-channel",
     [](const hcytest::Card& c) { return hcyOpenMultiDevice(c.micId, Guid(c.speakers), 2, 2); }, 1,
     hcyCloseMultiDevice},
};

// Each test gets a fresh virtual card and one recording radio and one recording interphone, both
// registered with the running library.
class CardKinds : public RunningLibraryTest {
protected:
    void SetUp() override {
        RunningLibraryTest::SetUp();
        // Built after the base SetUp because the Card constructor resets the library settings and
        // removes every endpoint before making its own.
        card = std::make_unique<hcytest::Card>();
        radio = std::make_shared<RecordingRadio>();
        // The registration callback stores the handle the library assigns as the radio's user id.
        radioHandle =
            theApp.AddRadio(radio, [&](int h) { radio->SetUserId(static_cast<std::uint32_t>(h)); });
        station = std::make_shared<RecordingInterphone>();
        stationHandle = theApp.AddInterphone(station);
    }
    void TearDown() override {
        // Cleared first so a capture-thread fault left by a failed test does not fire during the
        // library's teardown.
        plat::InjectThreadFaultForTest(nullptr);
        RunningLibraryTest::TearDown();
        // The card's endpoints are removed only after the library teardown has run.
        card.reset();
    }
    // Opens, wires the radio and the station to the kind's channel, keys.
    int OpenKeyed(const CardKind& kind) {
        // The kind's open export; a handle of zero or less is a failure and the last error says
        // why.
        const int device = kind.open(*card);
        EXPECT_GT(device, 0) << Error();
        // Both the radio and the station are wired to the same device and channel, so one key-up
        // reaches both.
        if (kind.channel == 0) {
            EXPECT_EQ(hcySetComRadioXmit(radioHandle, device, 1), 1) << Error();
            EXPECT_EQ(hcySetComRadioXmit(stationHandle, device, 1), 1) << Error();
        } else {
            EXPECT_EQ(hcySetComStereoXmit(radioHandle, device, kind.channel, 1), 1) << Error();
            EXPECT_EQ(hcySetComStereoXmit(stationHandle, device, kind.channel, 1), 1) << Error();
        }
        // Keys the channel wired above; callers check afterwards that the radio is keyed and the
        // station talks.
        EXPECT_EQ(hcySetRadioPTT(device, 1, kind.channel), 1);
        return device;
    }

    std::unique_ptr<hcytest::Card> card;
    std::shared_ptr<RecordingRadio> radio;
    std::shared_ptr<RecordingInterphone> station;
    int radioHandle = 0, stationHandle = 0;
};

// The same radio and station serve every kind in turn, so blockCount is zeroed at the end of each
// pass to make the next wait need fresh blocks.
TEST_F(CardKinds, ADeviceClosedWhileKeyedLeavesNothingKeyedAndItsEndpointsFree) {
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const int device = OpenKeyed(kind);
        ASSERT_TRUE(radio->Keyed());
        ASSERT_EQ(station->Talk().back().on, 1);
        // Three 64 ms steps of the manual clock let the capture deliver; WaitFor polls because the
        // blocks arrive on the capture thread.
        for (int i = 0; i < 3; ++i) plat::AdvanceClock(64);
        ASSERT_TRUE(hcytest::WaitFor([&] { return radio->blockCount.load() > 0; }));
        ASSERT_EQ(kind.close(device), 1);
        EXPECT_FALSE(radio->Keyed());
        EXPECT_EQ(station->Talk().back().on, 0);
        // The unkey that reaches the radio and the talk-off that reaches the station carry the
        // same source word.
        EXPECT_EQ(radio->Ptt().back().source, station->Talk().back().source);
        EXPECT_FALSE(plat::vsnd::IsEndpointOpen(card->mic));
        EXPECT_FALSE(plat::vsnd::IsEndpointOpen(card->speakers));
        radio->blockCount = 0;
    }
}

// Whatever the input refuses, and a capture thread whose deliveries throw,
// the close ends the capture thread and the device goes.
TEST_F(CardKinds, CaptureThreadsEndWhateverFails) {
    // Each fault is injected on the card's microphone endpoint, except the thrown deliveries,
    // which are set per thread boundary.
    const struct {
        const char* name;
        std::function<void(const plat::GUID&)> inject;
    } faults[] = {
        {"every block refused",
         [](const plat::GUID& m) { plat::vsnd::InjectFault(m, Fault::WaveInAddBuffer, 11, -1); }},
        {"start refused",
         [](const plat::GUID& m) {
             plat::vsnd::InjectFault(m, Fault::WaveInStart, 1);
             plat::vsnd::InjectFault(m, Fault::CaptureStart,
                                     static_cast<std::int32_t>(0x80004005u));
         }},
        {"reset refused",
         [](const plat::GUID& m) { plat::vsnd::InjectFault(m, Fault::WaveInReset, 5, -1); }},
        {"close refused",
         [](const plat::GUID& m) { plat::vsnd::InjectFault(m, Fault::WaveInClose, 5); }},
        {"device lost", [](const plat::GUID& m) { plat::vsnd::FailEndpoint(m); }},
        {"deliveries throw",
         [](const plat::GUID&) { plat::InjectThreadFaultForTest(hcy::boundary::kCapture, 1000); }},
    };
    for (const auto& kind : kKinds) {
        for (const auto& fault : faults) {
            SCOPED_TRACE(std::string(kind.name) + ", " + fault.name);
            const int device = OpenKeyed(kind);
            // Every kind in the table must be a CSoundCard, or the capture-thread checks below
            // cannot be made.
            auto opened = std::dynamic_pointer_cast<CSoundCard>(theApp.FindDevice(device));
            ASSERT_NE(opened, nullptr);
            // Waits for the capture thread before any fault, so every fault meets a running
            // thread.
            EXPECT_TRUE(hcytest::WaitFor([&] { return opened->IsCaptureThreadRunning(); }));
            // The fault goes in between an unkey and a re-key, so the key-up after it runs with
            // the fault in place.
            hcySetRadioPTT(device, 0, kind.channel);
            fault.inject(card->mic);
            hcySetRadioPTT(device, 1, kind.channel);
            for (int i = 0; i < 4; ++i) plat::AdvanceClock(64);
            kind.close(device);
            // Checked straight after the close with no wait, so the close itself must have ended
            // the thread.
            EXPECT_FALSE(opened->IsCaptureThreadRunning());
            EXPECT_FALSE(radio->Keyed());
            opened.reset();  // the device goes with its last owner
            // Both kinds of injected fault are cleared before the next pass.
            plat::InjectThreadFaultForTest(nullptr);
            plat::vsnd::ClearFaults(card->mic);
            card.reset();  // a failed device stays failed: a new card
            card = std::make_unique<hcytest::Card>();
        }
    }
}

TEST_F(CardKinds, OpenFormsWiringAndVoxThroughTheExports) {
    // Split card with an 8000 Hz microphone and 22050 Hz output; the input endpoint then reports
    // 8000 Hz and two channels.
    const int split = hcyOpenSplitDeviceSR(card->micId, 8000, Guid(card->speakers), 22050);
    ASSERT_GT(split, 0) << Error();
    plat::vsnd::MixFormat format;
    ASSERT_TRUE(plat::vsnd::InputFormat(card->mic, &format));
    EXPECT_EQ(format.rate, 8000u);
    EXPECT_EQ(format.channels, 2u);
    auto device = theApp.FindDevice(split);
    EXPECT_EQ(device->GetOutputRate(), 22050u);
    EXPECT_EQ(hcySetSplitVoxEnable(split, 1, 0), 1);
    EXPECT_TRUE(device->IsCapturing());
    EXPECT_EQ(hcySetSplitVoxLevel(split, 0.5f, 0.5f), 1);
    EXPECT_EQ(hcySetSplitVoxOffDelay(split, 3, 4), 1);
    const int flags[] = {0, 1};
    // Multi-channel wiring on a split card fails with 0 and names the kind needed.
    EXPECT_EQ(hcySetComMultiXmit(radioHandle, split, flags, 2), 0);
    EXPECT_EQ(hcytest::LastErrorText(), "A multi-channel audio device must be created.");
    // Calls that did nothing say so: a second path to a half, a negative
    // delay, a channel that keys no half (the keying export keeps its 1).
    const std::string splitName = " for device " + std::to_string(split) + ".";
    ASSERT_EQ(hcySetComStereoXmit(radioHandle, split, 9, 1), 1);
    // Repeating the identical wiring returns 0 and leaves the first path in place.
    EXPECT_EQ(hcySetComStereoXmit(radioHandle, split, 9, 1), 0);
    EXPECT_EQ(hcytest::LastErrorText(), "Transmit path already established for this device");
    EXPECT_EQ(hcySetSplitVoxOffDelay(split, 3, -1), 1);
    EXPECT_EQ(hcytest::LastErrorText(), "Invalid VOX off delay -1" + splitName);
    // Channel 4 keys neither half: the export still returns 1 but the last error names the channel
    // and device.
    EXPECT_EQ(hcySetRadioPTT(split, 1, 4), 1);
    EXPECT_EQ(hcytest::LastErrorText(), "Invalid channel 4" + splitName);
    // A keyed half keys the device: its receive paths' noise is muted.
    std::uint32_t keyed = 7;
    ASSERT_EQ(hcySetRadioPTT(split, 1, 9), 1);
    ASSERT_EQ(hcyGetDeviceData(split, DEVDATA_KEYED, reinterpret_cast<intptr_t>(&keyed)), 1);
    EXPECT_EQ(keyed, 1u);
    ASSERT_EQ(hcyCloseSplitDevice(split), 1);

    // A mono card has no channels to wire.
    const int mono = hcyOpenAudioDeviceSimple(card->micId, Guid(card->speakers));
    ASSERT_GT(mono, 0) << Error();
    EXPECT_EQ(hcySetComStereoXmit(radioHandle, mono, 8, 1), 0);
    EXPECT_EQ(hcytest::LastErrorText(),
              "Invalid channel 8 for device " + std::to_string(mono) + ".");
    ASSERT_EQ(hcyCloseAudioDevice(mono), 1);
    // The accepted range is 100 to 200000: 0, just below, just above and a value near the top of
    // u32 are all refused.
    for (std::uint32_t rate : {0u, 99u, 200001u, 4000000000u}) {
        EXPECT_EQ(hcySetDefaultSampleRate(rate), 0) << rate;
        EXPECT_EQ(hcytest::LastErrorText(), "Sample rate must be between 100 and 200000");
    }

    EXPECT_EQ(hcyOpenMultiDeviceDefault(0, 2), -1);
    EXPECT_EQ(hcytest::LastErrorText(), "Channel count must be between 1 and 32");
    theApp.ClearError();
    // Returns -1 yet sets no error text; the ClearError just before ensures the empty text belongs
    // to this call.
    EXPECT_EQ(hcyOpenMultiDeviceDS(2, 2), -1);
    EXPECT_EQ(Error(), "");
    // Set before the device is opened; the opened device reports the same mask.
    EXPECT_EQ(hcySetMultiDeviceChannelMask(0x3), 1);
    const int multi = hcyOpenMultiDeviceDefault(2, 2);
    ASSERT_GT(multi, 0) << Error();
    auto opened = std::dynamic_pointer_cast<CMultiDevice>(theApp.FindDevice(multi));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetChannelMask(), 0x3u);
    // Flags {0, 1} wire the radio to channel 1 only, as GetChannelRadios(1) then shows.
    EXPECT_EQ(hcySetComMultiXmit(radioHandle, multi, flags, 2), 1);
    EXPECT_EQ(opened->GetChannelRadios(1), std::vector<CRadioModel*>{radio.get()});
    EXPECT_EQ(hcySetMultiVoxEnable(multi, 1, 1), 1);
    EXPECT_TRUE(opened->IsCapturing());
    EXPECT_EQ(hcySetMutliVoxLevel(multi, 1, 0.2f), 1);
    EXPECT_EQ(hcySetMultiVoxOffDelay(multi, 1, 3), 1);
    const std::string multiName = " for device " + std::to_string(multi) + ".";
    // -1, 2 (one past the last of two channels), 99 and INT_MAX are each refused with an error
    // while the export still returns 1; the error is cleared before each call so the text checked
    // is that call's.
    for (int channel : {-1, 2, 99, INT_MAX}) {
        theApp.ClearError();
        EXPECT_EQ(hcySetRadioPTT(multi, 1, channel), 1);
        EXPECT_EQ(hcytest::LastErrorText(),
                  "Invalid channel " + std::to_string(channel) + multiName);
        theApp.ClearError();
        EXPECT_EQ(hcySetMultiVoxEnable(multi, channel, 1), 1);
        EXPECT_EQ(hcytest::LastErrorText(),
                  "Invalid channel " + std::to_string(channel) + multiName);
    }
    EXPECT_FALSE(opened->IsKeyed());
    EXPECT_EQ(hcySetMultiVoxOffDelay(multi, 1, -2), 1);
    EXPECT_EQ(hcytest::LastErrorText(), "Invalid VOX off delay -2" + multiName);
    // A NaN gain makes the whole call fail with 0.
    float gains[] = {1.0f, std::nanf("")};
    EXPECT_EQ(hcySetComMultiRecv(radioHandle, multi, 1, gains, 2), 0);
    EXPECT_EQ(hcytest::LastErrorText(), "Non-finite value sent to SetComMultiRecv.");
    ASSERT_EQ(hcyCloseMultiDevice(multi), 1);
    EXPECT_FALSE(opened->IsCaptureThreadRunning());
    // Puts the mask back to 0 once this test is done with it.
    hcySetMultiDeviceChannelMask(0);
}

// A call meant for another kind of card keeps its 1, changes nothing (it
// used to wire a list the card never reads, or read (9, 1) as VOX on both
// halves) and names the call that fits.
TEST_F(CardKinds, CallsMeantForAnotherKindChangeNothingAndNameTheOneThatFits) {
    // Picked from kKinds: mono is the DirectSound 8 kind on channel 0, split is the simple split
    // kind on 9, multi is the multi-channel kind on 1.
    const CardKind &mono = kKinds[0], &split = kKinds[1], &multi = kKinds[3];
    const struct {
        const CardKind& kind;
        bool wired;  // the radio is on the kind's channel first
        std::function<int(int device, int radio)> call;
        const char* text;  // %d: the device
    } cases[] = {
        {split, true, [](int d, int) { return hcySetVoxEnable(d, 1); },
         "SetVoxEnable does nothing on split device %d; call SetSplitVoxEnable."},
        {multi, true, [](int d, int) { return hcySetVoxEnable(d, 1); },
         "SetVoxEnable does nothing on multi-channel device %d; call SetMultiVoxEnable."},
        {mono, true, [](int d, int) { return hcySetSplitVoxEnable(d, 1, 1); },
         "SetSplitVoxEnable does nothing on mono device %d; call SetVoxEnable."},
        {split, true, [](int d, int) { return hcySetMultiVoxEnable(d, CHANNEL_RIGHT, 1); },
         "SetMultiVoxEnable does nothing on split device %d; call SetSplitVoxEnable."},
        {multi, false, [](int d, int r) { return hcySetComRadioXmit(r, d, 1); },
         "SetComRadioXmit does nothing on multi-channel device %d; call SetComMultiXmit or "
         "SetComStereoXmit."},
        {split, false, [](int d, int r) { return hcySetComStereoXmit(r, d, 5, 1); },
         "Channel 5 of split device %d was taken as its right half; call SetComStereoXmit with "
         "8 (left) or 9 (right)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        card.reset();  // one card at a time
        card = std::make_unique<hcytest::Card>();
        const int device = c.kind.open(*card);
        ASSERT_GT(device, 0) << Error();
        // Wired cases first give the radio a real path on the device, so a misrouted call would
        // have something it could key or feed.
        if (c.wired) {
            const int wired = c.kind.channel == 0
                                  ? hcySetComRadioXmit(radioHandle, device, 1)
                                  : hcySetComStereoXmit(radioHandle, device, c.kind.channel, 1);
            ASSERT_EQ(wired, 1) << Error();
        }
        // Taken now so the check at the end shows the misrouted call made no SetXmitAttached call.
        const std::size_t attached = radio->Attached().size();
        theApp.ClearError();
        EXPECT_EQ(c.call(device, radioHandle), 1);
        // The device number is formatted into the expected message through its %d.
        char text[200];
        std::snprintf(text, sizeof text, c.text, device);
        EXPECT_EQ(hcytest::LastErrorText(), text);
        // The VOX calls aimed at the wrong kind must not have started capture.
        EXPECT_FALSE(theApp.FindDevice(device)->IsCapturing());
        // Three 64 ms steps give a wrongly started capture time to key the radio or deliver a
        // block.
        for (int i = 0; i < 3; ++i) plat::AdvanceClock(64);
        EXPECT_FALSE(radio->Keyed());
        EXPECT_EQ(radio->blockCount.load(), 0);
        EXPECT_EQ(radio->Attached().size(), attached);
        ASSERT_EQ(c.kind.close(device), 1);
    }
}

}  // namespace
