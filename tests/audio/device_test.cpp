// Sound-card devices. First the device base with nothing opened (blocks are
// handed to DeliverCapture): transmit lists and keying, voice-operated keying,
// the band-pass filter, device data. Then capture on the virtual card from a
// ramp microphone on the manual clock, the open messages, and the exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_device.h"
#include "audio/band_pass.h"
#include "audio_fixture.h"
#include "base/thread_kinds.h"
#include "codecs/level.h"
#include "halcyra/halcyra.h"
#include "hcyplat/hcyplatform.h"
#include "hcyplat/sound_devices.h"
#include "hcyplat/thread_boundary.h"
#include "support/library_fixture.h"

namespace {

using hcytest::LastErrorText;
using hcytest::PttCall;
using hcytest::RecordingInterphone;
using hcytest::RecordingRadio;
using hcytest::Samples;
using plat::vsnd::Fault;

constexpr std::uint32_t kBlockSamples = 1024;  // 2048 bytes: 64 ms at 16000 Hz
// The manual clock advance that fills one capture buffer: SoundCard::Step moves time by this much
// and then waits for one more block at the radio.
constexpr plat::DWORD kBlockMs = 64;

// A full block with one repeated sample value, so the VOX level a block presents is fixed by a
// single number.
Samples Constant(std::int16_t value) { return Samples(kBlockSamples, value); }

// Samples of a sine with peak `amplitude` at 16000 Hz, starting at absolute sample index `first`.
// Passing first = b * kBlockSamples for block b continues the same wave with no phase jump. Values
// are rounded with lround, so a peak of 32767 stays inside int16.
Samples Sine(double hz, double amplitude, std::uint32_t first, std::uint32_t n = kBlockSamples) {
    Samples out(n);
    for (std::uint32_t i = 0; i < n; ++i)
        out[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2.0 * M_PI * hz * (first + i) / 16000.0)));
    return out;
}

// A device with a handle and nothing opened: each test hands it blocks through DeliverCapture and
// watches what two recording radios and one interphone receive.
class DeviceBase : public ::testing::Test {
protected:
    static constexpr int kHandle = 7;
    // The source word every keying call and block is expected to carry: twice the handle, so 14
    // here.
    static constexpr std::uint32_t kWord = 2 * kHandle;

    void SetUp() override {
        // Cleared so that error-text checks see only what this test caused.
        theApp.ClearError();
        device.SetHandle(kHandle);
    }
    void Deliver(const Samples& block) {
        // DeliverCapture takes a byte count: two bytes per int16 sample, so a full block is 2048.
        device.DeliverCapture(block.data(), static_cast<std::uint32_t>(block.size() * 2));
    }

    RecordingRadio radio, other;
    RecordingInterphone interphone;
    CAudioDevice device;
};

TEST_F(DeviceBase, TransmitListsRefuseDuplicatesAndKeyWithTheDevicesWord) {
    EXPECT_EQ(device.RemoveRadioXmitPath(&other), 1);  // not listed: still detached
    EXPECT_EQ(other.Attached(), std::vector<int>{0});
    // The first add attaches the radio (Attached records 1). A second add of the same radio
    // returns 0, sets the message and leaves one entry in the list.
    EXPECT_EQ(device.AddRadioXmitPath(&radio), 1);
    EXPECT_EQ(device.AddRadioXmitPath(&radio), 0);
    EXPECT_EQ(LastErrorText(), "Transmit path already established for this device");
    EXPECT_EQ(device.GetRadioXmitList(), std::vector<CRadioModel*>{&radio});
    EXPECT_EQ(radio.Attached(), std::vector<int>{1});
    theApp.ClearError();
    // Interphones follow the same duplicate rule; the test after it checks that no error text is
    // left.
    EXPECT_EQ(device.AddIntercomXmitPath(&interphone), 1);
    EXPECT_EQ(device.AddIntercomXmitPath(&interphone), 0);
    EXPECT_EQ(theApp.LastError(), "");  // interphones refuse silently
    // Adding paths to an unkeyed device sends no keying calls at all.
    EXPECT_TRUE(radio.Ptt().empty());
    EXPECT_TRUE(interphone.Talk().empty());

    // The recorded calls carry kWord, not the 3 passed as the second argument here.
    device.SetPTT(1, 3);
    device.AddRadioXmitPath(&other);  // joins a keyed device: keyed at once
    EXPECT_EQ(other.Ptt(), (std::vector<PttCall>{{1, kWord}}));
    // Removing one radio from a keyed device unkeys only that radio; the other stays keyed.
    device.RemoveRadioXmitPath(&radio);
    EXPECT_FALSE(radio.Keyed());
    EXPECT_TRUE(other.Keyed());
    EXPECT_EQ(device.GetRadioXmitList(), std::vector<CRadioModel*>{&other});
    // The interphone was keyed by SetPTT and is unkeyed on removal, and both calls carry kWord.
    EXPECT_EQ(device.RemoveIntercomXmitPath(&interphone), 1);
    EXPECT_EQ(interphone.Talk(), (std::vector<PttCall>{{1, kWord}, {0, kWord}}));
    EXPECT_TRUE(device.GetIntercomXmitList().empty());
}

