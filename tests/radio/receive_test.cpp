// The receiving half: records, the pipeline's outcome on the receive paths,
// the time-out sweep, Signal decoding per record, host notices, setters.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <thread>

#include "codecs/codec.h"
#include "radio_fixture.h"
#include "support/app_access.h"
#include "support/library_fixture.h"

namespace {

using hcytest::Deliver;
using hcytest::MakeSignalPdu;
using hcytest::MakeTransmitterPdu;
using hcytest::TransmitterSpec;

class Receive : public hcytest::RadioTest {};

// A record survives a sweep only if it was heard since the previous sweep. The first sweep keeps
// both a and b, the second drops b because only a was heard in between, and the third drops a.
TEST_F(Receive, RecordsAreMadeRefreshedAndTimedOut) {
    TransmitterSpec a, b;
    a.id = {12, 3, 4, 5};
    b.id = {1, 23, 4, 5};  // same digits: must stay two transmitters
    Hear(a);
    Hear(b);
    EXPECT_EQ(radio->GetReceiveCount(), 2u);
    EXPECT_EQ(Path().gains.size(), 2u);  // both heard: paths started

    radio->SweepReceiveTimeouts();  // heard since the last sweep: kept
    EXPECT_EQ(radio->GetReceiveCount(), 2u);
    Hear(a);  // only a refreshes
    radio->SweepReceiveTimeouts();
    EXPECT_EQ(radio->GetReceiveCount(), 1u);
    // Dropping b tells the path to forget it, exactly once.
    EXPECT_EQ(Path().forgotten.size(), 1u);
    radio->SweepReceiveTimeouts();  // a silent for a whole period
    EXPECT_EQ(radio->GetReceiveCount(), 0u);

    // Adjacent silent records go in one sweep.
    for (std::uint16_t n = 1; n <= 3; ++n) Hear({.id = {10, 20, 30, n}});
    radio->SweepReceiveTimeouts();
    Hear({.id = {10, 20, 30, 3}});
    radio->SweepReceiveTimeouts();
    EXPECT_EQ(radio->GetReceiveCount(), 1u);
}

// Through the library: the update tick sweeps every 36 ticks (9 s).
TEST_F(RunningLibraryTest, RadioSweepsRunOnTheUpdateTick) {
    // The recording port replaces the app's port, and PortBack puts nullptr back when the scope
    // ends, even when an ASSERT returns early.
    CHalcyraAppTestAccess::UsePort(std::make_shared<hcytest::RecordingPort>());
    struct PortBack {
        ~PortBack() { CHalcyraAppTestAccess::UsePort(nullptr); }
    } portBack;
    const int handle = hcyCreateComRadio(0, 1, 2, 3, 4);
    auto made = theApp.FindRadio(handle);
    ASSERT_TRUE(made);
    ASSERT_EQ(hcySetRadioFrequency(handle, 30e6, 30e6), 1);
    Ticks(1);  // tick 0 sweeps
    Deliver(*made, MakeTransmitterPdu(TransmitterSpec{}));
    Ticks(36);  // the next sweep finds it heard since tick 0 and keeps it
    EXPECT_EQ(made->GetReceiveCount(), 1u);
    // Ticks 37 to 71 hold no sweep. The sweep at tick 72 finds the record silent since tick 36 and
    // drops it.
    Ticks(35);
    EXPECT_EQ(made->GetReceiveCount(), 1u);
    Ticks(1);  // silent for a whole period
    EXPECT_EQ(made->GetReceiveCount(), 0u);
}

TEST_F(Receive, ExercisesEarlySignalsAndOwnEntity) {
    // The radio does not yet accept exercise 2, so its record is made but not evaluated until 2 is
    // added as an extra exercise.
    TransmitterSpec s{.exercise = 2};
    Deliver(*radio, MakeSignalPdu(s.id, 4, std::vector<std::uint8_t>(64), 32, 16000, 2));
    EXPECT_EQ(radio->GetReceiveCount(), 0u);  // a Signal PDU never makes a record
    Hear(s);
    EXPECT_EQ(radio->GetReceiveCount(), 1u);
    EXPECT_TRUE(Path().gains.empty());  // made, but not evaluated
    std::uint32_t extra[] = {2, 2, 0};  // count, then ids (0 is dropped)
    // After data id 242 takes the list, the next Transmitter PDU evaluates the record and starts
    // the path.
    radio->SetRadioData(242, extra);
    Hear(s);
    EXPECT_EQ(Path().gains.size(), 1u);

    // The radio's own entity only tells the host.
    Activity();
    // Id 1,2,3,4 is the radio's own from SetUp. Transmitting (state 2) and then state 1 post
    // notices with wParam 7, the user id from SetUp, and lParam 1 then 0.
    TransmitterSpec own{.id = {1, 2, 3, 4}};
    Hear(own);
    own.state = 1;
    Hear(own);
    using Notice = std::pair<plat::WPARAM, plat::LPARAM>;
    EXPECT_EQ(Activity(), (std::vector<Notice>{{7, 1}, {7, 0}}));
    // The own entity never reaches the path, so the gain count is unchanged.
    EXPECT_EQ(Path().gains.size(), 1u);
}

TEST_F(Receive, RetuningHearsOnlyTheExercisesTheRadioAccepts) {
    hcy::Library().m_nEnablePDUs = 1;  // Receiver PDUs name what is heard
    TransmitterSpec foreign{.id = {10, 20, 30, 1}, .exercise = 2}, own{.id = {10, 20, 30, 2}};
    Hear(foreign);
    Hear(own);
    // RD_AUDIBLE_COUNT reports how many records are audible.
    auto audible = [&] {
        std::uint32_t count = 0;
        radio->GetRadioData(RD_AUDIBLE_COUNT, &count);
        return count;
    };
    // True if any Receiver PDU posted since the last Clear names the foreign transmitter.
    auto foreignNamed = [&] {
        for (auto& bytes : Pdus(hcy::net::PDU_TYPE_RECEIVER))
            if (As<hcy::net::ReceiverPdu>(bytes).transmitterRadioId == foreign.id) return true;
        return false;
    };
    ASSERT_EQ(audible(), 1u);
    Clear();
    // Each of these changes re-evaluates the records, and the foreign exercise-2 record must stay
    // unheard through all of them.
    radio->SetFrequency(31e6, 31e6);
    radio->SetFrequency(30e6, 30e6);
    radio->SetNet(0);
    radio->SetSquelchLevel(0.1f);
    EXPECT_EQ(audible(), 1u);
    EXPECT_FALSE(foreignNamed());
    // Every path start, both before and during the retunes, was for the own-exercise record.
    for (const CReceive* r : Path().gains) EXPECT_EQ(r->id, own.id);
    // Accepted as an extra exercise, the same record is heard at the next retune.
    std::uint32_t extra[] = {1, 2};
    radio->SetRadioData(242, extra);
    radio->SetNet(0);
    // With exercise 2 now accepted, the re-evaluation in SetNet makes both records audible.
    EXPECT_EQ(audible(), 2u);
}

TEST_F(Receive, EndOfTransmissionPlaysTheTailAndTellsTheDevices) {
    TransmitterSpec s;
    Hear(s);
    Speak(s.id);
    ASSERT_EQ(Path().writes.size(), 1u);
    s.state = 1;
    Hear(s);
    ASSERT_FALSE(Path().stops.empty());
    EXPECT_TRUE(Path().stops.back().second);  // input source 2 < 128: tail
    // The attached device is told once of the heard transmission's end.
    EXPECT_EQ(device->receiveEnds, 1);
    // A talker on another frequency is not heard: its end ended the heard
    // transmission's transcription too.
    TransmitterSpec unheard{.id = {10, 20, 30, 9}, .frequency = 40e6};
    Hear(unheard);
    Speak(unheard.id);
    unheard.state = 1;
    Hear(unheard);
    EXPECT_EQ(device->receiveEnds, 1);
    // Source 128 and above: no tail.
    s.state = 2;
    s.inputSource = 200;
    Hear(s);
    Speak(s.id);
    s.state = 1;
    Hear(s);
    EXPECT_FALSE(Path().stops.back().second);
}

TEST_F(Receive, CaptureRuleAndRetuning) {
    // The radio sits at x 6378137, y 0, so near is 1000 m away and far is 1500 m; far's weaker
    // signal loses to near's.
    TransmitterSpec near{.id = {10, 20, 30, 1}, .y = 1000.0},
        far{.id = {10, 20, 30, 2}, .y = 1500.0};
    Hear(near);
    Hear(far);
    Speak(far.id);  // weaker: not heard
    EXPECT_TRUE(Path().writes.empty());
    Speak(near.id);
    EXPECT_EQ(Path().writes.size(), 1u);
    // Without positions the rule does not apply.
    radio->SetDoPropLossModel(0);
    Hear(far);
    Speak(far.id);
    EXPECT_EQ(Path().writes.size(), 2u);

    // Retuning onto a transmitter evaluates its record afresh.
    TransmitterSpec other{.id = {10, 20, 30, 3}, .frequency = 40e6};
    Hear(other);
    Speak(other.id);
    EXPECT_EQ(Path().writes.size(), 2u);
    radio->SetFrequency(40e6, 40e6);
    Speak(other.id);
    EXPECT_EQ(Path().writes.size(), 3u);
}

// The reference decodes the same blocks with separate refA and refB states, and tone A moves 10 Hz
// per block. Matching both streams therefore shows that each record keeps its own decoder state
// across blocks.
TEST_F(Receive, TwoTransmittersEachDecodedWithTheirOwnState) {
    const TransmitterSpec adpcm{.id = {10, 20, 30, 1}}, cvsd{.id = {10, 20, 30, 2}};
    radio->SetDoPropLossModel(0);  // both audible: no capture
    Hear(adpcm);
    Hear(cvsd);
    hcy::CodecSet senderA, senderB, reference;
    hcy::CodecStreamState refA, refB;
    std::vector<std::int16_t> expectA, expectB;
    for (int block = 0; block < 4; ++block) {
        std::vector<std::int16_t> a(512), b(512), outA(512), outB(512);
        for (std::size_t i = 0; i < 512; ++i) {
            a[i] = static_cast<std::int16_t>(8000 *
                                             std::sin(2 * M_PI * (440 + block * 10) * i / 16000.0));
            b[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 1200 * i / 16000.0));
        }
        // 256 bytes for 512 samples is 4 bits a sample; 64 bytes is one bit a sample.
        std::vector<std::uint8_t> codedA(256), codedB(64);
        senderA.Encode(hcy::CodecKind::Adpcm, a, codedA);
        senderB.Encode(hcy::CodecKind::Cvsd, b, codedB);
        Deliver(*radio, MakeSignalPdu(adpcm.id, 3, codedA, 512));
        Deliver(*radio, MakeSignalPdu(cvsd.id, 2, codedB, 512));
        reference.Decode(hcy::CodecKind::Adpcm, refA, codedA, outA);
        reference.Decode(hcy::CodecKind::Cvsd, refB, codedB, outB);
        expectA.insert(expectA.end(), outA.begin(), outA.end());
        expectB.insert(expectB.end(), outB.begin(), outB.end());
    }
    std::vector<std::int16_t> gotA, gotB;
    for (auto& w : Path().writes) {
        // A's PDU arrives first in every block, so the first write's record is A's and every other
        // write is B's.
        auto& got = w.record == Path().writes.at(0).record ? gotA : gotB;
        got.insert(got.end(), w.samples.begin(), w.samples.end());
    }
    EXPECT_EQ(gotA, expectA);
    EXPECT_EQ(gotB, expectB);
}

