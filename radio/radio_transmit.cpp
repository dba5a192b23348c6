// CRadioModel, what it asks of its sending half (radio/radio_transmitter.h):
// keying, the Transmitter, Signal and Receiver PDUs, the heartbeat.
//
//   TransmitAudio(block, source)          capture thread, device locked
//     radio mutex: refusals, sharing-mode sidetone, the coding plan
//     transmitter: encoder lock, private copy ... Signal PDUs
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/device.h"
#include "audio/recv_path.h"
#include "base/library.h"
#include "net/net_mgr.h"
#include "radio/radio_model.h"
#include "radio/radio_post.h"
#include "radio/receive.h"

namespace {

// A frequency [Hz] as the PDU's 64-bit word: truncated, negative values in
// two's complement, values past the 64-bit range saturated.
std::uint64_t FrequencyWord(double hz) {
    // Truncation goes toward zero, so -1.5 Hz becomes -1, which is stored as 0xFFFFFFFFFFFFFFFF.
    const double whole = std::trunc(hz);
    // Only NaN fails a self-comparison, so NaN becomes 0.
    if (!(whole == whole)) return 0;
    // Bounds just inside the int64 range keep the cast below defined; anything at or past ±9.2e18
    // takes the int64 limit.
    if (whole >= 9.2e18)
        return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (whole <= -9.2e18)
        return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(whole));
}

// The vector is zero-filled to `total` bytes and the record is copied to its front. `total` must
// be at least sizeof record, and any bytes past the record stay zero for the caller to fill.
template <class T>
std::vector<std::byte> Bytes(const T& record, std::size_t total) {
    std::vector<std::byte> bytes(total);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

}  // namespace

bool CRadioModel::IsKeyed() const { return m_transmitter.IsKeyed(); }

bool CRadioModel::HoldsKey(std::uint32_t source) const { return m_transmitter.HoldsKey(source); }

std::uint32_t CRadioModel::GetPttSource() const {
    Guard lock(*this);
    // Reports 0 as the source whenever the radio is not keyed.
    return IsKeyed() ? m_transmitter.Source() : 0;
}

void CRadioModel::BuildHeader(hcy::net::PduHeader& header, std::uint8_t type,
                              std::uint16_t length) const {
    header =
        hcy::radio::MakePduHeader(type, hcy::net::PROTOCOL_FAMILY_RADIO, length, m_nExerciseId);
}

OutgoingPdu CRadioModel::MakeOutgoing(std::vector<std::byte>&& bytes) const {
    OutgoingPdu out;
    // The network mode and HLA handle are loaded once each, and the request's length is the byte
    // count of the PDU handed in.
    out.request.networkFlags = m_nNetworkMode.load();
    out.request.length = static_cast<std::uint32_t>(bytes.size());
    out.request.hlaObjectHandle = m_nHlaHandle.load();
    out.request.senderName = m_strName;
    out.pdu = std::move(bytes);
    return out;
}

bool CRadioModel::SendPdu(std::vector<std::byte>&& bytes, bool delayable) {
    return m_transmitter.Send(MakeOutgoing(std::move(bytes)), delayable);
}

// ---------------------------------------------------------------------------
// Keying

int CRadioModel::SetPTT(int on, std::uint32_t source) {
    Guard lock(*this);
    // Compares the request with the state before keying, not with the outcome of Key, so a refused
    // request still counts as differing.
    const bool differs = (on != 0) != IsKeyed();
    const bool wasKeyed = IsKeyed();
    // Key is told whether the radio may transmit (on and not inhibited) and is given a way to send
    // the Transmitter PDU. On release, every path stops the radio's own source (null); on keying,
    // only active paths have its gain updated.
    switch (m_transmitter.Key(on, source, m_nOn && !m_nInhibit, [this] { SendTransmitterPdu(); })) {
    case hcy::radio::Transmitter::Keying::Released:
        for (auto& path : m_receiver.PathList()) path->StopSource(nullptr, false);
        break;
    case hcy::radio::Transmitter::Keying::Keyed:
        for (auto& path : m_receiver.PathList())
            if (path->IsActive()) path->UpdateSourceGain(nullptr);
        break;
    default: break;
    }
    if (differs) NotifyAttribute(HLA_ATTR_TRANSMITTER_OPERATIONAL_STATUS);
    // A radio on the federation alone hears no Transmitter PDU of its own
    // back: the host learns of its keying here.
    const std::uint32_t mode = m_nNetworkMode.load();
    // Only a radio whose mode has NET_HLA and none of the DIS or loopback bits posts activity
    // here, and only when the keyed state really changed.
    if ((mode & NET_HLA) && !(mode & (NET_PRIMARY | NET_SECONDARY | NET_LOOPBACK)) &&
        wasKeyed != IsKeyed())
        PostActivity(IsKeyed() ? 1 : 0);
    return 1;
}