// Voice-operated keying: level 0.008, off delay 10 blocks.
TEST_F(DeviceBase, VoxOneLoudThenElevenQuietBlocksAreSentAndTheTwelfthUnkeys) {
    device.AddRadioXmitPath(&radio);
    device.SetVoxEnable(1);
    // A loud block keys at once and is itself sent to the radio.
    Deliver(Constant(1000));
    EXPECT_EQ(radio.Ptt(), (std::vector<PttCall>{{1, kWord}}));
    // Eleven quiet blocks after the loud one keep the device keyed, and each is still sent, so the
    // radio has 12 blocks (1 loud + 11 quiet).
    for (int i = 0; i < 11; ++i) Deliver(Constant(0));
    EXPECT_TRUE(device.IsKeyed());
    // The twelfth quiet block unkeys and is not sent: blockCount stays 12 through it and the five
    // quiet blocks after it.
    Deliver(Constant(0));
    EXPECT_FALSE(device.IsKeyed());
    EXPECT_EQ(radio.Ptt().back(), (PttCall{0, kWord}));
    for (int i = 0; i < 5; ++i) Deliver(Constant(0));
    EXPECT_EQ(radio.blockCount, 12);
    // A loud block keys again and is sent, which makes 13.
    Deliver(Constant(1000));
    EXPECT_TRUE(device.IsKeyed());
    EXPECT_EQ(radio.blockCount, 13);

    // Quiet blocks also end a push-to-talk keying.
    device.SetPTT(0, 0);
    // Keyed again by push-to-talk while VOX is still on; the same eleven-block hold on quiet input
    // then ends it.
    device.SetPTT(1, 4);
    for (int i = 0; i < 11; ++i) Deliver(Constant(0));
    EXPECT_TRUE(device.IsKeyed());
    Deliver(Constant(0));
    EXPECT_FALSE(device.IsKeyed());
}

TEST(Vox, ThresholdBoundaries) {
    const Samples at500 = Constant(500);
    // The level of a constant-500 block, measured over 2048 bytes at 16000 Hz and divided by 100.
    // Set as the VOX level, it puts that same block exactly on the threshold, and the case expects
    // this to count as loud.
    const float equal = hcy::ComputeRmsLevel(at500.data(), 2048, 16000) / 100.0f;
    const struct {
        Samples block;
        float level;  // 0: the default
        bool loud;
    } cases[] = {{Constant(143), 0, false},  // 0.00799
                 {Constant(144), 0, true},   // 0.00805
                 {Samples{}, 0, false},      // a 0-byte block
                 {at500, equal, true}};      // exactly the threshold
    // Each case uses a fresh radio and device, so no hold from an earlier case carries over.
    for (const auto& c : cases) {
        RecordingRadio radio;
        CAudioDevice device;
        device.SetHandle(1);
        device.AddRadioXmitPath(&radio);
        device.SetVoxEnable(1);
        if (c.level > 0) device.SetVoxLevel(c.level);
        // An empty block still gets a non-null pointer; only the 0-byte count is under test.
        const std::int16_t none = 0;
        device.DeliverCapture(c.block.empty() ? &none : c.block.data(),
                              static_cast<std::uint32_t>(c.block.size() * 2));
        EXPECT_EQ(device.IsKeyed(), c.loud)
            << c.block.size() << " " << (c.block.empty() ? 0 : c.block[0]);
        // A block that keys is sent to the radio. A quiet block on an unkeyed device is not sent.
        EXPECT_EQ(radio.blockCount, c.loud ? 1 : 0);
    }
}

