// DirectSound output over the virtual sound system: buffers mixed into a
// memory sink by an external driver (PumpOutput), so every frame is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "hcyplat/dsound.h"
#include "hcyplat/virtual_sound.h"

namespace {

using namespace plat;
using vsnd::Fault;

// Source and buffer rate. A 16-bit mono frame is 2 bytes, so a 65536-byte buffer holds 32768
// frames and one second is 32000 bytes.
constexpr DWORD kRate = 16000;          // [Hz]
// Default flags for Make. A buffer made with only DSBCAPS_CTRLVOLUME instead has its pan and
// frequency calls refused, as the volume test checks.
constexpr DWORD kStreamFlags = 0x80E2;  // volume, pan, frequency, global focus, static

// 16-bit PCM of the given channel count: block align is 2 bytes per channel and the byte rate is
// rate times align. For example, stereo at 16000 Hz gives align 4 and 64000 bytes a second. cbSize
// 0 means no extra format bytes.
WAVEFORMATEX Pcm(unsigned channels, DWORD rate = kRate) {
    const auto align = static_cast<unsigned short>(2 * channels);
    return {
        WAVE_FORMAT_PCM, static_cast<unsigned short>(channels), rate, rate * align, align, 16, 0};
}

// Each test gets a fresh endpoint feeding a MemorySink and a DirectSound object opened on it.
// Tests that need other endpoints make them and release their own objects.
class Output : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from no endpoints, so ones a previous test made, including extra ones with other
        // formats or write leads, are not carried over.
        vsnd::RemoveAllEndpoints();
        sink = std::make_shared<vsnd::MemorySink>();
        vsnd::OutputEndpointConfig c;
        c.description = "Speakers";
        c.sink = sink;
        // With the external driver nothing is mixed until PumpOutput is called, so every cursor
        // position and output sample here is an exact count of pumped frames.
        c.driver = vsnd::Driver::External;
        guid = vsnd::CreateOutputEndpoint(c).guid;
        ASSERT_EQ(DirectSoundCreate(&guid, &ds, nullptr), DS_OK);
        ASSERT_EQ(ds->SetCooperativeLevel(1, DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override {
        if (ds) ds->Release();
        vsnd::RemoveAllEndpoints();
    }

    // Creates a buffer of the given size in Pcm(channels) at kRate, on the fixture's object or on
    // *on. EXPECT_EQ is used because gtest's ASSERT macros can only return from void functions.
    LPDIRECTSOUNDBUFFER Make(DWORD bytes, unsigned channels = 1, DWORD flags = kStreamFlags,
                             LPDIRECTSOUND* on = nullptr) {
        WAVEFORMATEX f = Pcm(channels);
        DSBUFFERDESC d;
        d.dwFlags = flags;
        d.dwBufferBytes = bytes;
        d.lpwfxFormat = &f;
        LPDIRECTSOUNDBUFFER b;
        EXPECT_EQ((on ? *on : ds)->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        return b;
    }

    // Writes samples at a byte offset through Lock/Unlock.
    static void Write(const LPDIRECTSOUNDBUFFER& b, DWORD offset,
                      const std::vector<std::int16_t>& s) {
        // Lock can split the range at the buffer's end: the first n1 bytes of the samples go to p1
        // and the remainder to p2. With 4 samples (8 bytes) at offset 65532 of a 65536-byte
        // buffer, n1 is 4 and n2 is 4.
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        const auto bytes = static_cast<DWORD>(s.size() * 2);
        ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memcpy(p1, s.data(), n1);
        // The second part starts n1 bytes into the sample data, not n1 samples.
        if (n2) std::memcpy(p2, reinterpret_cast<const char*>(s.data()) + n1, n2);
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }

    // Clearing the sink first makes the result hold only these frames. The tests read it as two
    // samples per frame, so frame i is at out[2*i] and out[2*i+1].
    std::vector<std::int16_t> Pump(std::size_t frames) {
        sink->Clear();
        vsnd::PumpOutput(guid, frames);
        return sink->Samples();
    }

    static std::vector<std::int16_t> Constant(std::size_t n, std::int16_t v) {
        return std::vector<std::int16_t>(n, v);
    }

    // Shared with the endpoint config, so the fixture reads what the endpoint writes.
    std::shared_ptr<vsnd::MemorySink> sink;
    GUID guid{};
    LPDIRECTSOUND ds;
};

// The buffer holds 32768 mono frames. Pumping 32768 + 1024 frames covers one full pass and the
// block's start again, and the mono source appears unscaled on both output channels.
TEST_F(Output, WrittenBlockIsHeardBitExactOnBothChannelsThenSilenceUntilTheLoopComesRound) {
    auto b = Make(65536);
    std::vector<std::int16_t> block(1024);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::int16_t>(i * 31 - 16000);
    Write(b, 0, block);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto out = Pump(32768 + 1024);  // one loop of the buffer and the block again
    ASSERT_EQ(out.size(), 2u * (32768 + 1024));
    for (std::size_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(out[2 * i], block[i]) << i;
        ASSERT_EQ(out[2 * i + 1], block[i]) << i;
    }
    // The OR of the two samples is zero only when both channels are silent.
    for (std::size_t i = 1024; i < 32768; ++i) ASSERT_EQ(out[2 * i] | out[2 * i + 1], 0) << i;
    // Frame 32768 + 5 is the sixth frame of the second pass, so its left sample sits at 2 * 32768
    // + 2 * 5.
    EXPECT_EQ(out[2 * 32768 + 2 * 5], block[5]) << "looping replays from the start";
}

// An 8000-byte lock at 60000 in 65536 bytes: the first part runs from 60000 to the end, 65536 -
// 60000 = 5536 bytes, and the rest, 8000 - 5536 = 2464 bytes, wraps to offset 0.
TEST_F(Output, LockAcrossTheEndGivesTwoPartsAndUnlockCommitsBoth) {
    auto b = Make(65536);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(b->Lock(60000, 8000, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 5536u);
    EXPECT_EQ(n2, 2464u);
    ASSERT_NE(p2, nullptr);
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);

    // With DSBLOCK_ENTIREBUFFER the offset and size of 0 are ignored and the whole buffer comes
    // back as one part, which lets the test read back both writes.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 65536u);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(p2, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(p1);
    // Byte 2463 is the last of the wrapped part and 2464 the first untouched one. Byte 59999 is
    // untouched and 60000 starts the first part, so each write landed exactly where its part
    // pointed.
    EXPECT_EQ(bytes[2463], 0x22);
    EXPECT_EQ(bytes[2464], 0x00);
    EXPECT_EQ(bytes[59999], 0x00);
    EXPECT_EQ(bytes[60000], 0x11);
    EXPECT_EQ(bytes[65535], 0x11);
    EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);

    // Without the whole-buffer flag, a size of 0 is refused, as are a size one byte over the
    // buffer and an offset equal to the buffer size.
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 65537, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(65536, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    // The whole-buffer lock was already released by the Unlock above, so this one has nothing to
    // match.
    EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DSERR_INVALIDPARAM) << "no lock outstanding";
    ASSERT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DS_OK);
    // A pointer two bytes into the locked part is not one Lock returned, so Unlock refuses it.
    EXPECT_EQ(b->Unlock(static_cast<char*>(p1) + 2, 2, nullptr, 0), DSERR_INVALIDPARAM);
}

// Cursors are byte offsets. A mono 16-bit frame is 2 bytes, so 100 pumped frames move the play
// cursor by 200.
TEST_F(Output, CursorsMoveOnlyWhilePlayingAndStopKeepsThePosition) {
    auto b = Make(65536);
    DWORD play = 1, write = 1;
    // Pumping a buffer that was never played must leave its cursor where it is.
    Pump(100);
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u) << "a new buffer is stopped";
    b->Play(0, 0, DSBPLAY_LOOPING);
    Pump(100);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 200u);
    EXPECT_EQ(write, 200u) << "no lead under an external driver";
    // Stop pauses rather than rewinds, so the position stays at 200 through the next pump.
    b->Stop();
    Pump(100);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 200u);
    b->Play(0, 0, DSBPLAY_LOOPING);
    // Play resumes at frame 100. Then 100 + 32675 = 32775 frames, and 32775 mod 32768 = 7 frames,
    // which is 14 bytes.
    Pump(32768 - 100 + 7);  // round the end of the buffer
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 14u);

    // An endpoint with a write lead: the write cursor leads, wrapped.
    vsnd::OutputEndpointConfig c;
    c.driver = vsnd::Driver::External;
    // The lead is expected as 320 frames ahead of the play cursor, 640 bytes of this mono 16-bit
    // buffer.
    c.writeLeadMs = 20;
    const GUID other = vsnd::CreateOutputEndpoint(c).guid;
    LPDIRECTSOUND ds2;
    ASSERT_EQ(DirectSoundCreate(&other, &ds2, nullptr), DS_OK);
    auto led = Make(65536, 1, kStreamFlags, &ds2);
    led->Play(0, 0, DSBPLAY_LOOPING);
    // 32668 frames move the play cursor 65336 bytes, 200 short of the end, so the write cursor at
    // 65336 + 640 = 65976 wraps to 440.
    vsnd::PumpOutput(other, 32768 - 100);
    led->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 65536u - 200);
    EXPECT_EQ(write, (65536u - 200 + 640) % 65536) << "20 ms at 16 kHz";
    // Released here because the fixture's TearDown releases only ds.
    ds2->Release();
}

