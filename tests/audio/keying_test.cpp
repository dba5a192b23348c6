// Keying judged by what the radios send: on every card kind and for every
// way a card keys, no radio sends a Signal PDU while its last Transmitter
// PDU says it is not transmitting, and none stays keyed once what keyed it
// has let go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "audio_fixture.h"
#include "halcyra/halcyra.h"
#include "net/pdu.h"
#include "support/app_access.h"
#include "support/library_fixture.h"
#include "support/recording_port.h"

namespace {

const HCYGUID* Guid(const plat::GUID& g) { return reinterpret_cast<const HCYGUID*>(&g); }

constexpr int kBlock = 1024;  // samples of one captured block (64 ms)

// Two cards (a speaker and a ramp microphone each), for scenarios with two
// devices; the first card's microphone plays what a scenario queues instead
// when asked.
struct Cards {
    plat::GUID speakers[2]{}, mic[2]{};
    plat::UINT micId[2]{};
    std::shared_ptr<plat::vsnd::QueueSource> queue = std::make_shared<plat::vsnd::QueueSource>();
    explicit Cards(bool queued) {
        plat::vsnd::RemoveAllEndpoints();
        for (int i = 0; i < 2; ++i) {
            speakers[i] = plat::vsnd::CreateOutputEndpoint({}).guid;
            plat::vsnd::InputEndpointConfig in;
            if (queued && i == 0)
                in.source = queue;
            else
                in.source = std::make_shared<plat::vsnd::RampSource>();
            const auto id = plat::vsnd::CreateInputEndpoint(in);
            mic[i] = id.guid;
            micId[i] = id.waveInId;
        }
    }
    ~Cards() { plat::vsnd::RemoveAllEndpoints(); }
};

struct Kind {
    const char* name;
    std::function<int(const Cards&, int)> open;
    int channel;   // keyed; the multi-channel card also carries the radio on channel 0
    int channels;  // captured
    bool filters;  // band-passes for radios that ask
};

const Kind kKinds[] = {
    {"mono",
     [](const Cards& c, int i) {
         return hcyOpenAudioDeviceSimple(c.micId[i], Guid(c.speakers[i]));
     },
     0, 1, true},
    {"DirectSound 8",
     [](const Cards& c, int i) {
         return hcyOpenAudioDeviceDS(Guid(c.mic[i]), Guid(c.speakers[i]));
     },
     0, 1, true},
    {"split",
     [](const Cards& c, int i) {
         return hcyOpenSplitDeviceSimple(c.micId[i], Guid(c.speakers[i]));
     },
     9, 2, false},
    {"split DirectSound 8",
     [](const Cards& c, int i) {
         return hcyOpenSplitDeviceDS(Guid(c.mic[i]), Guid(c.speakers[i]));
     },
     8, 2, false},
    {"multi-channel",
     [](const Cards& c, int i) {
         return hcyOpenMultiDevice(c.micId[i], Guid(c.speakers[i]), 2, 2);
     },
     1, 2, true},
};

// What one radio sent: its transmit state as the last Transmitter PDU gave
// it, the samples of its Signal PDUs (and the largest of them), and Signal
// PDUs sent while "off".
struct Sent {
    int state = 1;
    int samples = 0;
    int peak = 0;
    int signalsWhileOff = 0;
};

class Keying : public RunningLibraryTest {
public:
    void SetUp() override {
        RunningLibraryTest::SetUp();
        CHalcyraAppTestAccess::UsePort(
            std::make_shared<hcytest::RecordingPort>([this](hcytest::NetMgrMessage&& m) {
                if (m.message != hcy::WM_NETMGR_SEND_PDU || !m.pdu) return;
                const auto& pdu = m.pdu->pdu;
                std::lock_guard lock(mutex_);
                if (pdu.size() >= sizeof(hcy::net::TransmitterPdu) &&
                    static_cast<std::uint8_t>(pdu[2]) == hcy::net::PDU_TYPE_TRANSMITTER) {
                    hcy::net::TransmitterPdu t;
                    std::memcpy(&t, pdu.data(), sizeof t);
                    sent_[t.radioId.radioNumber].state = t.transmitState;
                } else if (pdu.size() >= sizeof(hcy::net::SignalPdu) &&
                           static_cast<std::uint8_t>(pdu[2]) == hcy::net::PDU_TYPE_SIGNAL) {
                    hcy::net::SignalPdu s;
                    std::memcpy(&s, pdu.data(), sizeof s);
                    Sent& radio = sent_[s.radioId.radioNumber];
                    radio.samples += s.sampleCount;
                    // 16-bit PCM, little-endian, after the header.
                    const std::size_t count =
                        std::min<std::size_t>(s.sampleCount, (pdu.size() - sizeof s) / 2);
                    for (std::size_t i = 0; i < count; ++i) {
                        std::int16_t v;
                        std::memcpy(&v, pdu.data() + sizeof s + 2 * i, 2);
                        radio.peak = std::max(radio.peak, std::abs(static_cast<int>(v)));
                    }
                    if (radio.state != 2) ++radio.signalsWhileOff;
                }
            }));
    }
    void TearDown() override {
        RunningLibraryTest::TearDown();
        CHalcyraAppTestAccess::UsePort(nullptr);
    }

