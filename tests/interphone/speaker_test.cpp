// A real station on a real receive path and a virtual speaker.
#include "../audio/audio_fixture.h"
#include "interphone/station_fixture.h"

namespace hcytest {
namespace {

// A station 3 in a call with station 5 on line 0x0503, on the speaker.
class StationOnSpeaker : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        device.directSound = speaker->ds;
        station->SetEntityID(1, 1, 3);
        station->SetStationID(3);
        station->SetMasterVolume(1.0f);
        station->SetHook(0);
        station->Dial(5);
        Feed(*station, Reply(5, 3, 0x0503, ICS_REPLY_ANSWERED));
        Feed(*station, Status(5, 0x0503, ICS_LINE_TALKING));
    }
    void TearDown() override {
        station->RemoveAll();
        SoundTest::TearDown();
    }
    // Station 5's audio PDU carrying `block` as 16-bit PCM.
    void Talk(const Samples& block) {
        IcsSignalPdu p{};
        p.header = Header(hcy::net::PDU_TYPE_ICS_SIGNAL, 38 + block.size() * 2, 1);
        p.senderId = Entity(5);
        p.stationNumber = 5;
        p.line = 0x0503;
        p.encodingScheme = 4;
        p.sampleRate = 16000;
        p.dataLengthBits = static_cast<std::uint16_t>(block.size() * 16);
        p.sampleCount = static_cast<std::uint16_t>(block.size());
        std::vector<std::byte> bytes(38 + block.size() * 2);
        std::memcpy(bytes.data(), &p, 38);
        std::memcpy(bytes.data() + 38, block.data(), block.size() * 2);
        station->OnAudioPdu(reinterpret_cast<const IcsSignalPdu*>(bytes.data()),
                            static_cast<std::uint32_t>(bytes.size()));
    }

    StandInDevice device;
    std::shared_ptr<CIcsStation> station =
        std::make_shared<CIcsStation>(std::make_shared<hcytest::RecordingPort>());
};

// A path wired while the far end talks plays the talk from the next block,
// not from the far end's next status (a heartbeat away, or never with
// heartbeats off).
TEST_F(StationOnSpeaker, APathWiredMidSpeechHearsAtOnce) {
    Talk(Block(1024, 1));
    Hear(64);
    station->AddRecvPath(&device, 0);
    const Samples words = Block(1024, 2);
    Talk(words);
    ExpectHeard(Hear(64), words);
}

// The far end's talk ends (its off-hook status), and then its call (its
// hang-up), before its last block was heard: the block plays whole (stopping
// at the status cut the last words of a talk whenever the listener was late).
TEST_F(StationOnSpeaker, TheLastWordsOfATalkPlayWhenItsEndArrivesFirst) {
    station->AddRecvPath(&device, 0);
    const Samples words = Block(1024, 4);
    Talk(words);
    Feed(*station, Status(5, 0x0503, ICS_LINE_OFF_HOOK));
    ExpectHeard(Hear(64), words);
    Feed(*station, Status(5, 0x0503, ICS_LINE_TALKING));  // and the next talk is heard
    const Samples last = Block(1024, 5);
    Talk(last);
    Feed(*station, Status(5, 0x0503, ICS_LINE_OFF_HOOK));
    Feed(*station, Status(5, 0x0503, ICS_LINE_ON_HOOK));
    ExpectHeard(Hear(64), last);
    // Played out, the buffer stops at the sweeps: it does not loop the words.
    for (int i = 0; i < 8; ++i) {
        station->Sweep();
        EXPECT_TRUE(AllZero(Hear(500))) << "0.5 s x " << i + 1 << " after the call";
    }
}

// A pause in a talk, the far end still keyed and heartbeating every 0.5 s
// (a talking status each time): the pause is heard as silence, not as its
// last words again.
TEST_F(StationOnSpeaker, APauseInAKeyedTalkIsSilence) {
    station->AddRecvPath(&device, 0);
    const Samples words = Block(1024, 3);
    Talk(words);
    ExpectHeard(Hear(64), words);
    Hear(436);
    for (int i = 0; i < 4; ++i) {
        Feed(*station, Status(5, 0x0503, ICS_LINE_TALKING));
        station->Sweep();
        const Samples heard = Hear(500);
        if (i > 0) {
            EXPECT_TRUE(AllZero(heard)) << "0.5 s x " << i + 1 << " into the pause";
        }
    }
}

}  // namespace
}  // namespace hcytest