TEST_F(Output, OneShotPlaysOnceThenStopsAtTheStartAndPlaysWholeAgain) {
    // 2048 bytes of 2-channel 16-bit frames is 512 frames, and 1024 samples fill all of them.
    auto b = Make(2048, 2);  // 512 stereo frames
    Write(b, 0, Constant(1024, 1234));
    // Flags 0 plays once: of 600 pumped frames only 0 to 511 carry the buffer, and frame 512
    // onward is silence.
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    auto out = Pump(600);
    EXPECT_EQ(out[2 * 511], 1234);
    EXPECT_EQ(out[2 * 512], 0);
    DWORD status = 9, play = 9;
    // After the end the playing bit is clear and the play cursor is back at 0, so the next Play
    // starts from the first frame.
    b->GetStatus(&status);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
    EXPECT_EQ(play, 0u);
    b->Play(0, 0, 0);
    out = Pump(600);
    EXPECT_EQ(out[0], 1234);
    EXPECT_EQ(out[2 * 511 + 1], 1234);
    EXPECT_EQ(out[2 * 512 + 1], 0);
}

// Volume is in hundredths of a decibel. -2000 is -20 dB, an amplitude factor of 10^(-20/20) = 0.1,
// so 10000 comes out as 1000 on both channels.
TEST_F(Output, VolumeAndPanFollowTheDecibelLawsAndRefuseOutOfRangeValues) {
    auto b = Make(65536);
    Write(b, 0, Constant(1000, 10000));
    b->Play(0, 0, DSBPLAY_LOOPING);
    ASSERT_EQ(b->SetVolume(-2000), DS_OK);  // -20 dB: a tenth
    auto out = Pump(10);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 1000);
    // Values one past each end of the accepted range, -10001 and 1, are refused.
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    long v = 0;
    b->GetVolume(&v);
    EXPECT_EQ(v, -2000) << "a refused value keeps the old one";

    b->SetVolume(0);
    ASSERT_EQ(b->SetPan(DSBPAN_LEFT), DS_OK);
    out = Pump(10);
    EXPECT_EQ(out[0], 10000);
    EXPECT_EQ(out[1], 0) << "full left silences the right";
    // Pan 2000 cuts the left by 20 dB, from 10000 to 1000, and leaves the right at full level.
    b->SetPan(2000);
    out = Pump(10);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 10000);
    EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
    b->SetPan(0);
    // At DSBVOLUME_MIN both channels are 0, with pan back at centre.
    b->SetVolume(DSBVOLUME_MIN);
    out = Pump(10);
    EXPECT_EQ(out[0] | out[1], 0);

    // Buffers sum and saturate.
    auto x = Make(4096), y = Make(4096);
    for (const auto& s : {x, y}) {
        Write(s, 0, {30000, -30000});
        s->Play(0, 0, 0);
    }
    out = Pump(2);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[2], -32768);

    // Made with only DSBCAPS_CTRLVOLUME, so pan and frequency, whose flags are absent, fail with
    // DSERR_CONTROLUNAVAIL while volume still works.
    auto plain = Make(4096, 1, DSBCAPS_CTRLVOLUME);
    EXPECT_EQ(plain->SetPan(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFrequency(8000), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetVolume(-100), DS_OK);
}