// Band-pass filter: 300 to 3000 Hz at 16000 Hz.
TEST(BandPass, ImpulseResponseGainsAndSaturation) {
    CBandPassFilter filter;
    // Design refuses a zero sample rate and a NaN band edge by returning false.
    EXPECT_FALSE(filter.Design(0, 300.0, 3000.0));
    EXPECT_FALSE(filter.Design(16000, NAN, 3000.0));
    ASSERT_TRUE(filter.Design(16000, 300.0, 3000.0));
    // The centre tap matches 2 * (3000 - 300) / 16000 = 0.3375.
    EXPECT_NEAR(filter.Coefficient(32), 0.3375, 1e-12);
    Samples block(kBlockSamples, 0), out(kBlockSamples);
    // A silent block first fills the history with zeros, so the impulse that follows is measured
    // alone.
    filter.Filter(block.data(), out.data(), kBlockSamples);
    // An impulse of 10000 at sample 0: the output traces the taps scaled by 10000, so tap 32 gives
    // 10000 * 0.3375 = 3375.
    block[0] = 10000;
    filter.Filter(block.data(), out.data(), kBlockSamples);
    EXPECT_EQ(out[32], 3375);  // the centre tap, 32 samples late
    // The impulse response has died out by sample 64.
    for (std::uint32_t i = 64; i < kBlockSamples; ++i) ASSERT_EQ(out[i], 0) << i;
    // Blocks of any length, in place, make one stream; Drain runs out the
    // 32 samples held back, and after it (or Reset) nothing of the past
    // is heard.
    const auto tone = Sine(1000.0, 10000.0, 0);
    // `whole` holds one block plus the kLag samples that Drain returns. `pieces` starts as the
    // tone and is filtered in place.
    Samples whole(tone.size() + CBandPassFilter::kLag), pieces = tone;
    // Both copies carry filter's design and its current history, so both start from the same
    // state.
    CBandPassFilter a = filter, b = filter;
    a.Filter(tone.data(), whole.data(), kBlockSamples);
    ASSERT_EQ(a.Drain(whole.data() + kBlockSamples), CBandPassFilter::kLag);
    std::uint32_t at = 0;
    // The lengths sum to 1 + 40 + 63 + 64 + 500 + 356 = 1024, exactly one block, and they include
    // lengths shorter than, equal to and longer than kLag.
    for (std::uint32_t length : {1u, 40u, 63u, 64u, 500u, 356u}) {
        b.Filter(pieces.data() + at, pieces.data() + at, length);
        at += length;
    }
    // Grown so that Drain has room for kLag more samples after the filtered block.
    pieces.resize(whole.size());
    ASSERT_EQ(b.Drain(pieces.data() + kBlockSamples), CBandPassFilter::kLag);
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(b.Drain(out.data()), 0u);  // nothing held
    b.Filter(tone.data(), out.data(), kBlockSamples);
    // Reset follows a tone, so any leftover history would show up as non-zero output from the
    // silence below.
    b.Reset();
    const Samples silence(kBlockSamples, 0);
    b.Filter(silence.data(), out.data(), kBlockSamples);
    EXPECT_EQ(out, silence);

    // Steady-state peak for an in-band 1000 Hz tone (close to the input's 10000) and for a 100 Hz
    // tone below the band (far lower). Outputs of the first block are skipped because they hold
    // the start-up lag.
    for (auto [hz, peak, tolerance] : {std::tuple{1000.0, 9930, 80}, {100.0, 640, 60}}) {
        CBandPassFilter f;
        f.Design(16000, 300.0, 3000.0);
        int largest = 0;
        for (std::uint32_t b = 0; b < 3; ++b) {
            // Three consecutive blocks of one continuous wave, since `first` steps by a whole
            // block each time.
            const auto in = Sine(hz, 10000.0, b * kBlockSamples);
            f.Filter(in.data(), out.data(), kBlockSamples);
            for (auto s : out)
                if (b > 0) largest = std::max(largest, std::abs(static_cast<int>(s)));
        }
        EXPECT_NEAR(largest, peak, tolerance) << hz;
    }

    // A full-scale in-band tone saturates instead of wrapping.
    const auto first = Sine(1650.0, 32767.0, 0), second = Sine(1650.0, 32767.0, kBlockSamples);
    filter.Filter(first.data(), out.data(), kBlockSamples);
    filter.Filter(second.data(), out.data(), kBlockSamples);
    int clipped = 0;
    for (std::uint32_t i = 0; i < kBlockSamples; ++i) {
        // Output i is centred on this input, 32 samples earlier.
        const std::uint32_t centre = kBlockSamples + i - CBandPassFilter::kLag;
        // Example: for i = 0 the centre is 1024 - 32 = 992, which lies in the first block; from i
        // = 32 on, it lies in the second.
        const int input = centre < kBlockSamples ? first[centre] : second[centre - kBlockSamples];
        // Only inputs well away from zero are checked. There the output must keep the input's
        // sign, which a wrapped sum would flip.
        if (std::abs(input) > 4000) {
            EXPECT_GT(input * static_cast<int>(out[i]), 0) << i;
        }
        // Counts outputs pinned at the int16 limits.
        clipped += out[i] == 32767 || out[i] == -32768;
    }
    EXPECT_GT(clipped, 0);
}

TEST_F(DeviceBase, FilterRunsOnlyOnceABandIsSetAndOnlyForRadiosThatAskForIt) {
    // Only `radio` asks for filtering. `other` is added after it to show that filtering for one
    // radio leaves later radios the raw block.
    radio.SetXmitFilterSwitch(true);
    device.AddRadioXmitPath(&radio);
    device.AddRadioXmitPath(&other);  // no filter, after one with it
    const auto block = Sine(1000.0, 10000.0, 0);
    Deliver(block);
    ASSERT_EQ(radio.blockCount, 1);
    EXPECT_EQ(radio.Blocks()[0], block);  // no band yet: unfiltered

    const double infinite[2] = {300.0, INFINITY};
    // A non-finite edge is refused with 0 and the message, and no band is designed: the centre tap
    // still reads 0.
    EXPECT_EQ(device.SetDeviceData(DEVDATA_FILTER_BAND, const_cast<double*>(infinite)), 0);
    EXPECT_EQ(LastErrorText(), "Non-finite value sent to SetDeviceData.");
    EXPECT_EQ(device.GetFilterCoefficient(32), 0.0);
    const double band[2] = {300.0, 3000.0};
    // A valid band designs the device's filter with the same centre tap as the standalone filter
    // above.
    ASSERT_EQ(device.SetDeviceData(DEVDATA_FILTER_BAND, const_cast<double*>(band)), 1);
    EXPECT_NEAR(device.GetFilterCoefficient(32), 0.3375, 1e-12);
    Deliver(block);
    ASSERT_EQ(radio.blockCount, 2);
    // Once a band is set, the filtering radio receives changed samples.
    EXPECT_NE(radio.Blocks()[1], block);
    EXPECT_EQ(other.Blocks()[1], block);  // the raw samples
}

