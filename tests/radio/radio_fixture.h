#pragma once
// Radios under test without sockets: what they post to the network manager
// is captured through a port of the fixture's own, receive paths are stand-ins made
// through the path factory, host notices go to a message window, and time is
// the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/recv_path.h"
#include "base/messages.h"
#include "core/app.h"
#include "hcyplat/clock.h"
#include "hcyplat/window.h"
#include "net/pdu.h"
#include "radio/generic_radio.h"
#include "radio/receive.h"
#include "support/recording_port.h"
#include "support/stand_ins.h"

namespace hcytest {

using hcy::net::PduHeader;

// A receive path that records what the radio asks of it.
class StandInPath : public NullRecvPath {
public:
    // One WriteAudio call: the record it was for, a copy of its samples, and the sample rate.
    struct Write {
        const CReceive* record;
        std::vector<std::int16_t> samples;
        std::uint32_t rate;
    };
    explicit StandInPath(Kind kind) : NullRecvPath(kind) {}

    // Each flag holds the last value the radio passed to the matching noise call; all start false.
    bool noiseMuted = false, squelchNoise = false, backgroundNoise = false;
    std::vector<const CReceive*> gains, forgotten;        // UpdateSourceGain, ForgetSource
    std::vector<std::pair<const CReceive*, bool>> stops;  // StopSource (record, tail)
    std::vector<Write> writes;
    // Call counts of StopIdleOutputBuffers, StopAll and DetachAll, so tests can check how often
    // each happened.
    int idleStops = 0, stopAlls = 0, detachAlls = 0;

