// CRadioModel, the road to its receiving half (radio/radio_receiver.h):
// receive records, the reception pipeline with the radio types' hooks, the
// time-out sweep and the audio of heard transmitters.
//
//   Transmitter PDU (worker)   -> record by (site, app, entity, radio)
//     exercise test -> OnTransmitStateChange
//       started: own entity -> host notice (uid, 1); else EvaluateReception
//                -> paths start (squelch open) or stop
//       ended:   squelch tail and OnReceiveEnd (mode 5), counts cleared,
//                own entity -> host notice (uid, 0)
//   Signal PDU (worker)        -> record (never made here)
//     -> the host's stream of that transmitter (decoded once per PDU for
//        every radio, heard or not, so that it stays in step)
//     -> capture rule -> level -> SSB shift
//     -> receive paths (WriteAudio) / data devices (ReceiveAudio, unlocked)
//   Sweep (tick)               -> records not heard for a whole period go
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/device.h"
#include "audio/recv_path.h"
#include "base/library.h"
#include "base/messages.h"
#include "codecs/level.h"
#include "halcyra/halcyra.h"
#include "radio/radio_model.h"
#include "radio/radio_post.h"
#include "radio/radio_prompt.h"
#include "radio/receive.h"

namespace {

bool IsDataDevice(const CDevice* device) {
    return device && device->GetKind() == CDevice::Kind::Data;
}

// A record's stream slot for the source a block came in on.
std::size_t SourceSlot(std::uint32_t source) {
    switch (source) {
    case NET_PRIMARY: return 0;
    case NET_SECONDARY: return 1;
    case NET_LOOPBACK: return 2;
    default: return 3;
    }
}

hcy::net::HeardKey KeyOf(const CReceive& record) {
    return record.hlaObjectHandle != 0xFFFFFFFFu ? hcy::net::HeardKey::Hla(record.hlaObjectHandle)
                                                 : hcy::net::HeardKey::Dis(record.id);
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

std::shared_ptr<CReceive> CRadioModel::FindReceive(const RadioId& key) const {
    return m_receiver.Find(key);
}

void CRadioModel::AddReceive(const std::shared_ptr<CReceive>& record) {
    if (!record->heard) record->heard = m_heard->Hear(KeyOf(*record));
    m_receiver.List(record);
}

void CRadioModel::UnlistReceive(const std::shared_ptr<CReceive>& record) {
    m_receiver.Unlist(record);
}

void CRadioModel::RemoveReceiveAt(std::size_t index) {
    StopNoCodePrompt(m_receiver.DisRecords()[index].get());
    m_receiver.RemoveAt(index);
}

std::size_t CRadioModel::GetReceiveCount() const {
    Guard lock(*this);
    return m_receiver.DisRecords().size();
}

bool CRadioModel::ExerciseAccepted(std::uint32_t exercise) const {
    if (exercise == (m_nExerciseId & 0xFF)) return true;
    return std::any_of(m_extraExercises.begin(), m_extraExercises.end(),
                       [&](std::uint16_t extra) { return exercise == (extra & 0xFFu); });
}

bool CRadioModel::IsOwnEntity(const CReceive& record) const {
    if (m_nNoOwnEntityTest) return false;
    const hcy::net::EntityId& entity = record.id.entityId;
    if (entity.site != m_nSite || entity.application != m_nApplication) return false;
    if (m_nOwnEntityAnyRadio) return entity.entity == m_nEntity;
    return entity.entity == m_nEntity && record.id.radioNumber == m_nRadio;
}

void CRadioModel::PostActivity(int started) {
    hcy::Library().PostToMsgWnd(WM_CLIENT_RADIO_ACTIVITY, static_cast<plat::WPARAM>(GetUserId()),
                                started);
}

void CRadioModel::StartReceivePaths(const CReceive* record) { m_receiver.StartPaths(record); }

void CRadioModel::StopReceivePaths(const CReceive* record, bool tail) {
    m_receiver.StopPaths(record, tail);
}

// The devices that got audio of the transmission hear of its end once the
// radio's lock is released; a transmitter they never heard ends nothing of
// theirs.
void CRadioModel::QueueReceiveEnd(CReceive& record) {
    for (CDevice* device : record.audioDevices) m_receiver.QueueEnd(device, &record);
    record.audioDevices.clear();
}

// ---------------------------------------------------------------------------
// Pipeline

void CRadioModel::EvaluateReception(CReceive& record) {
    if (m_params.doPropLoss) {
        PropLossModel(record);
    } else {
        record.propagation = 1.0;
        record.noPosition = true;
        record.receivedPower = 1.0;
    }
    if (m_params.doRoundEarth)
        RoundEarthModel(record);
    else
        record.lineOfSight = 1.0;
    record.receivedPower *= record.lineOfSight;
    if (m_params.doTuner)
        TunerModel(record);
    else
        record.tuner = 1.0;
    if (m_params.doSquelch)
        SquelchModel(record);
    else
        record.squelch = 1.0;
    if (m_params.doCrypto)
        CryptoModel(record);
    else
        record.decodeOk = true;
    if (m_params.doHopNet)
        HopNetModel(record);
    else
        record.status = RECV_STATUS_AUDIBLE;
    ApplySquelch(record);
    // The no-code prompt stands for undecodable audio heard: it stops once
    // the audio decodes or is no longer heard, and may play again later.
    if (record.decodeOk || !record.squelchOpen) {
        StopNoCodePrompt(&record);
        record.noCodeLookedUp = false;
    }
}

void CRadioModel::ApplySquelch(CReceive& record) {
    double signal = record.lineOfSight * record.propagation * record.tuner * record.squelch;
    // A silent status, or factors that are not numbers, give no signal.
    if (record.status != RECV_STATUS_AUDIBLE || !std::isfinite(signal)) signal = 0.0;
    record.SetSignal(signal);
    record.squelchOpen = m_params.squelchLevel < signal;
    if (hcy::Library().m_nEnablePDUs.load() & 1) SendReceiverPdu(0);
}

// Capture: with positions known, only the strongest of the transmitting,
// squelch-open records is heard (every one tied at the maximum).
bool CRadioModel::IsAudible(const CReceive& record) const {
    if (record.noPosition) return record.squelchOpen;
    double strongest = 0.0;
    for (auto& r : m_receiver.DisRecords())
        if (r->squelchOpen && r->transmitting) strongest = std::max(strongest, r->receivedPower);
    return record.squelchOpen && record.receivedPower >= strongest;
}

// One transmitter, one sound: a talker carried by DIS on both networks and
// by the federation arrives as one DIS record (blocks from each network) and
// one HLA record of the same RadioId. The road of the first block played in
// the transmission plays it to its end; blocks of the other roads only keep
// their streams in step until their own record's transmission ends.
bool CRadioModel::TakeRoad(CReceive& record, std::uint32_t source) {
    if (record.roadTaken) return record.road == source;
    if (record.yielded) return false;
    const bool isHla = record.hlaObjectHandle != 0xFFFFFFFFu;
    auto plays = [&](const CReceive* other) {
        return other && other != &record && other->roadTaken && other->transmitting;
    };
    bool otherPlays = false;
    if (isHla) {
        otherPlays = plays(FindReceive(record.id).get());
    } else {
        for (auto& r : m_receiver.HlaRecords())
            if (r->id == record.id && plays(r.get())) otherPlays = true;
    }
    if (otherPlays) {
        record.yielded = true;
        return false;
    }
    record.roadTaken = true;
    record.road = source;
    return true;
}

void CRadioModel::OnTransmitStateChange(bool started, CReceive& record) {
    Guard lock(*this);
    if (started) {
        record.audioSeen = true;
        if (IsOwnEntity(record)) {
            PostActivity(1);
            return;
        }
        EvaluateReception(record);
        if (record.squelchOpen)
            StartReceivePaths(&record);
        else
            StopReceivePaths(&record, false);
        return;
    }
    // What was received of the transmission plays out before its end is
    // heard (the squelch tail).
    auto end = [&](bool tail) {
        for (auto& path : m_receiver.PathList()) path->EndSource(&record, tail);
    };
    // A record that only yielded to another road played nothing to end.
    if (record.signalPduCount > 0 && (record.roadTaken || !record.yielded)) {
        if (m_params.receptionMode == RECEPTION_MODE_TAIL && !IsKeyed() && !IsOwnEntity(record)) {
            end(record.inputSource < 128);
            QueueReceiveEnd(record);
        } else {
            end(false);
        }
    }
    record.signalPduCount = 0;
    record.audioDevices.clear();
    record.roadTaken = false;
    record.yielded = false;
    record.squelchOpen = false;
    record.noCodeLookedUp = false;
    if (IsOwnEntity(record)) PostActivity(0);
    StopNoCodePrompt(&record);
}

void CRadioModel::PlayNoCodePrompt(CReceive& record) {
    if (!m_pPrompt) m_pPrompt = std::make_unique<CRadioPrompt>(*this);
    if (m_pPrompt->IsPlaying() || record.noCodeLookedUp) return;
    record.noCodeLookedUp = true;
    const std::string key = "NoCode" + std::to_string(m_params.cryptoSystem) + "Wav";
    const std::string file = hcy::Library().GetProfileString("Secure", key.c_str(), "");
    if (!file.empty() && m_pPrompt->PlayIfIdle(file, &record)) record.audioLevel = 0.7;
}

void CRadioModel::StopNoCodePrompt(const CReceive* record) {
    CRadioPrompt* prompt = m_pPrompt.get();
    if (!prompt || !(record ? prompt->IsPlayingFor(record) : prompt->IsPlaying())) return;
    AfterUnlock([prompt] { prompt->Stop(); });
}

// A setting that changes what the radio can hear (tuning, net, crypto, hop
// net, spread spectrum): every keyed transmitter of an exercise the radio
// accepts, DIS or HLA, is evaluated afresh, all factors included, and heard
// or silenced now rather than at its next Transmitter PDU. One still heard
// keeps its queued audio; the others stay unheard.
void CRadioModel::ReevaluateHeard() {
    if (!ReevaluatesOnSettings()) return;
    auto reevaluate = [this](CReceive& record, bool exerciseAccepted) {
        if (!exerciseAccepted) record.squelchOpen = false;
        if (exerciseAccepted && record.transmitting && !IsOwnEntity(record)) {
            EvaluateReception(record);
            if (record.squelchOpen) {
                StartReceivePaths(&record);
                return;
            }
        }
        StopReceivePaths(&record, false);
    };
    for (auto& record : m_receiver.DisRecords())
        reevaluate(*record, ExerciseAccepted(record->exercise));
    for (auto& record : m_receiver.HlaRecords()) reevaluate(*record, true);  // no exercise on HLA
}

void CRadioModel::SetRecordsPttBlock(bool value) {
    Guard lock(*this);
    for (auto& record : m_receiver.DisRecords()) {
        record->SetPttBlock(value);
        if (record->squelchOpen) StartReceivePaths(record.get());
    }
}

std::int32_t CRadioModel::GetMaxRecvValue() {
    Guard lock(*this);
    std::int32_t largest = -1;
    for (auto& record : m_receiver.DisRecords())
        if (record->squelchOpen) largest = std::max(largest, record->GetRecvValue());
    return largest;
}

// ---------------------------------------------------------------------------
// DIS entry points

void CRadioModel::OnTransmitterPdu(const TransmitterPdu* pdu, std::uint32_t length) {
    if (!pdu || length < hcy::net::TRANSMITTER_PDU_SIZE) return;
    // The parameters count only when the datagram really holds them.
    const std::uint32_t n = pdu->modulationParameterLength;
    std::span<const std::uint8_t> parameters;
    if (n != 0 && length >= hcy::net::TRANSMITTER_PDU_SIZE + n)
        parameters = {reinterpret_cast<const std::uint8_t*>(pdu) + hcy::net::TRANSMITTER_PDU_SIZE,
                      n};

    Guard lock(*this);
    const RadioId key = pdu->radioId;
    std::shared_ptr<CReceive> record = FindReceive(key);
    if (!record) {
        record = std::make_shared<CReceive>();
        record->id = key;
        AddReceive(record);
        if (m_params.duplex == DUPLEX_HALF) record->SetPttBlock(m_transmitter.PttWord() != 0);
    }
    ++record->transmitterPduCount;
    record->refreshed = true;
    record->UpdateFromTransmitterPdu(*pdu, parameters);
    record->heard->NoteTransmitState(record->transmitting);
    if (!ExerciseAccepted(pdu->header.exerciseId)) {
        record->squelchOpen = false;
        return;
    }
    if (m_nOn && !m_nInhibit) OnTransmitStateChange(record->transmitting, *record);
}

std::shared_ptr<CReceive> CRadioModel::AcceptSignal(const SignalPdu& pdu, SignalRoad& road) {
    if (!ExerciseAccepted(pdu.header.exerciseId)) return nullptr;
    std::shared_ptr<CReceive> record = FindReceive(pdu.radioId);
    if (!record) return nullptr;  // a Signal PDU never makes a record
    road.play = m_nOn && !m_nInhibit;
    if (!road.play) return record;
    ++record->signalPduCount;
    record->refreshed = true;
    record->audioSeen = true;
    road.play = IsAudible(*record) && !IsOwnEntity(*record);
    road.ssb = true;
    return record;
}

void CRadioModel::OnSignalPdu(const SignalPdu* pdu, std::uint32_t length,
                              const hcy::net::SignalRound& round) {
    if (!pdu || length < hcy::net::SIGNAL_PDU_HEADER_SIZE) return;
    std::shared_ptr<CReceive> record;
    std::uint32_t rate = 0;
    std::lock_guard order(m_receiver.DeliveryLock());
    hcy::radio::ReceiveContext& context = m_receiver.Context();
    context.round = round;
    context.dataDevices.clear();
    {
        Guard lock(*this);
        SignalRoad road;
        record = AcceptSignal(*pdu, road);
        if (!record) return;
        const bool yielded = road.play && !TakeRoad(*record, round.source);
        if (yielded) road.play = false;
        // The data length is the sender's claim: decode only what arrived.
        const std::uint32_t received = length - hcy::net::SIGNAL_PDU_HEADER_SIZE;
        const std::uint32_t dataBytes = std::min<std::uint32_t>(pdu->dataLengthBits / 8u, received);
        const auto* data =
            reinterpret_cast<const std::uint8_t*>(pdu) + hcy::net::SIGNAL_PDU_HEADER_SIZE;
        const hcy::net::SignalBlock block{pdu->sampleCount, pdu->sampleRate, {data, dataBytes}};
        const hcy::CodecKind kind =
            road.codeSetsBitOrder ? hcy::SelectRawReceiveCodec(pdu->encodingScheme)
                                  : hcy::SelectReceiveCodec(pdu->encodingScheme, m_nCecom != 0);
        // Decoded whether played or not: the stream stays in step for every
        // radio that hears it.
        const float rms = DecodeSignal(*record, kind, block, context, road.play);
        // What another road plays still shows in this record's level.
        if (yielded && road.measureLevel)
            record->audioLevel = block.sampleRate ? rms / hcy::kLevelMeterDivisor : 0.0;
        if (!road.play || !HandleRecordSignal(record, block, rms, road, context)) return;
        rate = pdu->sampleRate;
    }
    DeliverToDataDevices(context, record, rate);
}

// The decode road, for DIS and HLA alike: the block of the Signal PDU in
// hand from the record's stream for the context's source, coder (as the
// radio type picks it for the encoding) and tuning, which decodes it once
// per round for every radio of the host; into the context's block when it
// is to be played. Returns the block's RMS level.
float CRadioModel::DecodeSignal(CReceive& record, hcy::CodecKind kind,
                                const hcy::net::SignalBlock& block,
                                hcy::radio::ReceiveContext& context, bool play) {
    const std::uint32_t source = context.round.source;
    hcy::net::StreamChoice choice;
    choice.source = source;
    choice.kind = kind;
    // Both CVSD coders of a radio carry the same tuning.
    if (choice.kind == hcy::CodecKind::Cvsd || choice.kind == hcy::CodecKind::CecomCvsd)
        choice.cvsd = m_codecs->cvsd.GetTuning();
    if (!record.heard) record.heard = m_heard->Hear(KeyOf(record));
    std::shared_ptr<hcy::net::SignalStream>& stream = record.streams[SourceSlot(source)];
    if (!stream || !stream->Choice().SameAs(choice)) stream = record.heard->Stream(choice);
    return stream->Decode(block, context.round, play ? &context.decoded : nullptr);
}

// Writes the context's decoded block to the sound paths of a heard record;
// the data devices that want it are listed in the context. False when
// nothing is to be played.
bool CRadioModel::HandleRecordSignal(const std::shared_ptr<CReceive>& record,
                                     const hcy::net::SignalBlock& block, float rmsLevel,
                                     const SignalRoad& road, hcy::radio::ReceiveContext& context) {
    const std::uint32_t sampleCount = block.sampleCount;
    if (sampleCount == 0) return false;
    if (!record->decodeOk) {  // undecodable: dropped, the prompt instead
        PlayNoCodePrompt(*record);
        return false;
    }
    const std::uint32_t rate = block.sampleRate;
    const std::uint32_t bytes = sampleCount * 2;
    if (road.measureLevel) record->audioLevel = rate ? rmsLevel / hcy::kLevelMeterDivisor : 0.0;
    if (road.ssb && m_params.majorModulation == 1 && m_params.detailModulation >= 6 &&
        m_params.detailModulation <= 9 && record->frequencyOffset > 0.0 && rate != 0)
        ApplySsbOffset(record->frequencyOffset, context.decoded.data(), sampleCount, rate);
    for (auto& path : m_receiver.PathList()) {
        if (!path->IsActive()) continue;
        CDevice* device = path->GetDevice();
        if (IsDataDevice(device))
            context.dataDevices.push_back(device);
        else
            path->WriteAudio(record.get(), context.decoded.data(), bytes, rate);
        if (device && std::find(record->audioDevices.begin(), record->audioDevices.end(), device) ==
                          record->audioDevices.end())
            record->audioDevices.push_back(device);
    }
    return true;
}

// Unlocked, under the delivery lock: the block to the data devices the
// context lists.
void CRadioModel::DeliverToDataDevices(const hcy::radio::ReceiveContext& context,
                                       const std::shared_ptr<CReceive>& record,
                                       std::uint32_t rate) {
    if (context.dataDevices.empty()) return;
    const int userId = GetUserId();
    const auto bytes = static_cast<std::uint32_t>(context.decoded.size() * 2);
    for (CDevice* device : context.dataDevices)
        device->ReceiveAudio(userId, record.get(), context.decoded.data(), bytes, rate);
}

// Single-sideband mistuning: the block is multiplied by a sine at the offset
// [Hz], from an oscillator that runs on across blocks. The product saturates,
// and an oscillator driven unstable (offset >= rate / pi) starts afresh.
void CRadioModel::ApplySsbOffset(double offset, std::int16_t* samples, std::uint32_t count,
                                 std::uint32_t rate) {
    const double w = 2.0 * 3.141592654 * offset;
    const double d = 1.0 / rate;
    for (std::uint32_t i = 0; i < count; ++i) {
        m_fSsbCosine -= w * m_fSsbSine * d;
        m_fSsbSine += w * m_fSsbCosine * d;
        if (!std::isfinite(m_fSsbSine) || !std::isfinite(m_fSsbCosine) ||
            std::fabs(m_fSsbSine) > 2.0) {
            m_fSsbSine = 0.0;
            m_fSsbCosine = 1.0;
        }
        const double v = std::clamp(samples[i] * m_fSsbSine, -32768.0, 32767.0);
        samples[i] = static_cast<std::int16_t>(v);
    }
}

void CRadioModel::SweepReceiveTimeouts() {
    Guard lock(*this);
    for (std::size_t i = 0; i < m_receiver.DisRecords().size();) {
        CReceive& record = *m_receiver.DisRecords()[i];
        if (record.refreshed) {
            record.refreshed = false;
            ++i;
            continue;
        }
        StopReceivePaths(&record, false);
        // A transmitter that vanished mid-transmission ends it for the devices.
        if (record.signalPduCount > 0 && m_params.receptionMode == RECEPTION_MODE_TAIL)
            QueueReceiveEnd(record);
        RemoveReceiveAt(i);
    }
    // HLA records stay until their object goes; one keyed yet silent (no
    // update, no signal) for a whole period ends its transmission: its
    // federate may be stopped without its connection closing.
    for (auto& record : m_receiver.HlaRecords()) {
        if (record->refreshed) {
            record->refreshed = false;
            continue;
        }
        if (!record->transmitting) continue;
        record->transmitting = false;
        record->heard->NoteTransmitState(false);
        if (m_nOn && !m_nInhibit) OnTransmitStateChange(false, *record);
    }
}

// ---------------------------------------------------------------------------
// HLA records

void CRadioModel::OnHlaTransmitterUpdate(std::uint32_t objectHandle,
                                         const HlaTransmitterRecord* values, std::uint32_t mask) {
    if (!values) return;
    const HlaTransmitterRecord& v = *values;
    Guard lock(*this);
    std::shared_ptr<CReceive> record;
    for (auto& r : m_receiver.HlaRecords())
        if (r->hlaObjectHandle == objectHandle) {
            record = r;
            break;
        }
    if (!record) {
        record = std::make_shared<CReceive>();
        record->hlaObjectHandle = objectHandle;
        record->heard = m_heard->Hear(hcy::net::HeardKey::Hla(objectHandle));
        record->hlaObjectName = v.instanceName;
        m_receiver.HlaRecords().push_back(record);
        if (m_params.duplex == DUPLEX_HALF) record->SetPttBlock(m_transmitter.PttWord() != 0);
        m_net->Post(hcy::WM_NETMGR_HLA_REQUEST_UPDATE, objectHandle, HLA_ATTR_ALL);
    }
    record->refreshed = true;
    CReceive& r = *record;
    auto spread = [&](std::uint16_t bit, std::uint8_t on) {
        r.spreadSpectrum =
            static_cast<std::uint16_t>(on ? (r.spreadSpectrum | bit) : (r.spreadSpectrum & ~bit));
    };
    if (mask & HLA_ATTR_ENTITY_IDENTIFIER) {
        r.id.entityId = {v.site, v.application, v.entity};
    }
    if (mask & HLA_ATTR_HOST_OBJECT_IDENTIFIER) r.hostObjectId = v.hostObjectId;
    if (mask & HLA_ATTR_RELATIVE_POSITION)
        r.antennaRelative = {v.relativeX, v.relativeY, v.relativeZ};
    if (mask & HLA_ATTR_CRYPTO_SYSTEM) r.cryptoSystem = v.cryptoSystem;
    if (mask & HLA_ATTR_ENCRYPTION_KEY_IDENTIFIER) r.cryptoKey = v.cryptoKey;
    if (mask & HLA_ATTR_FREQUENCY)
        r.frequency = FrequencyFromWords(v.frequencyHigh, v.frequencyLow);
    if (mask & HLA_ATTR_FREQUENCY_BANDWIDTH) r.bandwidth = v.bandwidth;
    if (mask & HLA_ATTR_FREQUENCY_HOP_IN_USE) spread(1, v.frequencyHop);
    if (mask & HLA_ATTR_PSEUDO_NOISE_SPECTRUM_IN_USE) spread(2, v.pseudoNoise);
    if (mask & HLA_ATTR_TIME_HOP_IN_USE) spread(4, v.timeHop);
    if (mask & HLA_ATTR_RADIO_INDEX) r.id.radioNumber = v.radioIndex;
    if (mask & HLA_ATTR_RADIO_INPUT_SOURCE) r.inputSource = v.inputSource;
    if (mask & HLA_ATTR_RF_MODULATION_TYPE) {
        r.majorModulation = v.majorModulation;
        r.detailModulation = v.detailModulation;
    }
    if (mask & HLA_ATTR_TRANSMITTED_POWER) r.power = v.power;
    if (mask & HLA_ATTR_TRANSMITTER_OPERATIONAL_STATUS) r.transmitting = v.operationalStatus == 2;
    if (mask & HLA_ATTR_WORLD_LOCATION) r.antennaWorld = {v.worldX, v.worldY, v.worldZ};
    r.heard->NoteTransmitState(r.transmitting);
    if (m_nOn && !m_nInhibit) OnTransmitStateChange(r.transmitting, r);
}

void CRadioModel::ProcessHlaRecords() {
    Guard lock(*this);
    for (std::size_t i = 0; i < m_receiver.HlaRecords().size(); ++i) {
        std::shared_ptr<CReceive> record = m_receiver.HlaRecords()[i];
        OnTransmitStateChange(record->transmitting, *record);
    }
}

int CRadioModel::RemoveHlaRecord(std::uint32_t objectHandle) {
    Guard lock(*this);
    for (auto it = m_receiver.HlaRecords().begin(); it != m_receiver.HlaRecords().end(); ++it) {
        if ((*it)->hlaObjectHandle != objectHandle) continue;
        StopReceivePaths(it->get(), false);
        if ((*it)->signalPduCount > 0 && m_params.receptionMode == RECEPTION_MODE_TAIL)
            QueueReceiveEnd(**it);
        StopNoCodePrompt(it->get());
        (*it)->Reset();
        for (auto& path : m_receiver.PathList()) path->ForgetSource(it->get());
        m_receiver.HlaRecords().erase(it);
        break;
    }
    return 1;
}

void CRadioModel::OnHlaSignal(const HlaSignalRecord* signal, const std::uint8_t* data,
                              std::uint32_t bytes, const std::string* senderName,
                              const hcy::net::SignalRound& round) {
    if (!signal || !senderName || !data || bytes == 0) return;
    SignalPdu fields{};
    fields.encodingScheme = signal->encodingScheme;
    fields.sampleRate = signal->sampleRate;
    fields.dataLengthBits = signal->dataLengthBits;
    fields.sampleCount = signal->sampleCount;
    std::shared_ptr<CReceive> record;
    std::lock_guard order(m_receiver.DeliveryLock());
    hcy::radio::ReceiveContext& context = m_receiver.Context();
    context.round = {round.number, NET_HLA};
    context.dataDevices.clear();
    {
        Guard lock(*this);
        for (auto& r : m_receiver.HlaRecords())
            if (r->hlaObjectName == *senderName) {
                record = r;
                break;
            }
        if (!record) return;
        bool play = m_nOn && !m_nInhibit;
        bool yielded = false;
        if (play) {
            ++record->signalPduCount;
            record->refreshed = true;
            play = record->squelchOpen && !IsOwnEntity(*record);
            yielded = play && !TakeRoad(*record, NET_HLA);
            if (yielded) play = false;
        }
        const std::uint32_t dataBytes = std::min<std::uint32_t>(fields.dataLengthBits / 8u, bytes);
        const hcy::net::SignalBlock block{fields.sampleCount, fields.sampleRate, {data, dataBytes}};
        const hcy::CodecKind kind = hcy::SelectReceiveCodec(fields.encodingScheme, m_nCecom != 0);
        const float rms = DecodeSignal(*record, kind, block, context, play);
        if (yielded) record->audioLevel = block.sampleRate ? rms / hcy::kLevelMeterDivisor : 0.0;
        if (!play || !HandleRecordSignal(record, block, rms, SignalRoad{}, context)) return;
    }
    DeliverToDataDevices(context, record, fields.sampleRate);
}