TEST_F(DeviceBase, DeviceDataWavSlotsAndFloatArrays) {
    std::uint32_t keyed = 9;
    // DEVDATA_KEYED writes the keyed state as a uint32 and follows SetPTT through on, off and on
    // again.
    for (int on : {0, 1, 0}) {
        device.SetPTT(on, 0);
        ASSERT_EQ(device.GetDeviceData(DEVDATA_KEYED, &keyed), 1);
        EXPECT_EQ(keyed, static_cast<std::uint32_t>(on));
    }
    // Reading the filter band, writing the keyed state and writing a null band are each refused
    // with 0.
    EXPECT_EQ(device.GetDeviceData(DEVDATA_FILTER_BAND, &keyed), 0);
    EXPECT_EQ(device.SetDeviceData(DEVDATA_KEYED, &keyed), 0);
    EXPECT_EQ(device.SetDeviceData(DEVDATA_FILTER_BAND, nullptr), 0);
    int shared = 3;
    // The shared-source setting is taken from an int pointer; a non-zero 3 turns it on.
    EXPECT_EQ(device.SetDeviceData(DEVDATA_SHARED_SOURCE, &shared), 1);
    EXPECT_TRUE(device.IsSharedSource());

    // A file that is not there: a clean failure, and stopping any slot is
    // harmless.
    EXPECT_EQ(device.PlayWavFile("tone.wav", 1.0f, 0, 0), 0);
    EXPECT_FALSE(theApp.LastError().empty());
    // StopWavFile returns 1 for any slot, including -1 and a slot never used.
    EXPECT_EQ(device.StopWavFile(5), 1);
    EXPECT_EQ(device.StopWavFile(-1), 1);

    // GetAt returns 0 outside the array. SetAt(5) grows it to 6 entries with zeros before index 5,
    // and a negative index changes nothing.
    CFloatArray values;
    EXPECT_EQ(values.GetAt(0), 0.0f);
    values.SetAt(5, 2.5f);
    values.SetAt(-2, 1.0f);  // ignored
    ASSERT_EQ(values.GetSize(), 6);
    for (int i = -1; i <= 6; ++i) EXPECT_EQ(values.GetAt(i), i == 5 ? 2.5f : 0.0f) << i;
    values.RemoveAll();
    EXPECT_EQ(values.GetSize(), 0);
}

// ---------------------------------------------------------------------------
// On the virtual card: speakers and a ramp microphone.

// Capture driven by the manual clock, delivered by the device's capture thread.
class SoundCard : public ::testing::Test, public hcytest::Card {
protected:
    static constexpr int kHandle = 3;
    static constexpr std::uint32_t kWord = 2 * kHandle;

    void SetUp() override {
        plat::UseManualClock();
        theApp.ClearError();
        device = std::make_unique<CAudioDevice>();
        // Each test makes its own device, so capture state never carries between tests.
        device->SetHandle(kHandle);
    }
    void TearDown() override {
        // The device is destroyed first, which ends its capture thread before the real clock is
        // restored.
        device.reset();
        plat::UseRealClock();
    }

    void Open() {
        // Output is opened before input. Open then waits for the capture thread before adding the
        // radio, so later Steps have a running thread to deliver blocks.
        ASSERT_EQ(device->CreateDirectSoundOutput(&speakers), 1) << LastErrorText();
        ASSERT_EQ(device->OpenInput(micId), 1) << LastErrorText();
        ASSERT_TRUE(hcytest::WaitFor([&] { return device->IsCaptureThreadRunning(); }));
        device->AddRadioXmitPath(&radio);
    }
    // One block of capture, then waits until the radio has `expected` blocks.
    bool Step(int expected) {
        plat::AdvanceClock(kBlockMs);
        return hcytest::WaitFor([&] { return radio.blockCount.load() >= expected; },
                                std::chrono::seconds(5));
    }
    // Advances block by block until `done` holds (one block in flight may
    // lose the frames that come while it is queued again).
    bool StepUntil(const std::function<bool()>& done) {
        // At most 20 blocks, waiting up to 250 ms after each one.
        for (int i = 0; i < 20; ++i) {
            plat::AdvanceClock(kBlockMs);
            if (hcytest::WaitFor(done, std::chrono::milliseconds(250))) return true;
        }
        return false;
    }

    RecordingRadio radio;
    RecordingInterphone interphone;
    std::unique_ptr<CAudioDevice> device;
};

TEST_F(SoundCard, PushToTalkDeliversContiguousRampBlocksAndUnkeyThePartialOne) {
    Open();
    // Keying by push-to-talk starts capture.
    device->SetPTT(1, 0);
    EXPECT_TRUE(device->IsCapturing());
    for (int b = 1; b <= 6; ++b) ASSERT_TRUE(Step(b)) << b;
    plat::AdvanceClock(kBlockMs / 2);  // half a block in the buffer
    // Releasing stops capture and unkeys the radio at once.
    device->SetPTT(0, 0);
    EXPECT_FALSE(device->IsCapturing());
    EXPECT_FALSE(radio.Keyed());
    // Four more blocks of time after the release must add no blocks.
    for (int i = 0; i < 4; ++i) plat::AdvanceClock(kBlockMs);
    device->CloseInput();  // joins the capture thread: whatever it had is handled
    // The half block captured before the release is not thrown away.
    const auto blocks = radio.Blocks();
    ASSERT_EQ(blocks.size(), 7u);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        // Six full blocks, then the half block of 512 samples.
        ASSERT_EQ(blocks[b].size(), b < 6 ? kBlockSamples : kBlockSamples / 2);
        for (std::uint32_t i = 0; i < blocks[b].size(); ++i)
            ASSERT_EQ(blocks[b][i], static_cast<std::int16_t>((b * kBlockSamples + i) % 32768))
                << b << ":" << i;
    }
    // Every block came with kWord, 6 for handle 3.
    for (auto word : radio.Sources()) EXPECT_EQ(word, kWord);
}