int CRadioModel::Heartbeat() {
    Guard lock(*this);
    SendTransmitterPdu();
    // Bit 0 of the library's PDU switches sends a forced Receiver PDU with each beat, whether or
    // not its content changed.
    if (hcy::Library().m_nEnablePDUs.load() & 1) SendReceiverPdu(1);
    // HLA records are processed only when the network mode has NET_HLA.
    if (m_nNetworkMode.load() & NET_HLA) ProcessHlaRecords();
    return 1;
}

// ---------------------------------------------------------------------------
// PDUs

void CRadioModel::SendTransmitterPdu() {
    Guard lock(*this);
    // Capped at 255 because the count goes into a one-byte field. With 10 parameters the PDU is
    // TRANSMITTER_PDU_SIZE + 10 bytes.
    const std::size_t parameters = std::min<std::size_t>(m_params.modulationParameters.size(), 255);
    const std::size_t total = hcy::net::TRANSMITTER_PDU_SIZE + parameters;
    TransmitterPdu pdu{};
    BuildHeader(pdu.header, hcy::net::PDU_TYPE_TRANSMITTER, static_cast<std::uint16_t>(total));
    pdu.radioId = {{m_nSite, m_nApplication, m_nEntity}, m_nRadio};
    pdu.radioEntityType = m_entityType;
    // 0 when off or inhibited, 2 when keyed, 1 otherwise.
    pdu.transmitState = (!m_nOn || m_nInhibit) ? 0 : IsKeyed() ? 2 : 1;
    // Only the low byte of the keying source fits the field, and it is 0 when the radio is not
    // keyed.
    pdu.inputSource = IsKeyed() ? static_cast<std::uint8_t>(m_transmitter.Source() & 0xFF) : 0;
    pdu.netNumber = m_params.net;
    pdu.antennaLocation = m_params.antennaWorld;
    pdu.relativeAntennaLocation = m_params.antennaRelative;
    pdu.setFrequency(FrequencyWord(m_params.xmitFrequency));
    pdu.bandwidth = static_cast<float>(m_params.bandwidth);
    pdu.power = static_cast<float>(m_transmitter.settings.power);
    pdu.modulation = {m_params.spreadSpectrum, m_params.majorModulation, m_params.detailModulation,
                      m_params.system};
    pdu.cryptoSystem = m_params.cryptoSystem;
    pdu.cryptoKeyId = m_params.cryptoKey;
    pdu.modulationParameterLength = static_cast<std::uint8_t>(parameters);
    auto bytes = Bytes(pdu, total);
    // The modulation parameters follow the fixed part, in the zeroed tail left by Bytes.
    if (parameters)
        std::memcpy(bytes.data() + hcy::net::TRANSMITTER_PDU_SIZE,
                    m_params.modulationParameters.data(), parameters);
    // Sent as delayable; the count rises only when Send reports success.
    if (SendPdu(std::move(bytes), true)) m_transmitter.CountXmitPdu();
}