TEST_F(Receive, DataLengthBeyondTheDatagramDecodesOnlyWhatArrived) {
    TransmitterSpec s;
    Hear(s);
    // 100 payload bytes of 0x11 make 50 samples of 0x1111, while sampleCount asks for 1024.
    auto pdu = MakeSignalPdu(s.id, 4, std::vector<std::uint8_t>(100, 0x11), 1024);
    const std::uint16_t claimed = 16384;  // [bits]: 2048 bytes
    // The length field is patched in place to claim 2048 bytes, more than the datagram carries.
    std::memcpy(pdu.data() + offsetof(hcy::net::SignalPdu, dataLengthBits), &claimed, 2);
    Deliver(*radio, pdu);
    ASSERT_EQ(Path().writes.size(), 1u);
    const auto& samples = Path().writes[0].samples;
    ASSERT_EQ(samples.size(), 1024u);
    EXPECT_EQ(samples[49], 0x1111);
    // Samples 0 to 49 come from the 100 bytes; the other 974 are zero.
    EXPECT_EQ(std::count(samples.begin() + 50, samples.end(), 0), 1024 - 50);
    // No samples: nothing to write.
    Deliver(*radio, MakeSignalPdu(s.id, 4, std::vector<std::uint8_t>(100), 0));
    EXPECT_EQ(Path().writes.size(), 1u);
}