TEST_F(SoundCard, VoxRunsCaptureItselfAndTurningItOffWhileKeyedKeepsTheRadiosKeyed) {
    Open();
    device->SetVoxEnable(1);  // the ramp is loud from its first block
    EXPECT_TRUE(device->IsCapturing());
    ASSERT_TRUE(Step(1));
    EXPECT_TRUE(device->IsKeyed());
    EXPECT_EQ(radio.Ptt().front(), (PttCall{1, kWord}));
    // Push-to-talk off and on while VOX is enabled leaves capture running.
    device->SetPTT(0, 0);
    device->SetPTT(1, 0);
    EXPECT_TRUE(device->IsCapturing());
    // Turning VOX off while keyed by push-to-talk stops capture, yet the radio stays keyed.
    device->SetVoxEnable(0);
    EXPECT_FALSE(device->IsCapturing());
    EXPECT_TRUE(radio.Keyed());
}

TEST_F(SoundCard, CloseOfAKeyedDeviceUnkeysEverythingAndReleasesBothEndpoints) {
    Open();
    device->AddIntercomXmitPath(&interphone);
    device->SetPTT(1, 0);
    ASSERT_TRUE(Step(1));
    // Close unkeys radios and interphones, empties the transmit list, ends the capture thread and
    // lets both endpoints go.
    device->Close();
    EXPECT_FALSE(radio.Keyed());
    EXPECT_EQ(interphone.Talk().back(), (PttCall{0, kWord}));
    EXPECT_TRUE(device->GetRadioXmitList().empty());
    EXPECT_FALSE(device->IsCaptureThreadRunning());
    EXPECT_FALSE(device->IsInputOpen());
    EXPECT_EQ(device->GetDirectSound(), nullptr);
    EXPECT_FALSE(plat::vsnd::IsEndpointOpen(mic));
    EXPECT_FALSE(plat::vsnd::IsEndpointOpen(speakers));
    // A second device opening the same endpoints shows that both were really released.
    CAudioDevice again;
    EXPECT_EQ(again.CreateDirectSoundOutput(&speakers), 1);
    EXPECT_EQ(again.OpenInput(micId), 1);
}

TEST_F(SoundCard, AFailedInputCloseReportsAndStillEndsTheCaptureThread) {
    Open();
    device->SetPTT(1, 0);
    // The next close of the microphone fails with code 5.
    plat::vsnd::InjectFault(mic, Fault::WaveInClose, 5 /* MMSYSERR_INVALHANDLE */);
    // CloseInput reports 0 and the message, but the capture thread is ended anyway.
    EXPECT_EQ(device->CloseInput(), 0);
    EXPECT_EQ(LastErrorText(), "waveInClose failed.");
    EXPECT_FALSE(device->IsCaptureThreadRunning());
    device.reset();  // retries the close
    // After the device is destroyed, the microphone endpoint ends closed.
    EXPECT_FALSE(plat::vsnd::IsEndpointOpen(mic));
}

TEST_F(SoundCard, ARefusedBufferIsNotRetriedAndCaptureGoesOnWithTheOther) {
    Open();
    // One buffer add is refused with code 11.
    plat::vsnd::InjectFault(mic, Fault::WaveInAddBuffer, 11, 1);
    device->SetPTT(1, 0);
    ASSERT_TRUE(Step(1));
    ASSERT_TRUE(StepUntil([&] { return radio.blockCount.load() >= 2; }));
    const auto blocks = radio.Blocks();
    // The first block starts the ramp at 0.
    EXPECT_EQ(blocks[0][0], 0);
    // The second block is a contiguous run of the ramp, but it need not follow on from the first,
    // since the refused buffer is not retried.
    for (std::uint32_t i = 1; i < kBlockSamples; ++i)
        ASSERT_EQ(blocks[1][i], static_cast<std::int16_t>(blocks[1][0] + i));
}

// A fault while the capture thread delivers a block, or while a pump of the
// virtual card steps, loses that block or step; capture goes on.
TEST_F(SoundCard, AnExceptionInTheCaptureThreadOrASoundPumpIsReportedAndCaptureGoesOn) {
    Open();
    device->SetPTT(1, 0);
    // One pass for the capture thread's boundary and one for the sound pump's.
    for (const char* what : {hcy::boundary::kCapture, plat::kSoundPump}) {
        SCOPED_TRACE(what);
        theApp.ClearError();
        const int before = radio.blockCount.load();
        // The named thread throws at its next step.
        plat::InjectThreadFaultForTest(what);
        // The expected report names the boundary, e.g. "Error while " followed by the name and ":
        // injected fault".
        const std::string want = std::string("Error while ") + what + ": injected fault";
        ASSERT_TRUE(StepUntil([&] { return LastErrorText() == want; })) << LastErrorText();
        // At least two more blocks arrive after the fault, so capture went on.
        ASSERT_TRUE(StepUntil([&] { return radio.blockCount.load() > before + 1; }));
    }
    // Clears the injection so that later tests run without faults.
    plat::InjectThreadFaultForTest(nullptr);
}