    int Radio(std::uint16_t number) {
        const int radio = hcyCreateComRadio(RADIO_TYPE_GENERIC, 1, 2, 3, number);
        EXPECT_GT(radio, 0) << Error();
        EXPECT_EQ(hcySetRadioFrequency(radio, 30e6, 30e6), 1);
        EXPECT_EQ(hcySetEncoding(radio, ENCODING_PCM16), 1);
        return radio;
    }
    Sent Of(std::uint16_t number) {
        std::lock_guard lock(mutex_);
        return sent_[number];
    }
    void ForgetPeak(std::uint16_t number) {
        std::lock_guard lock(mutex_);
        sent_[number].peak = 0;
    }
    // Captures `blocks` blocks of 64 ms; when the radio `sends`, each one
    // is waited for (a wave input has only two blocks in flight).
    void Run(int blocks, std::uint16_t number = 0, bool sends = false) {
        for (int i = 0; i < blocks; ++i) {
            const int before = Of(number).samples;
            plat::AdvanceClock(64);
            if (sends) {
                ASSERT_TRUE(hcytest::WaitFor([&] { return Of(number).samples >= before + 1024; }))
                    << Of(number).samples;
            }
        }
    }

    std::mutex mutex_;
    std::map<std::uint16_t, Sent> sent_;
};

void Wire(const Kind& kind, int radio, int device) {
    if (kind.channel == 0) {
        EXPECT_EQ(hcySetComRadioXmit(radio, device, 1), 1);
    } else if (kind.channel == 1) {
        const int both[] = {1, 1};
        EXPECT_EQ(hcySetComMultiXmit(radio, device, both, 2), 1);
    } else {
        EXPECT_EQ(hcySetComStereoXmit(radio, device, kind.channel, 1), 1);
    }
}

void Vox(const Kind& kind, int device, int on) {
    if (kind.channel == 0)
        EXPECT_EQ(hcySetVoxEnable(device, on), 1);
    else if (kind.channel == 1)
        EXPECT_EQ(hcySetMultiVoxEnable(device, kind.channel, on), 1);
    else
        EXPECT_EQ(hcySetSplitVoxEnable(device, on && kind.channel == 8, on && kind.channel == 9),
                  1);
}

// One run of a keying source: the card kind, the radio's number and handle,
// the two devices it is wired to, and their cards.
struct Scene {
    const Kind& kind;
    std::uint16_t n;
    int radio;
    const int* d;
    Cards& cards;
};

TEST_F(Keying, NoRadioSendsWhileOffOrStaysKeyedAfterItsKeyLetGo) {
    const struct {
        const char* name;
        bool queued;  // the first card's microphone plays queued samples
        // Keys and lets go of the radio through the devices; the radio must
        // be "off" at the end, before the devices close.
        std::function<void(Keying&, const Scene&)> run;
    } sources[] = {
        {"push-to-talk", false,
         [](Keying& t, const Scene& s) {
             hcySetRadioPTT(s.d[0], 1, s.kind.channel);
             t.Run(3, s.n, true);
             plat::AdvanceClock(20);
             int blocks = 3;
             if (s.kind.channel == 1) {  // a second channel, then the first one let go
                 hcySetRadioPTT(s.d[0], 1, 0);
                 hcySetRadioPTT(s.d[0], 0, s.kind.channel);
                 EXPECT_EQ(t.Of(s.n).state, 2);
                 t.Run(1, s.n, true);
                 ++blocks;
             }
             hcySetRadioPTT(s.d[0], 0, s.kind.channel == 1 ? 0 : s.kind.channel);
             // Every sample captured while keyed went out, the 20 ms of
             // the partly filled block too.
             EXPECT_EQ(t.Of(s.n).samples, blocks * kBlock + 320);
         }},
        {"VOX", false,
         [](Keying& t, const Scene& s) {
             Vox(s.kind, s.d[0], 1);
             t.Run(1, s.n, true);
             Vox(s.kind, s.d[0], 0);
         }},
        {"shared source", false,
         [](Keying& t, const Scene& s) {
             hcySetRadioPTT(s.d[0], 1, s.kind.channel);
             int shared = 1;
             hcySetDeviceData(s.d[0], DEVDATA_SHARED_SOURCE, reinterpret_cast<intptr_t>(&shared));
             t.Run(1, s.n, true);
             hcySetRadioPTT(s.d[0], 0, s.kind.channel);
         }},
        {"a second device", false,
         [](Keying& t, const Scene& s) {
             hcySetRadioPTT(s.d[0], 1, s.kind.channel);
             t.Run(1, s.n, true);
             hcySetRadioPTT(s.d[1], 1, s.kind.channel);  // the first one speaks on
             t.Run(1);
             hcySetRadioPTT(s.d[0], 0, s.kind.channel);
             // The second operator still holds the key: the radio stays on
             // the air with what that one says.
             EXPECT_EQ(t.Of(s.n).state, 2);
             const int before = t.Of(s.n).samples;
             t.Run(2, s.n, true);
             hcySetRadioPTT(s.d[1], 0, s.kind.channel);
             EXPECT_GE(t.Of(s.n).samples - before, 2 * kBlock);
         }},
        {"close", false,
         [](Keying& t, const Scene& s) {
             hcySetRadioPTT(s.d[0], 1, s.kind.channel);
             t.Run(1, s.n, true);
             plat::AdvanceClock(20);
             EXPECT_EQ(hcyCloseAudioDevice(s.d[0]), 1);
             EXPECT_EQ(t.Of(s.n).samples, kBlock + 320);  // the partly filled block too
         }},
        {"a band-passed tone, then silence", true,
         [](Keying& t, const Scene& s) {
             const std::int32_t on = 1;
             EXPECT_EQ(hcySetRadioData(s.radio, RD_XMIT_FILTER, reinterpret_cast<intptr_t>(&on)),
                       1);
             double band[2] = {300.0, 3000.0};
             EXPECT_EQ(
                 hcySetDeviceData(s.d[0], DEVDATA_FILTER_BAND, reinterpret_cast<intptr_t>(band)),
                 1);
             // 212 ms of a 1 kHz tone (16 frames a millisecond), then the
             // microphone is silent.
             std::vector<std::int16_t> tone;
             for (int i = 0; i < 212 * 16; ++i)
                 tone.insert(tone.end(), static_cast<std::size_t>(s.kind.channels),
                             i % 16 < 8 ? 8000 : -8000);
             s.cards.queue->Push(tone.data(), tone.size());
             hcySetRadioPTT(s.d[0], 1, s.kind.channel);
             t.Run(3, s.n, true);
             plat::AdvanceClock(20);
             hcySetRadioPTT(s.d[0], 0, s.kind.channel);
             // Nothing of its end is held back: the filter's 32 samples of
             // delay go out with it.
             EXPECT_EQ(t.Of(s.n).samples, 3 * kBlock + 320 + (s.kind.filters ? 32 : 0));
             EXPECT_GT(t.Of(s.n).peak, 4000);
             t.ForgetPeak(s.n);
             const int before = t.Of(s.n).samples;
             hcySetRadioPTT(s.d[0], 1, s.kind.channel);
             t.Run(2);
             hcySetRadioPTT(s.d[0], 0, s.kind.channel);
             EXPECT_GE(t.Of(s.n).samples, before + 2 * kBlock);
             EXPECT_EQ(t.Of(s.n).peak, 0);  // nothing of the tone
         }},
    };
    std::uint16_t number = 100;
    for (const auto& kind : kKinds) {
        for (const auto& source : sources) {
            SCOPED_TRACE(std::string(kind.name) + ", " + source.name);
            Cards cards(source.queued);
            const int devices[] = {kind.open(cards, 0), kind.open(cards, 1)};
            ASSERT_GT(devices[0], 0) << Error();
            ASSERT_GT(devices[1], 0) << Error();
            const std::uint16_t n = ++number;
            const int radio = Radio(n);
            Wire(kind, radio, devices[0]);
            Wire(kind, radio, devices[1]);
            source.run(*this, {kind, n, radio, devices, cards});
            plat::AdvanceClock(50);
            EXPECT_NE(Of(n).state, 2);
            // Whatever the capture threads still had is handed over by now.
            for (int device : devices) hcyCloseAudioDevice(device);
            EXPECT_GT(Of(n).samples, 0);
            EXPECT_EQ(Of(n).signalsWhileOff, 0);
            EXPECT_EQ(hcyDestroyComRadio(radio), 1);
        }
    }
}

}  // namespace