    void PlaySquelchNoise(bool on) override { squelchNoise = on; }
    void PlayBackgroundNoise(bool on) override { backgroundNoise = on; }
    void MuteNoise(bool mute) override { noiseMuted = mute; }
    bool UpdateSourceGain(const CReceive* r) override {
        gains.push_back(r);
        return true;
    }
    void StopSource(const CReceive* r, bool tail) override { stops.emplace_back(r, tail); }
    void ForgetSource(const CReceive* r) override { forgotten.push_back(r); }
    void WriteAudio(const CReceive* r, const std::int16_t* s, std::uint32_t bytes,
                    std::uint32_t rate) override {
        // The byte count is halved into 16-bit samples, so 64 bytes give 32 samples; an odd final
        // byte is dropped.
        writes.push_back({r, std::vector<std::int16_t>(s, s + bytes / 2), rate});
    }
    void StopIdleOutputBuffers() override { ++idleStops; }
    void StopAll() override {
        ++stopAlls;
        NullRecvPath::StopAll();
    }
    void DetachAll() override {
        ++detachAlls;
        NullRecvPath::DetachAll();
    }
};

// A generic radio whose settings tests may set directly.
class TestRadio : public CGenericRadioModel {
public:
    using CGenericRadioModel::CGenericRadioModel;
    using CGenericRadioModel::Params;
    int Keyed() const { return IsKeyed() ? 1 : 0; }
};

// A Transmitter PDU in host order, as a datagram of `extra` parameter bytes.
struct TransmitterSpec {
    // The defaults describe a transmitter the SetUp radio hears: 30 MHz matches its tuning, and
    // with x equal to the radio's x and y at 1000 the antennas are 1000 m apart.
    hcy::net::RadioId id{{10, 20, 30}, 1};
    std::uint8_t state = 2;
    std::uint8_t exercise = 1;
    std::uint8_t inputSource = 2;
    double frequency = 30e6;
    float bandwidth = 100.0f;
    float power = 19.68f;
    double x = 6378137.0, y = 1000.0, z = 0.0;
    std::uint16_t net = 0;
    // These bytes are appended after the fixed part, and their count goes into
    // modulationParameterLength.
    std::vector<std::uint8_t> parameters = {};
};

inline std::vector<std::byte> MakeTransmitterPdu(const TransmitterSpec& s) {
    hcy::net::TransmitterPdu pdu{};
    // The header's length field is 104 plus the parameter count, so 3 parameter bytes give 107.
    pdu.header = {6, s.exercise, hcy::net::PDU_TYPE_TRANSMITTER,
                  4, 0,          static_cast<std::uint16_t>(104 + s.parameters.size()),
                  0};
    pdu.radioId = s.id;
    pdu.transmitState = s.state;
    pdu.inputSource = s.inputSource;
    pdu.netNumber = s.net;
    pdu.antennaLocation = {s.x, s.y, s.z};
    // The frequency is cast to whole hertz before setFrequency, so any fraction of a hertz is
    // lost.
    pdu.setFrequency(static_cast<std::uint64_t>(s.frequency));
    pdu.bandwidth = s.bandwidth;
    pdu.power = s.power;
    pdu.modulationParameterLength = static_cast<std::uint8_t>(s.parameters.size());
    // The struct is copied byte for byte with no reordering, which is why the result stays in host
    // order.
    std::vector<std::byte> bytes(sizeof pdu);
    std::memcpy(bytes.data(), &pdu, sizeof pdu);
    for (std::uint8_t p : s.parameters) bytes.push_back(std::byte{p});
    return bytes;
}

// The same transmitter as the federation reflects it: the default
// TransmitterSpec's id, tuning, power and position, transmitting.
inline HlaTransmitterRecord AudibleHlaTransmitter() {
    HlaTransmitterRecord v;
    v.instanceName = "hcyRadio.10-20-30-1";
    v.site = 10, v.application = 20, v.entity = 30, v.radioIndex = 1;
    v.frequencyLow = 30000000;
    v.bandwidth = 100.0f;
    v.power = 19.68f;
    v.worldX = 6378137.0, v.worldY = 1000.0;
    // The value 2 matches TransmitterSpec's default state of 2, the transmitting value.
    v.operationalStatus = 2;
    return v;
}

// Builds a Signal PDU whose payload starts at byte 32. dataLengthBits comes from the payload size,
// so 64 bytes give 512 bits, while sampleCount is a separate argument, so tests can claim more
// samples or bits than arrive.
inline std::vector<std::byte> MakeSignalPdu(const hcy::net::RadioId& id, std::uint16_t encoding,
                                            const std::vector<std::uint8_t>& data,
                                            std::uint16_t sampleCount, std::uint32_t rate = 16000,
                                            std::uint8_t exercise = 1) {
    hcy::net::SignalPdu pdu{};
    pdu.header = {6, exercise, hcy::net::PDU_TYPE_SIGNAL,
                  4, 0,        static_cast<std::uint16_t>(32 + data.size()),
                  0};
    pdu.radioId = id;
    pdu.encodingScheme = encoding;
    pdu.sampleRate = rate;
    pdu.dataLengthBits = static_cast<std::uint16_t>(data.size() * 8);
    pdu.sampleCount = sampleCount;
    std::vector<std::byte> bytes(32 + data.size());
    std::memcpy(bytes.data(), &pdu, sizeof pdu);
    // An empty payload leaves only the 32-byte fixed part.
    if (!data.empty()) std::memcpy(bytes.data() + 32, data.data(), data.size());
    return bytes;
}

// A Signal PDU in `round`; by default one of its own, decoded for this radio.
inline void Deliver(CRadioModel& radio, const std::vector<std::byte>& bytes,
                    const hcy::net::SignalRound& round = {}) {
    // Byte 2 holds the PDU type, as Pdus also reads it. A Transmitter type goes to
    // OnTransmitterPdu, and every other type is handed on as a Signal PDU with the datagram's full
    // length.
    const auto type = static_cast<std::uint8_t>(bytes[2]);
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (type == hcy::net::PDU_TYPE_TRANSMITTER)
        radio.OnTransmitterPdu(reinterpret_cast<const hcy::net::TransmitterPdu*>(bytes.data()),
                               length);
    else
        radio.OnSignalPdu(reinterpret_cast<const hcy::net::SignalPdu*>(bytes.data()), length,
                          round);
}

class RadioTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::UseManualClock();
        // The callback takes mutex_ because messages may be posted from threads other than the
        // test's, and every reader takes the same lock.
        port_ = std::make_shared<RecordingPort>([this](NetMgrMessage&& m) {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(std::move(m));
        });
        // The previous maker is returned and kept in realPaths_ so TearDown can put it back.
        realPaths_ = SetRecvPathMakerForTest([this](CRecvPath::Kind kind) {
            auto path = std::make_unique<StandInPath>(kind);
            paths_.push_back(path.get());
            return path;
        });
        window_ = plat::CreateMessageWindow();
        // Settings are reset before the window handle is stored, so no earlier test's settings
        // carry over.
        hcy::Library().ResetSettings();
        hcy::Library().m_hMsgWnd = window_;
        theApp.ClearError();
        radio = std::make_shared<TestRadio>(Links(port_));
        radio->SetRadioId(1, 2, 3, 4);
        radio->SetUserId(7);
        radio->SetXYZPosition(6378137.0, 0.0, 0.0);
        radio->SetFrequency(30e6, 30e6);
        device = std::make_shared<StandInDevice>();
        device->SetHandle(5);
        radio->AttachRecvPath(device.get(), 0);
        // Messages posted by the setters above are dropped, so each test counts only its own.
        Clear();
    }

    void TearDown() override {
        radio.reset();
        SetRecvPathMakerForTest(
            std::move(realPaths_));  // for the tests that play through real paths
        hcy::Library().ResetSettings();
        plat::DestroyMessageWindow(window_);
        plat::UseRealClock();
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }

    // What was posted so far, oldest first: PDUs of one type (host order),
    // notices (everything but PDUs), or every outgoing PDU request.
    std::vector<std::vector<std::byte>> Pdus(std::uint8_t type) {
        std::vector<std::vector<std::byte>> out;
        // Only send requests count; the type is byte 2 of each PDU, and at() throws on a PDU
        // shorter than three bytes.
        for (auto& m : Outgoing())
            if (static_cast<std::uint8_t>(m.pdu.at(2)) == type) out.push_back(m.pdu);
        return out;
    }
    std::vector<NetMgrMessage> Notices() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<NetMgrMessage> out;
        std::copy_if(messages_.begin(), messages_.end(), std::back_inserter(out),
                     [](auto& m) { return m.message != hcy::WM_NETMGR_SEND_PDU; });
        return out;
    }
    std::vector<OutgoingPdu> Outgoing() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<OutgoingPdu> out;
        for (auto& m : messages_)
            if (m.message == hcy::WM_NETMGR_SEND_PDU && m.pdu) out.push_back(*m.pdu);
        return out;
    }

    // Copies the first sizeof(T) bytes into a T, so the bytes must be at least that long.
    template <class T>
    static T As(const std::vector<std::byte>& bytes) {
        T record;
        std::memcpy(&record, bytes.data(), sizeof record);
        return record;
    }

    // Host notices (lParam) posted to the message window so far.
    std::vector<std::pair<plat::WPARAM, plat::LPARAM>> Activity() {
        std::vector<std::pair<plat::WPARAM, plat::LPARAM>> out;
        plat::WindowMessage m;
        // Peeking removes messages from the window queue, so each call returns only the notices
        // posted since the previous call; tests call it once to discard older ones.
        while (plat::PeekWindowMessage(window_, m))
            if (m.message == WM_CLIENT_RADIO_ACTIVITY) out.emplace_back(m.wParam, m.lParam);
        return out;
    }

    // Paths are numbered in the order the maker made them, and at() throws if path i was never
    // made.
    StandInPath& Path(std::size_t i = 0) { return *paths_.at(i); }

    void Hear(const TransmitterSpec& s) { Deliver(*radio, MakeTransmitterPdu(s)); }
    // 32 samples of 16-bit PCM from `id`.
    void Speak(const hcy::net::RadioId& id) {
        // 64 zero bytes at encoding 4 are 32 two-byte samples.
        Deliver(*radio, MakeSignalPdu(id, 4, std::vector<std::uint8_t>(64), 32));
    }

    std::mutex mutex_;
    std::vector<NetMgrMessage> messages_;
    std::shared_ptr<RecordingPort> port_;
    // These pointers do not own their paths: each path's unique_ptr is returned to whatever called
    // the maker.
    std::vector<StandInPath*> paths_;
    RecvPathMaker realPaths_;
    plat::HWND window_ = 0;
    std::shared_ptr<TestRadio> radio;
    std::shared_ptr<StandInDevice> device;
};

}  // namespace hcytest