TEST_F(Receive, StoppedPathsAreFoundAgainAndAClosedDevicesPathsGo) {
    // A thousand stop-and-attach cycles reuse the one stopped path instead of making new ones.
    for (int i = 0; i < 1000; ++i) {
        radio->StopRecvPath(device.get(), 0);
        radio->AttachRecvPath(device.get(), 0);
    }
    EXPECT_EQ(paths_.size(), 1u);
    EXPECT_EQ(Path(0).device, device.get());

    // Channel 0 stops every path of the radio on the device.
    radio->AttachRecvPath(device.get(), 8);
    ASSERT_EQ(radio->GetRecvPathCount(), 2u);
    radio->StopRecvPath(device.get(), 0);
    // 1000 StopAll calls come from the loop, plus one from the channel 0 stop just above.
    EXPECT_EQ(Path(0).stopAlls, 1001);
    EXPECT_EQ(Path(1).stopAlls, 1);
    // Any stopped path serves another device.
    hcytest::StandInDevice other;
    // The other device takes one of the two stopped paths and the first device's channel 8 takes
    // the other, so no new path is made.
    radio->AttachRecvPath(&other, 9);
    radio->AttachRecvPath(device.get(), 8);
    EXPECT_EQ(paths_.size(), 2u);
    // Which path went to the other device is the radio's choice; kept is the index of the path
    // that did not.
    const std::size_t kept = Path(0).device == &other ? 1 : 0;
    radio->DetachDevice(&other);  // deletes the other path
    EXPECT_EQ(radio->GetRecvPathCount(), 1u);
    EXPECT_EQ(Path(kept).device, device.get());
    EXPECT_EQ(Path(kept).detachAlls, 0);
}