// A WAV file played on the left or right channel (a panned mono buffer) of
// a card of more than two channels keeps to the front pair: it played on
// every channel but the one panned away from.
TEST_F(Output, APannedMonoBufferPlaysOnTheFrontPairOfAMultiChannelCard) {
    // A four-channel sink, so each one-frame pump yields four samples. Centred, the mono sample
    // reaches all four channels. Panned fully left or right, it reaches only channel 0 or channel
    // 1, and the other three stay silent.
    auto four = std::make_shared<vsnd::MemorySink>();
    vsnd::OutputEndpointConfig c;
    c.description = "Four speakers";
    c.sink = four;
    c.driver = vsnd::Driver::External;
    c.format.channels = 4;
    const GUID g = vsnd::CreateOutputEndpoint(c).guid;
    LPDIRECTSOUND on;
    ASSERT_EQ(DirectSoundCreate(&g, &on, nullptr), DS_OK);
    auto b = Make(4096, 1, kStreamFlags, &on);
    Write(b, 0, Constant(10, 1000));
    b->Play(0, 0, DSBPLAY_LOOPING);
    const auto pumped = [&] {
        four->Clear();
        vsnd::PumpOutput(g, 1);
        return four->Samples();
    };
    EXPECT_EQ(pumped(), (std::vector<std::int16_t>{1000, 1000, 1000, 1000})) << "centred";
    b->SetPan(DSBPAN_LEFT);
    EXPECT_EQ(pumped(), (std::vector<std::int16_t>{1000, 0, 0, 0}));
    b->SetPan(DSBPAN_RIGHT);
    EXPECT_EQ(pumped(), (std::vector<std::int16_t>{0, 1000, 0, 0}));
    // Released here since TearDown releases only the fixture's ds.
    on->Release();
}

