#pragma once
// The sending half of a radio: who keys it, the encoder with its lock, the
// transmit settings and the PDUs that leave. Owned by CRadioModel, which
// holds its mutex around every call except the coding of a block, which
// runs on the capture thread under the encoder's lock alone.
//
//   SetPTT --> Key: keyed / handed over / released; the radio's Transmitter
//              PDU announced under the encoder's lock
//   TransmitAudio --> plan (radio mutex) --> Encode (encoder lock):
//              private copy, shift/zero/gain, level, hop noise, encoder,
//              Signal PDUs of <= 4080 samples --> Send
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "net/net_mgr.h"
#include "net/pdu.h"
#include "radio/net_port.h"

namespace hcy {
struct CodecSet;
enum class CodecKind : std::uint8_t;
}  // namespace hcy

// Most samples one Signal PDU carries: 4080 PCM samples make 8160 data
// bytes, a PDU of exactly 8192 bytes (the largest DIS PDU), and fit the
// 16-bit length, bit-count and sample-count fields.
inline constexpr std::uint32_t kMaxSamplesPerSignalPdu = 4080;

namespace hcy::radio {

class Transmitter {
public:
    // What coding a block needs of the radio, taken under its mutex.
    struct SignalPlan {
        net::SignalPdu header{};  // every field but timestamp, length and sizes
        CodecKind codec{};
        std::uint32_t shift = 0, zero = 0;
        float gain = 1.0f;
        bool hop = false;
        std::uint32_t hopThreshold = 0, hopBytes = 0, hopShift = 0;
        std::uint32_t delayMs = 0;
        net::PduSendRequest request;
    };

    // The transmit settings (radio mutex held unless atomic).
    struct Settings {
        double power = 19.68;               // as sent [dBm]
        std::uint32_t shift = 0, zero = 0;  // RD_RADIO_FLAGS' transmit shift and zero
        float gain = 1.0f;
        std::uint32_t hopNoiseThreshold = 8000, hopNoiseBytes = 32, hopNoiseShift = 9;
        std::uint32_t delayMs = 0;             // the transmit delay
        std::atomic<std::uint32_t> filter{0};  // RD_XMIT_FILTER
        // Non-zero: the only source word whose audio is sent (a crypto
        // preamble playing); 0: every keying source's.
        std::uint32_t promptSource = 0;
    };

    // What a call of Key changed.
    enum class Keying : std::uint8_t { Unchanged, Keyed, HandedOver, Released };

    // `owner`: whose PDUs wait in the delay queue; `codecs`: the radio's,
    // whose encoders this half alone uses; `net`: the radio's port.
    Transmitter(const void* owner, CodecSet& codecs, std::shared_ptr<NetPort> net)
        : m_owner(owner), m_codecs(codecs), m_net(std::move(net)) {}
    Transmitter(const Transmitter&) = delete;
    Transmitter& operator=(const Transmitter&) = delete;

    Settings settings;

    // ---- Keying (radio mutex held; IsKeyed from anywhere).
    bool IsKeyed() const { return m_bKeyed.load(); }
    // The source word that keyed the radio, kept until it lets go.
    std::uint32_t Source() const { return m_nSource; }
    // The push-to-talk word of the keying (0 while not keyed).
    std::uint32_t PttWord() const { return m_nPtt; }
    // `source` keyed the radio, or waits to speak while another holds it.
    bool HoldsKey(std::uint32_t source) const;
    // `source` presses (on) or lets go; `mayKey`: the radio is on and not
    // inhibited. A change of who speaks is announced by `announce` (the
    // radio's Transmitter PDU) under the encoder's lock: a block being
    // coded leaves before it, none coded before a new keying after it.
    Keying Key(int on, std::uint32_t source, bool mayKey, const std::function<void()>& announce);
    // The sources waiting for the key are forgotten: the holder's release
    // takes the radio off the air.
    void ForgetWaiting() { m_waitingSources.clear(); }

    // ---- Coding (capture thread): the block goes out as Signal PDUs
    // unless the radio was released meanwhile.
    void Encode(const SignalPlan& plan, const std::int16_t* samples, std::uint32_t count,
                std::uint32_t sampleRate);
    // The encoder's lock: the CVSD parameters change under it.
    std::mutex& EncoderLock() { return m_encoderMutex; }
    // Level of the last block sent (0 when refused) [0..1].
    double Level() const { return m_fLevel.load(); }
    void SetLevel(double level) { m_fLevel = level; }

    // ---- Sending through the radio's port: at once, or through the delay
    // queue when `delayable` and a delay is set; false when the network
    // manager is not ready.
    bool Send(OutgoingPdu&& pdu, bool delayable);
    // The owner's delayed PDUs are dropped.
    void CancelDelayed();
    std::uint32_t XmitPduCount() const { return m_nXmitPduCount.load(); }
    std::uint32_t SignalPduCount() const { return m_nSignalPduCount.load(); }
    void CountXmitPdu() { ++m_nXmitPduCount; }

private:
    void SendSignalPdus(const SignalPlan& plan, const std::int16_t* samples,
                        std::uint32_t sampleCount, std::uint32_t sampleRate);

    const void* const m_owner;
    CodecSet& m_codecs;
    const std::shared_ptr<NetPort> m_net;

    std::atomic<bool> m_bKeyed{false};  // keyed, whatever the source word
    std::uint32_t m_nSource = 0;        // source word that keyed the radio
    std::uint32_t m_nPtt = 0;
    // Sources that keyed the radio while another held it, in order: the
    // key passes to the first of them when the holder lets go.
    std::vector<std::uint32_t> m_waitingSources;

    // The encoder state and the transmit scratch block.
    std::mutex m_encoderMutex;
    std::vector<std::int16_t> m_scratch;
    std::atomic<double> m_fLevel{0.0};

    std::atomic<std::uint32_t> m_nXmitPduCount{0};
    std::atomic<std::uint32_t> m_nSignalPduCount{0};
};

}  // namespace hcy::radio