TEST_F(Receive, DataDevicesGetTheAudioThemselves) {
    // The data device gets a path of its own, Path(1), beside the sound device's Path(0).
    auto data = std::make_shared<hcytest::StandInDevice>(CDevice::Kind::Data);
    data->SetHandle(9);
    radio->AttachRecvPath(data.get(), 0);
    TransmitterSpec s;
    Hear(s);
    Speak(s.id);
    EXPECT_EQ(data->receivedBlocks, 1);
    EXPECT_EQ(data->receivedBytes, 64);
    EXPECT_EQ(Path(0).writes.size(), 1u);  // the sound path as well
    EXPECT_TRUE(Path(1).writes.empty());
    radio->DetachDevice(data.get());
    Speak(s.id);
    // After detaching, the data device receives nothing more.
    EXPECT_EQ(data->receivedBlocks, 1);
}

TEST_F(Receive, SingleSidebandShiftFollowsTheOscillator) {
    radio->SetModulation(1, 6);
    radio->SetDoPropLossModel(0);
    // The transmitter sits 800 Hz above the tuned 30 MHz. The constant input comes out as the four
    // changing values below, so the shift is applied rather than the input passed through.
    TransmitterSpec s{.frequency = 30e6 + 800.0, .bandwidth = 4000.0f};
    Hear(s);
    Deliver(*radio, MakeSignalPdu(s.id, 4, {0x10, 0x27, 0x10, 0x27, 0x10, 0x27, 0x10, 0x27},
                                  4));  // 10000 x 4
    ASSERT_EQ(Path().writes.size(), 1u);
    EXPECT_EQ(Path().writes[0].samples, (std::vector<std::int16_t>{3141, 5973, 8215, 9646}));
}