// At 8000 Hz a 16000 Hz buffer plays at half speed. Output frame i reads the source at i/2,
// linearly between neighbours; for example, frame 1 is halfway between 0 and 1000, which is 500.
TEST_F(Output, FrequencyResamplesLinearlyAndZeroRestoresTheOriginal) {
    auto b = Make(65536);
    Write(b, 0, {0, 1000, 2000, 3000});
    ASSERT_EQ(b->SetFrequency(8000), DS_OK);
    b->Play(0, 0, DSBPLAY_LOOPING);
    auto out = Pump(6);
    const std::int16_t want[] = {0, 500, 1000, 1500, 2000, 2500};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[2 * i], want[i]) << i;
    DWORD play = 0;
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 6u) << "half speed: 3 frames of 2 bytes";

    // 99 and 200001 are refused. DSBFREQUENCY_ORIGINAL then returns the buffer to its format's
    // 16000 Hz, which GetFrequency reports.
    EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetFrequency(200001), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    DWORD hz = 0;
    b->GetFrequency(&hz);
    EXPECT_EQ(hz, kRate);
}

TEST_F(Output, LostBufferRefusesLockAndPlayUntilRestoredSilentAndStopped) {
    auto b = Make(4096);
    Write(b, 0, Constant(100, 500));
    b->Play(0, 0, DSBPLAY_LOOPING);
    // LoseBuffers marks the endpoint's buffers lost. The status becomes exactly
    // DSBSTATUS_BUFFERLOST with the playing bit gone, Lock and Play fail with DSERR_BUFFERLOST,
    // and the mix is silent although the buffer held 500s.
    ASSERT_TRUE(vsnd::LoseBuffers(guid));
    DWORD status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
    void *p1, *p2;
    DWORD n1, n2;
    EXPECT_EQ(b->Lock(0, 2, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
    EXPECT_EQ(Pump(10)[0], 0);

    // Restore clears the lost state and leaves the buffer stopped with status 0. Its 500s are
    // gone: played again, it gives only zeros.
    ASSERT_EQ(b->Restore(), DS_OK);
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    auto out = Pump(100);
    for (auto s : out) ASSERT_EQ(s, 0) << "restored contents are silence";
    // Lock and Unlock work again after Restore; Write asserts that both succeed.
    Write(b, 200, Constant(2, 77));
}

TEST_F(Output, DroppedBuffersAndThoseOfAReleasedObjectLeaveTheMixAndFailCleanly) {
    auto dropped = Make(4096);
    Write(dropped, 0, Constant(100, 500));
    dropped->Play(0, 0, DSBPLAY_LOOPING);
    // Dropping the last handle takes a looping buffer out of the mix, so the next pump is silent.
    dropped.reset();
    EXPECT_EQ(Pump(10)[0], 0);
    auto b = Make(4096);
    Write(b, 0, Constant(100, 500));
    b->Play(0, 0, DSBPLAY_LOOPING);
    EXPECT_TRUE(vsnd::IsEndpointOpen(guid));
    // Releasing the object closes its endpoint. b, still held, then fails each call below with
    // DSERR_INVALIDCALL and stays out of the mix.
    ds->Release();
    EXPECT_FALSE(vsnd::IsEndpointOpen(guid));
    void *p1, *p2;
    DWORD n1, n2;
    EXPECT_EQ(b->Lock(0, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDCALL);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_INVALIDCALL);
    EXPECT_EQ(b->SetVolume(0), DSERR_INVALIDCALL);
    EXPECT_EQ(b->GetCurrentPosition(&n1, &n2), DSERR_INVALIDCALL);
    EXPECT_EQ(Pump(10)[0], 0);
    LPDIRECTSOUNDBUFFER more;
    DSBUFFERDESC d;
    // The released object still answers calls, refusing CreateSoundBuffer with DSERR_INVALIDCALL.
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &more, nullptr), DSERR_INVALIDCALL);
    // Dropping ds also leaves it null, so TearDown's if (ds) skips a second Release.
    ds.reset();
    EXPECT_EQ(b->Stop(), DSERR_INVALIDCALL) << "the buffer outlives its object";
}