void CRadioModel::GetHlaTransmitterRecord(HlaTransmitterRecord& out) const {
    Guard lock(*this);
    // Reset first so every field not set below holds its default.
    out = HlaTransmitterRecord{};
    out.instanceName = m_strName;
    out.site = m_nSite;
    out.application = m_nApplication;
    out.entity = m_nEntity;
    out.hostObjectId = m_strHostObjectId;
    out.relativeX = m_params.antennaRelative.x;
    out.relativeY = m_params.antennaRelative.y;
    out.relativeZ = m_params.antennaRelative.z;
    out.cryptoSystem = m_params.cryptoSystem;
    out.cryptoKey = m_params.cryptoKey;
    const std::uint64_t frequency = FrequencyWord(m_params.xmitFrequency);
    // The same 64-bit word as the Transmitter PDU, split into its high and low 32 bits.
    out.frequencyHigh = static_cast<std::uint32_t>(frequency >> 32);
    out.frequencyLow = static_cast<std::uint32_t>(frequency);
    // Spread-spectrum bits 1, 2 and 4 give frequency hop, pseudo-noise and time hop.
    out.frequencyHop = (m_params.spreadSpectrum & 1) ? 1 : 0;
    out.pseudoNoise = (m_params.spreadSpectrum & 2) ? 1 : 0;
    out.timeHop = (m_params.spreadSpectrum & 4) ? 1 : 0;
    out.radioIndex = m_nRadio;
    // Unlike the Transmitter PDU, the source's low byte is reported whether or not the radio is
    // keyed.
    out.inputSource = static_cast<std::uint8_t>(m_transmitter.Source() & 0xFF);
    out.systemKind = m_entityType.kind;
    out.systemDomain = m_entityType.domain;
    out.systemCountry = m_entityType.country;
    out.systemCategory = m_entityType.category;
    out.systemNomenclatureVersion = m_entityType.nomenclatureVersion;
    out.systemNomenclature = m_entityType.nomenclature;
    out.modulationSystem = m_params.system;
    out.bandwidth = static_cast<float>(m_params.bandwidth);
    out.power = static_cast<float>(m_transmitter.settings.power);
    out.majorModulation = m_params.majorModulation;
    out.detailModulation = m_params.detailModulation;
    // Keyed here is judged by PttWord, not IsKeyed.
    out.operationalStatus = (!m_nOn || m_nInhibit) ? 0 : m_transmitter.PttWord() ? 2 : 1;
    out.worldX = m_params.antennaWorld.x;
    out.worldY = m_params.antennaWorld.y;
    out.worldZ = m_params.antennaWorld.z;
    out.modulationParameters = m_params.modulationParameters;
}

// Reports the strongest transmitting, squelch-open record (largest received
// power, the first of equals) with that record's power.
void CRadioModel::SendReceiverPdu(std::uint32_t force) {
    Guard lock(*this);
    ReceiverPdu pdu{};
    BuildHeader(pdu.header, hcy::net::PDU_TYPE_RECEIVER,
                static_cast<std::uint16_t>(hcy::net::RECEIVER_PDU_SIZE));
    pdu.radioId = {{m_nSite, m_nApplication, m_nEntity}, m_nRadio};
    // 1 when on and 0 when off, before any heard transmitter is considered.
    pdu.receiverState = m_nOn ? 1 : 0;
    const CReceive* heard = nullptr;
    // The strict comparison keeps the first of equal powers.
    for (auto& r : m_receiver.DisRecords())
        if (r->transmitting && r->squelchOpen &&
            (!heard || r->receivedPower > heard->receivedPower))
            heard = r.get();
    if (heard) {
        pdu.receiverState = m_nOn ? 2 : 0;
        pdu.receivedPower = static_cast<float>(heard->receivedPower);
        pdu.transmitterRadioId = heard->id;
    }
    // A half-duplex radio that is keyed is reported as on but not receiving.
    if (pdu.receiverState == 2 && m_params.duplex == DUPLEX_HALF && IsKeyed())
        pdu.receiverState = 1;
    // Sent as not delayable, and only when the state changed or `force` is nonzero.
    if (ReceiverStateChanged(pdu) || force) SendPdu(Bytes(pdu, hcy::net::RECEIVER_PDU_SIZE), false);
}