TEST_F(Receive, HlaObjectsAreHeardByTheirNameUntilRemoved) {
    radio->SetNetworkMode(NET_HLA);
    Clear();
    const HlaTransmitterRecord v = hcytest::AudibleHlaTransmitter();
    const std::string name = v.instanceName;
    radio->OnHlaTransmitterUpdate(5, &v, 0);  // discovered: asks for everything
    auto notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].message, hcy::WM_NETMGR_HLA_REQUEST_UPDATE);
    EXPECT_EQ(notices[0].wParam, 5u);
    EXPECT_EQ(notices[0].lParam, static_cast<plat::LPARAM>(HLA_ATTR_ALL));
    // An update carrying every attribute makes the record audible and starts the path.
    radio->OnHlaTransmitterUpdate(5, &v, HLA_ATTR_ALL);
    EXPECT_EQ(Path().gains.size(), 1u);  // audible: the path started

    // The data length claims 100 bytes; 64 arrived: only those are decoded.
    const HlaSignalRecord signal{4, 16000, 800, 40};
    const std::vector<std::uint8_t> pcm(64, 0x11);
    const std::string other = "someone";
    // A signal under another instance name is not matched to this record.
    radio->OnHlaSignal(&signal, pcm.data(), 64, &other, {});
    EXPECT_TRUE(Path().writes.empty());
    radio->OnHlaSignal(&signal, pcm.data(), 64, &name, {});
    ASSERT_EQ(Path().writes.size(), 1u);
    const auto& samples = Path().writes[0].samples;
    // 40 samples were claimed; the 64 bytes fill samples 0 to 31 with 0x1111, and the rest are
    // zero.
    ASSERT_EQ(samples.size(), 40u);
    EXPECT_EQ(samples[31], 0x1111);
    EXPECT_EQ(samples[32], 0);

    // Removing handle 5 forgets the record, and its name no longer matches later signals.
    radio->RemoveHlaRecord(5);
    EXPECT_EQ(Path().forgotten.size(), 1u);
    radio->OnHlaSignal(&signal, pcm.data(), 64, &name, {});
    EXPECT_EQ(Path().writes.size(), 1u);
}

TEST_F(Receive, RefusedSettersKeepTheirValues) {
    const std::string volume = "HCY ERROR: Master volume must be between 0.0 and 1.0.";
    for (float v : {1.01f, std::nanf("")}) {
        // Clearing before each call shows that each refusal sets the message itself.
        theApp.ClearError();
        EXPECT_EQ(radio->SetMasterVolume(v), 0);
        EXPECT_EQ(theApp.LastError(), volume);
    }
    // 0.0, the lower bound, is accepted.
    EXPECT_EQ(radio->SetMasterVolume(0.0f), 1);
    EXPECT_EQ(radio->GetMasterVolume(), 0.0);
    EXPECT_EQ(radio->SetEncoding(5), 0);
    EXPECT_EQ(theApp.LastError(), "HCY ERROR: Invalid encoding scheme");
    // In entity-attach mode both position setters refuse, and the antenna keeps the x set in
    // SetUp.
    radio->SetEntityAttach(1);
    EXPECT_EQ(radio->SetXYZPosition(1, 2, 3), 0);
    EXPECT_EQ(theApp.LastError(), "HCY ERROR: Cannot call SetXYZPosition in Entity-Attach mode");
    EXPECT_EQ(radio->SetWorldPosition(1, 2, 3), 0);
    EXPECT_EQ(theApp.LastError(), "HCY ERROR: Cannot call SetWorldPosition in Entity-Attach mode");
    EXPECT_EQ(radio->GetAntennaX(), 6378137.0);

    // Non-finite values are refused.
    EXPECT_EQ(radio->SetFrequency(std::numeric_limits<double>::infinity(), 1.0), 0);
    // The refused call leaves the receive frequency at SetUp's 30 MHz.
    EXPECT_EQ(radio->GetRxFrequency(), 30e6);
    EXPECT_EQ(radio->SetNoiseLevel(std::nan("")), 0);
    EXPECT_EQ(radio->SetSquelchLevel(std::nanf("")), 0);
    float nan = std::nanf("");
    EXPECT_EQ(radio->SetRadioData(224, &nan), 0);
    EXPECT_EQ(radio->SetRadioData(999, &nan), 0);  // unknown id: 0
}