TEST_F(SoundCard, ANewCaptureSizeTakesEffectOnTheNextBuffersAndTheFilterFollows) {
    Open();
    radio.SetXmitFilterSwitch(true);
    const double band[2] = {300.0, 3000.0};
    ASSERT_EQ(device->SetDeviceData(DEVDATA_FILTER_BAND, const_cast<double*>(band)), 1);
    device->SetPTT(1, 0);
    ASSERT_TRUE(Step(1));
    // 4096 bytes makes blocks of 2048 samples, and the filter must accept the larger blocks.
    device->SetCaptureSize(4096);  // buffers already queued keep 2048
    // Steps on until a block of the new size reaches the radio.
    ASSERT_TRUE(StepUntil([&] {
        const auto blocks = radio.Blocks();
        return !blocks.empty() && blocks.back().size() == 2048;
    }));
    // The first block still has the old 1024 samples.
    EXPECT_EQ(radio.Blocks().front().size(), kBlockSamples);
}

TEST_F(SoundCard, OpenFailuresStoreTheirMessages) {
    const struct {
        Fault fault;
        std::uint32_t code;
        const char* message;
    } cases[] = {
        {Fault::WaveInOpen, 4, "Could not open input device.  Device already allocated."},
        {Fault::WaveInOpen, 2, "Could not open input device.  Device ID out of range."},
        {Fault::WaveInOpen, 6, "Could not open input device.  No valid input driver present."},
        {Fault::WaveInOpen, 32, "Could not open input device.  WAV format not supported."},
        {Fault::WaveInOpen, 7, "Input device open failed with code 7."},
        {Fault::DirectSoundCreate, 0x8878000A,
         "Failed to create DirectSound object.  Output device already allocated."},
        {Fault::DirectSoundCreate, 0x80070057,
         "Failed to create DirectSound object.  Invalid parameter passed to function."},
        {Fault::DirectSoundCreate, 0x88780078,
         "Failed to create DirectSound object.  No compatible output driver available."},
        {Fault::DirectSoundCreate, 0x80004005,
         "DirectSound object create failed with code 80004005."},
        {Fault::CreateSoundBuffer, 0x88780064, "CreateSoundBuffer failed with code 88780064h"},
        {Fault::SetFormat, 0x88780064, "Primary buffer SetFormat failed with code 88780064h"}};
    // Each case injects a code and expects 0 and the paired message. A code with no named meaning
    // gets a message with the code in it instead.
    for (const auto& c : cases) {
        // An input fault goes to the microphone through OpenInput; every other fault goes to the
        // speakers through CreateDirectSoundOutput.
        const bool output = c.fault != Fault::WaveInOpen;
        plat::vsnd::InjectFault(output ? speakers : mic, c.fault,
                                static_cast<std::int32_t>(c.code));
        EXPECT_EQ(output ? device->CreateDirectSoundOutput(&speakers) : device->OpenInput(micId), 0)
            << c.message;
        EXPECT_EQ(LastErrorText(), c.message);
        // A failed open leaves no capture thread behind.
        EXPECT_FALSE(device->IsCaptureThreadRunning());
    }
    // A refused cooperative level is reported, and the open goes on.
    plat::vsnd::InjectFault(speakers, Fault::SetCooperativeLevel,
                            static_cast<std::int32_t>(0x88780046u));
    // Unlike the faults above, this one doesn't stop the open: it still returns 1 and only leaves
    // the message.
    EXPECT_EQ(device->CreateDirectSoundOutput(&speakers), 1);
    EXPECT_EQ(LastErrorText(), "SetCooperativeLevel failed with code 88780046.");
}

// ---------------------------------------------------------------------------
// Through the exports: a handle first, output then input, -1 and the message
// on failure, and the close that unkeys.

class SoundCardExports : public RunningLibraryTest {
protected:
    void SetUp() override {
        RunningLibraryTest::SetUp();
        // The virtual card is made after the library starts and its endpoints are copied out.
        // TearDown stops the library before the card is destroyed.
        card = std::make_unique<hcytest::Card>();
        speakers = card->speakers, mic = card->mic, micId = card->micId;
    }
    void TearDown() override {
        RunningLibraryTest::TearDown();
        card.reset();
    }
    // Passes the speakers' GUID to the exports in the library's GUID type.
    const HCYGUID* Speakers() const { return reinterpret_cast<const HCYGUID*>(&speakers); }
    // True when microphone and speakers are both in the given open state.
    bool BothOpen(bool open) const {
        return plat::vsnd::IsEndpointOpen(mic) == open &&
               plat::vsnd::IsEndpointOpen(speakers) == open;
    }

    std::unique_ptr<hcytest::Card> card;
    plat::GUID speakers{}, mic{};
    plat::UINT micId = 0;
};

