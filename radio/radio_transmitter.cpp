// The sending half of a radio: keying, coding and sending.
#include "radio/radio_transmitter.h"

#include <algorithm>
#include <cstring>

#include "codecs/codec.h"
#include "codecs/level.h"
#include "hcyplat/crt.h"
#include "radio/radio_post.h"

namespace hcy::radio {

bool Transmitter::HoldsKey(std::uint32_t source) const {
    return IsKeyed() &&
           (source == m_nSource || std::find(m_waitingSources.begin(), m_waitingSources.end(),
                                             source) != m_waitingSources.end());
}

Transmitter::Keying Transmitter::Key(int on, std::uint32_t source, bool mayKey,
                                     const std::function<void()>& announce) {
    if (IsKeyed()) {
        const auto waiting = std::find(m_waitingSources.begin(), m_waitingSources.end(), source);
        if (on) {
            // Another source keeps its key until the holder lets go.
            if (source != m_nSource && waiting == m_waitingSources.end())
                m_waitingSources.push_back(source);
            return Keying::Unchanged;
        }
        if (waiting != m_waitingSources.end()) {
            m_waitingSources.erase(waiting);
            return Keying::Unchanged;
        }
        if (source != m_nSource) return Keying::Unchanged;  // only the keying source releases
        if (!m_waitingSources.empty()) {
            // The next source still holds its key: the radio stays on the
            // air and says who speaks now.
            std::lock_guard<std::mutex> xmit(m_encoderMutex);
            m_nSource = m_waitingSources.front();
            m_waitingSources.erase(m_waitingSources.begin());
            announce();
            return Keying::HandedOver;
        }
        {
            // Under the encoder's lock: a block being sent leaves before the
            // PDU that says "off", and none after it.
            std::lock_guard<std::mutex> xmit(m_encoderMutex);
            m_nPtt = 0;
            m_bKeyed = false;
            announce();
        }
        m_nSource = 0;
        m_nSignalPduCount = 0;
        return Keying::Released;
    }
    if (!on || !mayKey) return Keying::Unchanged;
    m_waitingSources.clear();
    m_nSource = source;
    m_nPtt = static_cast<std::uint32_t>(on);
    m_bKeyed = true;
    // A new transmission: the encoders start from the zero state, as
    // listeners do at its first block. Both under the encoder's lock, so
    // that every block coded afresh leaves after the PDU that says so, and
    // no block coded before leaves after it.
    std::lock_guard<std::mutex> xmit(m_encoderMutex);
    m_codecs.adpcm.ResetEncoder();
    m_codecs.cvsd.ResetEncoder();
    m_codecs.cecomCvsd.ResetEncoder();
    announce();
    return Keying::Keyed;
}

void Transmitter::Encode(const SignalPlan& plan, const std::int16_t* samples, std::uint32_t count,
                         std::uint32_t sampleRate) {
    std::lock_guard<std::mutex> xmit(m_encoderMutex);
    if (!IsKeyed()) return;  // released meanwhile: its "off" has gone out
    // The block belongs to the device and goes to other radios too: work on
    // a copy.
    m_scratch.assign(samples, samples + count);
    std::int16_t* block = m_scratch.data();
    if (plan.shift)
        for (std::uint32_t i = 0; i < count; ++i)
            block[i] = static_cast<std::int16_t>(block[i] >> 4);
    if (plan.zero) std::fill(block, block + count, std::int16_t{0});
    if (plan.gain > 1.0f) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const double v =
                std::clamp(block[i] * static_cast<double>(plan.gain), -32768.0, 32767.0);
            block[i] = static_cast<std::int16_t>(v);
        }
    }
    m_fLevel = sampleRate
                   ? hcy::ComputeRmsLevel(block, count * 2, static_cast<std::int32_t>(sampleRate)) /
                         hcy::kLevelMeterDivisor
                   : 0.0;
    if (plan.hop && static_cast<std::uint32_t>(plat::rand()) < plan.hopThreshold) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(block);
        const std::uint32_t n = std::min(plan.hopBytes, count * 2);
        for (std::uint32_t i = 0; i < n; ++i)
            bytes[i] = static_cast<std::uint8_t>((plat::rand() >> plan.hopShift) & 0xFF);
    }
    SendSignalPdus(plan, block, count, sampleRate);
}

// One Signal PDU per run of at most 4080 samples; sizes by the coder's
// ratio: data bytes = sample bytes / ratio, bits = bytes x 8, samples =
// bits / bits per sample.
void Transmitter::SendSignalPdus(const SignalPlan& plan, const std::int16_t* samples,
                                 std::uint32_t sampleCount, std::uint32_t sampleRate) {
    const std::uint32_t ratio = hcy::GetCompressionRatio(plan.codec);
    const std::uint32_t bitsPerSample = hcy::GetBitsPerSample(plan.codec);
    for (std::uint32_t first = 0; first < sampleCount; first += kMaxSamplesPerSignalPdu) {
        const std::uint32_t n = std::min(kMaxSamplesPerSignalPdu, sampleCount - first);
        const std::uint32_t dataBytes = n * 2 / ratio;
        if (dataBytes == 0) break;
        std::vector<std::byte> bytes(hcy::net::SIGNAL_PDU_HEADER_SIZE + dataBytes);
        auto* data =
            reinterpret_cast<std::uint8_t*>(bytes.data() + hcy::net::SIGNAL_PDU_HEADER_SIZE);
        const std::size_t written =
            m_codecs.Encode(plan.codec, std::span(samples + first, n), std::span(data, dataBytes));
        const auto coded = static_cast<std::uint32_t>(written);
        bytes.resize(hcy::net::SIGNAL_PDU_HEADER_SIZE + coded);
        net::SignalPdu header = plan.header;
        header.header.timestamp = PduTimestamp();
        header.header.length = static_cast<std::uint16_t>(hcy::net::SIGNAL_PDU_HEADER_SIZE + coded);
        header.sampleRate = sampleRate;
        header.dataLengthBits = static_cast<std::uint16_t>(coded * 8);
        header.sampleCount = static_cast<std::uint16_t>(coded * 8 / bitsPerSample);
        std::memcpy(bytes.data(), &header, sizeof header);

        if (!m_net->Ready()) return;
        OutgoingPdu out;
        out.request = plan.request;
        out.request.length = static_cast<std::uint32_t>(bytes.size());
        out.pdu = std::move(bytes);
        bool sent = true;
        if (plan.delayMs > 0)
            QueueDelayedPdu(m_owner, m_net, plan.delayMs, std::move(out));
        else
            sent = m_net->PostPdu(std::move(out));
        if (sent) ++m_nSignalPduCount;
    }
}

bool Transmitter::Send(OutgoingPdu&& pdu, bool delayable) {
    if (!m_net->Ready()) return false;
    if (delayable && settings.delayMs > 0) {
        QueueDelayedPdu(m_owner, m_net, settings.delayMs, std::move(pdu));
        return true;
    }
    return m_net->PostPdu(std::move(pdu));
}

void Transmitter::CancelDelayed() { CancelDelayedPdus(m_owner); }

}  // namespace hcy::radio