TEST_F(Output, PrimaryBufferRecordsItsFormatAndItsVolumeScalesTheMix) {
    DSBUFFERDESC d;
    d.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
    LPDIRECTSOUNDBUFFER primary, again;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &again, nullptr), DS_OK);
    EXPECT_EQ(primary, again) << "one primary buffer per object";
    WAVEFORMATEX f = Pcm(2, 22050);
    // SetFormat on the primary stores the format, and GetFormat returns its rate and channel
    // count.
    ASSERT_EQ(primary->SetFormat(&f), DS_OK);
    WAVEFORMATEX got{};
    DWORD written = 0;
    ASSERT_EQ(primary->GetFormat(&got, sizeof got, &written), DS_OK);
    EXPECT_EQ(got.nSamplesPerSec, 22050u);
    EXPECT_EQ(got.nChannels, 2);
    // Block align 3 disagrees with 2 channels of 16 bits, which need 4, so the format is refused.
    f.nBlockAlign = 3;
    EXPECT_EQ(primary->SetFormat(&f), DSERR_BADFORMAT);

    auto b = Make(4096);
    Write(b, 0, Constant(10, 10000));
    b->Play(0, 0, 0);
    // The primary's -20 dB applies to the whole mix, so the 10000 buffer, itself unattenuated,
    // comes out as 1000.
    ASSERT_EQ(primary->SetVolume(-2000), DS_OK);
    EXPECT_EQ(Pump(1)[0], 1000);

    // A primary buffer given a size, here 4 bytes, is refused.
    d.dwBufferBytes = 4;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &again, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(Output, CreationRefusesWhatTheSystemRefuses) {
    LPDIRECTSOUND other;
    const GUID unknown{1, 2, 3, {4}};
    // An unknown GUID has no endpoint, nullptr picks the default endpoint, and a non-null outer
    // pointer asks for aggregation, which is refused.
    EXPECT_EQ(DirectSoundCreate(&unknown, &other, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(DirectSoundCreate(nullptr, &other, nullptr), DS_OK) << "the default endpoint";
    other->Release();
    int outer = 0;
    EXPECT_EQ(DirectSoundCreate(nullptr, &other, &outer), DSERR_NOAGGREGATION);

    WAVEFORMATEX f = Pcm(1);
    DSBUFFERDESC d;
    d.dwFlags = kStreamFlags;
    d.lpwfxFormat = &f;
    LPDIRECTSOUNDBUFFER b;
    // Sizes of 0 and of kMaxSoundBufferBytes + 2 are refused; 4096 is then used for the format
    // checks that follow.
    d.dwBufferBytes = 0;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
    d.dwBufferBytes = kMaxSoundBufferBytes + 2;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
    d.dwBufferBytes = 4096;
    // 8-bit samples and a 99 Hz rate are both refused as bad formats.
    f.wBitsPerSample = 8;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
    f = Pcm(1, 99);
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
    f = Pcm(1);
    // A descriptor size of 20 is refused; kDsBufferDescSize is the size accepted below.
    d.dwSize = 20;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);

    // An extensible 6-channel buffer (the multi-channel device's) is accepted.
    WAVEFORMATEXTENSIBLE x;
    // Six 16-bit channels make a 12-byte frame, so 6 * 65536 bytes are 32768 frames. cbSize 22
    // counts the extensible fields after WAVEFORMATEX, and the mask has its six lowest bits set,
    // one per channel.
    x.Format = Pcm(6);
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    x.Format.cbSize = 22;
    x.wValidBitsPerSample = 16;
    x.dwChannelMask = 0x3F;
    x.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    d.dwSize = kDsBufferDescSize;
    d.dwFlags = 0x80A2;
    d.dwBufferBytes = 6 * 65536;
    d.lpwfxFormat = &x.Format;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
}

TEST_F(Output, EveryInjectedFaultReturnsItsCode) {
    // An arbitrary code, to show that an injected value comes back exactly as given.
    constexpr HRESULT kOdd = static_cast<HRESULT>(0x88780099u);
    LPDIRECTSOUND other;
    // InjectFault fails the named call once by default. A count of 2 fails it twice, and -1 fails
    // it until ClearFaults.
    vsnd::InjectFault(guid, Fault::DirectSoundCreate, DSERR_ALLOCATED);
    EXPECT_EQ(DirectSoundCreate(&guid, &other, nullptr), DSERR_ALLOCATED);
    EXPECT_EQ(DirectSoundCreate(&guid, &other, nullptr), DS_OK) << "one failure only";
    other->Release();

    vsnd::InjectFault(guid, Fault::SetCooperativeLevel, kOdd);
    EXPECT_EQ(ds->SetCooperativeLevel(0, DSSCL_PRIORITY), kOdd);

    DSBUFFERDESC primary;
    primary.dwFlags = 0x81;
    LPDIRECTSOUNDBUFFER p;
    vsnd::InjectFault(guid, Fault::CreateSoundBuffer, DSERR_OUTOFMEMORY);
    EXPECT_EQ(ds->CreateSoundBuffer(&primary, &p, nullptr), DSERR_OUTOFMEMORY);
    // The first call after the injected failure succeeds, so the primary buffer exists for
    // SetFormat.
    ASSERT_EQ(ds->CreateSoundBuffer(&primary, &p, nullptr), DS_OK);
    WAVEFORMATEX f = Pcm(2);
    vsnd::InjectFault(guid, Fault::SetFormat, DSERR_BADFORMAT);
    EXPECT_EQ(p->SetFormat(&f), DSERR_BADFORMAT);

    auto b = Make(4096);
    void *p1, *p2;
    DWORD n1, n2;
    vsnd::InjectFault(guid, Fault::Lock, DSERR_INVALIDPARAM, 2);
    EXPECT_EQ(b->Lock(0, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->Lock(0, 2, &p1, &n1, &p2, &n2, 0), DS_OK);
    vsnd::InjectFault(guid, Fault::Unlock, kOdd);
    // Fills the locked bytes with nonzero data, so a committed Unlock would show in the pump at
    // the end.
    std::memset(p1, 0x7F, n1);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), kOdd);
    vsnd::InjectFault(guid, Fault::Play, DSERR_BUFFERLOST, -1);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST) << "until cleared";
    vsnd::ClearFaults(guid);
    // Play succeeds once faults are cleared, so the silence pumped next comes from the buffer's
    // own contents.
    EXPECT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Pump(1)[0], 0) << "a failed Unlock commits nothing";
}

}  // namespace