TEST_F(SoundCardExports, OpensWithTheirRatesAndClosesGivingTheEndpointsBack) {
    int device = hcyOpenAudioDeviceDefault();
    ASSERT_GT(device, 0) << Error();
    EXPECT_TRUE(BothOpen(true));
    // Closing returns 1 and gives both endpoints back. A second close of the same handle returns
    // 0.
    EXPECT_EQ(hcyCloseAudioDevice(device), 1);
    EXPECT_TRUE(BothOpen(false));
    EXPECT_EQ(hcyCloseAudioDevice(device), 0);

    // The SR variant opens the input at the asked rate, which InputFormat then confirms as 8000.
    device = hcyOpenAudioDeviceSR(micId, 8000, Speakers(), 22050);
    ASSERT_GT(device, 0) << Error();
    plat::vsnd::MixFormat format;
    ASSERT_TRUE(plat::vsnd::InputFormat(mic, &format));
    EXPECT_EQ(format.rate, 8000u);
    ASSERT_EQ(hcyCloseAudioDevice(device), 1);

    // A host's DirectSound object is passed by the platform's handle and
    // stays the host's.
    hcyplat_guid out;
    // Copies the speakers' GUID into the platform's GUID type for hcyplatCreateDirectSound.
    std::memcpy(&out, &speakers, sizeof out);
    void* host = hcyplatCreateDirectSound(&out);
    ASSERT_NE(host, nullptr);
    device = hcyOpenAudioDevice(micId, nullptr, host);
    ASSERT_GT(device, 0) << Error();
    ASSERT_EQ(hcyCloseAudioDevice(device), 1);
    // The host's DirectSound object outlives the device, so the speakers stay open after the
    // close.
    EXPECT_TRUE(plat::vsnd::IsEndpointOpen(speakers));
    void* primary = hcyplatCreatePrimaryBuffer(host, 8000, 2);
    ASSERT_NE(primary, nullptr);
    // With the host's primary buffer also given, the input takes that buffer's 8000 Hz rate.
    device = hcyOpenAudioDeviceEx(micId, nullptr, host, primary);
    ASSERT_GT(device, 0) << Error();
    ASSERT_TRUE(plat::vsnd::InputFormat(mic, &format));
    EXPECT_EQ(format.rate, 8000u);  // the host's primary buffer's
    ASSERT_EQ(hcyCloseAudioDevice(device), 1);

    // Anything else is refused, never read: a pointer to zeros, to a real
    // object, to nothing; a handle given back.
    std::uint64_t zeros[4] = {};
    plat::LPDIRECTSOUND object = plat::DirectSoundOfHostHandle(host);
    // Once released, the host handle itself joins the invalid values tried below.
    hcyplatReleaseSoundHandle(host);
    // Each bad value must give -1 and the message, both for the plain open and for the split open.
    for (void* bad : {static_cast<void*>(zeros), static_cast<void*>(&object),
                      static_cast<void*>(object.get()), reinterpret_cast<void*>(1), host}) {
        EXPECT_EQ(hcyOpenAudioDevice(micId, nullptr, bad), -1);
        EXPECT_EQ(LastErrorText(), "Invalid DirectSound object sent to OpenAudioDevice.");
        EXPECT_EQ(hcyOpenSplitDevice(micId, nullptr, bad, nullptr), -1);
    }
    // A block of zeros is not a primary buffer either.
    EXPECT_EQ(hcyOpenRecordDeviceEx(micId, 1, zeros), -1);
    EXPECT_EQ(LastErrorText(), "Invalid primary buffer sent to OpenRecordDeviceEx.");
    hcyplatReleaseSoundHandle(primary);
    object->Release();
}

// A host that made no endpoints gets its back end's devices in the
// automatic choice: the machine's default card when it opens, else the
// virtual null device, so the default open works; a card that did not open
// is reported with its reason.
TEST_F(SoundCardExports, TheDefaultDeviceOpensOnTheBackEndsDevices) {
    // Drains every pending report, so the one checked below comes from this open.
    while (hcyplatTakeReport(nullptr, 0) >= 0) {}
    ASSERT_TRUE(plat::vsnd::UseBackend("auto"));
    const int device = hcyOpenAudioDeviceDefault();
    ASSERT_GT(device, 0) << Error();
    EXPECT_EQ(hcyCloseAudioDevice(device), 1);
    std::string name;  // of the default output, after the primary driver's entry
    // The entry with a null GUID is skipped. The first entry with a GUID gives its description,
    // and returning 0 stops the enumeration there.
    plat::DirectSoundEnumerate(
        [](plat::GUID* guid, const char* description, const char*, void* out) -> plat::BOOL {
            if (!guid) return 1;
            *static_cast<std::string*>(out) = description;
            return 0;
        },
        &name);
    const auto backends = plat::vsnd::Backends();
    const bool real = std::find(backends.begin(), backends.end(), "alsa") != backends.end();
    // When the alsa back end exists but the default output is the virtual one, the machine's
    // default card failed to open, and a report beginning with its reason must be waiting.
    if (real && name == "Virtual Output") {
        char report[256] = "";
        ASSERT_GT(hcyplatTakeReport(report, sizeof report), 0);
        EXPECT_EQ(std::string(report).rfind("sound device 'default' did not open: ", 0), 0u)
            << report;
    }
}