int CRadioModel::ReceiverStateChanged(const ReceiverPdu& pdu) {
    Guard lock(*this);
    const ReceiverPdu& last = m_lastReceiverPdu;
    // Transmitter ids are compared byte for byte.
    const bool sameTransmitter = std::memcmp(&last.transmitterRadioId, &pdu.transmitterRadioId,
                                             sizeof pdu.transmitterRadioId) == 0;
    const double lastPower = last.receivedPower;
    // Unchanged means same transmitter, same state and power within 10% of the last. With a last
    // power of 100, a new 109 is unchanged and 111 is changed; with a last power of 0 only exactly
    // 0 matches. The last PDU is replaced only on a change, so slow drift is measured against the
    // last one sent.
    if (sameTransmitter && last.receiverState == pdu.receiverState &&
        std::fabs(lastPower - pdu.receivedPower) <= 0.1 * lastPower)
        return 0;
    m_lastReceiverPdu = pdu;
    return 1;
}

// ---------------------------------------------------------------------------
// Transmitted audio

void CRadioModel::TransmitAudio(const std::int16_t* samples, std::uint32_t byteCount,
                                std::uint32_t sampleRate, std::uint32_t source) {
    // A null block returns without touching the transmit level.
    if (!samples) return;
    // Samples are 16-bit, so an odd trailing byte is dropped; a single byte gives 0 samples and is
    // refused below.
    const std::uint32_t count = byteCount / 2;
    hcy::radio::Transmitter::SignalPlan plan;
    {
        Guard lock(*this);
        // Crypto with no key refuses audio unless plain transmission is allowed.
        const bool cryptoWithoutKey =
            m_params.cryptoSystem != 0 && m_params.cryptoKey == 0 && !m_params.allowPlainXmit;
        // Each refusal sets the level to 0. A zero frequency is refused only when frequency
        // hopping (bit 1) is off.
        if (m_nInhibit || !m_nOn ||
            (m_params.xmitFrequency == 0.0 && !(m_params.spreadSpectrum & 1)) || cryptoWithoutKey ||
            count == 0) {
            m_transmitter.SetLevel(0.0);
            return;
        }
        const auto& settings = m_transmitter.settings;
        // Audio from any source but the prompt source is ignored without changing the level, as is
        // audio while unkeyed.
        if (settings.promptSource != 0 && source != settings.promptSource) return;
        // A radio that is not keyed is silent, whoever hands it audio.
        if (!IsKeyed()) return;
        if (m_nSharingMode) {
            for (auto& path : m_receiver.PathList()) {
                if (!path->IsActive() || !path->GetDevice()) continue;
                // A path's own source id is its device handle times two, plus one on channel 8;
                // for example handle 3 on channel 8 gives 7. The path whose id matches the sender
                // gets no sidetone.
                const auto own = static_cast<std::uint32_t>(path->GetDevice()->GetHandle()) * 2 +
                                 (path->GetChannel() == 8 ? 1u : 0u);
                if (own == source) continue;
                // Passed as a byte count (count * 2), not a sample count.
                path->WriteAudio(nullptr, samples, count * 2, sampleRate);
            }
        }
        // The header's length is left as 0 here; the Signal PDUs are sized later, by the
        // transmitter.
        BuildHeader(plan.header.header, hcy::net::PDU_TYPE_SIGNAL, 0);
        plan.header.radioId = {{m_nSite, m_nApplication, m_nEntity}, m_nRadio};
        plan.header.encodingScheme = static_cast<std::uint16_t>(hcy::WireEncoding(m_nEncoding));
        plan.header.tdlType = 0;
        plan.header.sampleRate = sampleRate;
        plan.codec = hcy::SelectSendCodec(m_nEncoding, m_nCecom != 0);
        plan.shift = settings.shift;
        plan.zero = settings.zero;
        plan.gain = settings.gain;
        plan.hop = (m_params.spreadSpectrum & 1) != 0;
        plan.hopThreshold = settings.hopNoiseThreshold;
        plan.hopBytes = settings.hopNoiseBytes;
        plan.hopShift = settings.hopNoiseShift;
        plan.delayMs = settings.delayMs;
        // Built from an empty PDU only for its request fields, so the plan's request length is 0.
        plan.request = MakeOutgoing({}).request;
    }
    // Encoding runs after the radio's guard is released, working only from the plan copied under
    // it.
    m_transmitter.Encode(plan, samples, count, sampleRate);
}