TEST_F(Receive, RadioDataQueries) {
    float dbm = -80.0f;  // 1e-11 W
    radio->SetRadioData(225, &dbm);
    // With the loss, tuner, squelch and round-earth models off, all three transmitters get the
    // same signal, so their order falls back to arrival.
    radio->SetDoPropLossModel(0);
    radio->SetDoTunerModel(0);
    radio->SetDoSquelchModel(0);
    radio->SetDoRoundEarthModel(0);
    for (std::uint16_t n = 1; n <= 3; ++n) Hear({.id = {10, 20, 30, n}});
    std::uint16_t ids[4] = {0};  // in: index; out: the transmitter there
    EXPECT_EQ(radio->GetRadioData(106, ids), 0);
    EXPECT_EQ(ids[3], 1);  // equal signals keep arrival order
    ids[0] = 2;
    EXPECT_EQ(radio->GetRadioData(106, ids), 0);
    EXPECT_EQ(ids[3], 3);
    ids[0] = 3;
    EXPECT_EQ(radio->GetRadioData(106, ids), 1);  // past the end
    // Past the end, every field is zeroed.
    EXPECT_EQ(ids[0] + ids[1] + ids[2] + ids[3], 0);
    // Squelch level 1.0 hears nothing even at signal 1.0.
    radio->SetSquelchLevel(1.0f);
    std::uint32_t count = 9;
    radio->GetRadioData(226, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(radio->GetRadioData(227, ids), 0);
}

// Reception, sweeps, retuning and transmission on four threads at once: the
// radio's lock keeps records alive while they are used (run under TSan).
TEST_F(Receive, ThreadsShareTheRadioSafely) {
    radio->SetDoPropLossModel(0);
    std::atomic<bool> stop{false};
    // The worker cycles through 8 ids, so at most 8 records can exist at the end; the other
    // threads loop until it sets stop.
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            const TransmitterSpec s{.id = {10, 20, 30, static_cast<std::uint16_t>(1 + i % 8)}};
            Hear(s);
            Deliver(*radio, MakeSignalPdu(s.id, 3, std::vector<std::uint8_t>(64, 0x5A), 128));
        }
        stop = true;
    });
    std::thread tick([&] {
        while (!stop) {
            radio->SweepReceiveTimeouts();
            radio->UpdateRecvPaths();
            radio->GetMaxRecvValue();
        }
    });
    std::thread host([&] {
        for (int i = 0; !stop; ++i) {
            radio->SetSquelchLevel(i % 2 ? 0.1f : 0.3f);
            radio->SetMasterVolume(0.5f);
            radio->SetFrequency(30e6 + (i % 3), 30e6);
            std::uint32_t count = 0;
            radio->GetRadioData(226, &count);
        }
    });
    std::thread capture([&] {
        const std::vector<std::int16_t> block(512, 1000);
        while (!stop) {
            radio->SetPTT(1, 10);
            // The 1024 bytes are the block's 512 samples.
            radio->TransmitAudio(block.data(), 1024, 16000, 10);
            radio->SetPTT(0, 10);
        }
    });
    for (std::thread* t : {&worker, &tick, &host, &capture}) t->join();
    EXPECT_LE(radio->GetReceiveCount(), 8u);
}

}  // namespace