TEST_F(SoundCardExports, FailuresGiveMinusOneAndTheirMessages) {
    const int first = hcyOpenAudioDevice(micId, Speakers(), nullptr);
    ASSERT_GT(first, 0) << Error();
    // The microphone is already held by `first`.
    EXPECT_EQ(hcyOpenAudioDeviceSimple(micId, nullptr), -1);
    EXPECT_EQ(LastErrorText(), "Could not open input device.  Device already allocated.");
    ASSERT_EQ(hcyCloseAudioDevice(first), 1);
    // An out-of-range input id fails after the output was opened, and that output is released
    // again.
    EXPECT_EQ(hcyOpenAudioDevice(micId + 9, Speakers(), nullptr), -1);
    EXPECT_EQ(LastErrorText(), "Could not open input device.  Device ID out of range.");
    EXPECT_FALSE(plat::vsnd::IsEndpointOpen(speakers));  // the output opened first is let go
    // An input rate of 50 Hz is refused as an unsupported format.
    EXPECT_EQ(hcyOpenAudioDeviceSR(micId, 50, Speakers(), 16000), -1);
    EXPECT_EQ(LastErrorText(), "Could not open input device.  WAV format not supported.");

    // The next three DirectSound creations fail with this code.
    plat::vsnd::InjectFault(speakers, Fault::DirectSoundCreate,
                            static_cast<std::int32_t>(0x8878000Au), 3);
    EXPECT_EQ(hcyOpenAudioDevice(micId, Speakers(), nullptr), -1);
    EXPECT_EQ(LastErrorText(),
              "Failed to create DirectSound object.  Output device already allocated.");
    // The Ex and SR opens fail with a general message of their own instead of the detailed one.
    EXPECT_EQ(hcyOpenAudioDeviceEx(micId, Speakers(), nullptr, nullptr), -1);
    EXPECT_EQ(LastErrorText(), "Error creating DirectSound object.");
    EXPECT_EQ(hcyOpenAudioDeviceSR(micId, 16000, Speakers(), 16000), -1);
    EXPECT_EQ(LastErrorText(), "Error creating DirectSound object.");
    EXPECT_FALSE(plat::vsnd::IsEndpointOpen(mic));  // output first: the input was never touched
    // Every failed open used a handle up.
    EXPECT_EQ(hcyOpenAudioDevice(micId, Speakers(), nullptr), first + 7);
}

// Two radios on one device. Repeated receive toggles and reopens must never add a second receive
// path.
TEST_F(SoundCardExports, ReceiveTogglesAndReopenedDevicesKeepOnePath) {
    const int first = hcyCreateComRadio(RADIO_TYPE_GENERIC, 1, 2, 3, 0);
    const int second = hcyCreateComRadio(RADIO_TYPE_GENERIC, 1, 2, 4, 0);
    auto radio = theApp.FindRadio(first), other = theApp.FindRadio(second);
    ASSERT_TRUE(radio && other) << Error();
    int device = hcyOpenAudioDeviceSimple(micId, Speakers());
    ASSERT_GT(device, 0) << Error();
    // The second radio receives on the device, so the close below can be checked against a radio
    // that was not toggled.
    ASSERT_EQ(hcySetComRadioRecv(second, device, 8, 1), 1);
    for (int i = 0; i < 1000; ++i) {
        // 1000 on/off toggles leave exactly one path, so turning receive on again never adds a
        // duplicate.
        ASSERT_EQ(hcySetComRadioRecv(first, device, 9, 1), 1);
        ASSERT_EQ(hcySetComRadioRecv(first, device, 0, 0), 1);
    }
    EXPECT_EQ(radio->GetRecvPathCount(), 1u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(hcySetComRadioRecv(first, device, 9, 1), 1);
        // Closing the device removes its receive paths from both radios.
        ASSERT_EQ(hcyCloseAudioDevice(device), 1);
        EXPECT_EQ(radio->GetRecvPathCount(), 0u);  // from every radio
        EXPECT_EQ(other->GetRecvPathCount(), 0u);
        device = hcyOpenAudioDeviceSimple(micId, Speakers());
        ASSERT_GT(device, 0) << Error();
    }
    ASSERT_EQ(hcySetComRadioRecv(first, device, 9, 1), 1);
    EXPECT_EQ(radio->GetRecvPathCount(), 1u);
}

TEST_F(SoundCardExports, ClosingAKeyedDeviceLeavesNoRadioKeyed) {
    auto radio = std::make_shared<RecordingRadio>();
    // The callback gives the radio its library handle as user id.
    const int handle =
        theApp.AddRadio(radio, [&](int h) { radio->SetUserId(static_cast<std::uint32_t>(h)); });
    const int device = hcyOpenAudioDeviceSimple(micId, Speakers());
    ASSERT_GT(device, 0) << Error();
    ASSERT_EQ(hcySetComRadioXmit(handle, device, 1), 1) << Error();
    ASSERT_EQ(hcySetRadioPTT(device, 1, 0), 1);
    std::uint32_t keyed = 0;
    // GetDeviceData takes the output pointer as intptr_t and writes 1 while keyed.
    ASSERT_EQ(hcyGetDeviceData(device, DEVDATA_KEYED, reinterpret_cast<intptr_t>(&keyed)), 1);
    EXPECT_EQ(keyed, 1u);
    EXPECT_TRUE(radio->Keyed());
    ASSERT_EQ(hcyCloseAudioDevice(device), 1);
    EXPECT_FALSE(radio->Keyed());
    // The unkeying call on close carries twice the device handle, the device's word.
    EXPECT_EQ(radio->Ptt().back(), (PttCall{0, 2u * static_cast<std::uint32_t>(device)}));
}

}  // namespace
