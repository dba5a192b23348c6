// The base radio's radio data: one handler per id, looked up in a table.
// Every handler runs with the radio's mutex held and reads or writes the
// value behind the host's pointer byte-wise (radio/radio_data.h). An id the
// table does not hold answers 0; the radio types answer theirs first.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "base/library.h"
#include "codecs/codec.h"
#include "halcyra/halcyra.h"
#include "radio/radio_data.h"
#include "radio/radio_model.h"
#include "radio/receive.h"

using hcy::radio::Read;
using hcy::radio::Write;

// Befriended by CRadioModel: the handlers reach its parameters.
struct CRadioModel::RadioDataTable {
    using Handler = int (*)(CRadioModel& radio, int id, void* value);
    // The tables are scanned linearly and the first entry with a matching id answers.
    struct Entry {
        int id;
        Handler handler;
    };

    static int Find(std::span<const Entry> table, CRadioModel& radio, int id, void* value) {
        const auto at =
            std::find_if(table.begin(), table.end(), [id](const Entry& e) { return e.id == id; });
        // An id missing from the table answers 0 without setting an error.
        return at == table.end() ? 0 : at->handler(radio, id, value);
    }

    // The handler leaves its state unchanged and reports the error text with a 0 result.
    static int NonFinite() {
        hcy::Library().SetError("Non-finite value sent to SetRadioData.");
        return 0;
    }

    // ---- Set

    static int RadioFlags(CRadioModel& r, int, void* value) {
        // Bit 0 is background noise, bit 1 inhibit, bit 2 shift and bit 3 zero; higher bits are
        // ignored. Example: 0b0110 gives noise 0, inhibit 1, shift 1, zero 0.
        const auto flags = Read<std::uint32_t>(value);
        r.m_nBackgroundNoise = flags & 1;
        const std::uint32_t inhibit = (flags >> 1) & 1;
        // The status attribute is notified only when inhibit really changes while the radio is on.
        const bool statusChanged = inhibit != r.m_nInhibit && r.m_nOn;
        r.m_nInhibit = inhibit;
        if (statusChanged) r.NotifyAttribute(HLA_ATTR_TRANSMITTER_OPERATIONAL_STATUS);
        r.m_transmitter.settings.shift = (flags >> 2) & 1;
        r.m_transmitter.settings.zero = (flags >> 3) & 1;
        // Noise is recomputed because bit 0 may have changed it.
        r.UpdateNoise();
        return 1;
    }
    static int HopNoiseThreshold(CRadioModel& r, int, void* value) {
        r.m_transmitter.settings.hopNoiseThreshold = Read<std::uint32_t>(value);
        return 1;
    }
    static int HopNoiseBytes(CRadioModel& r, int, void* value) {
        r.m_transmitter.settings.hopNoiseBytes = Read<std::uint32_t>(value);
        return 1;
    }
    // A shift of 32 or more is undefined: keep it within the word.
    static int HopNoiseShift(CRadioModel& r, int, void* value) {
        // Example: 40 is stored as 31.
        r.m_transmitter.settings.hopNoiseShift =
            std::min<std::uint32_t>(Read<std::uint32_t>(value), 31);
        return 1;
    }
    // Decides which transmissions a secure radio decodes: heard at once.
    static int AllowPlainXmit(CRadioModel& r, int, void* value) {
        // The value is normalised to 0 or 1, so 5 after 1 counts as unchanged and skips the
        // re-evaluation.
        const std::uint32_t allow = Read<std::uint32_t>(value) != 0;
        if (allow == r.m_params.allowPlainXmit) return 1;
        r.m_params.allowPlainXmit = allow;
        r.ReevaluateHeard();
        return 1;
    }
    static int XmitGain(CRadioModel& r, int, void* value) {
        const auto gain = Read<float>(value);
        if (!std::isfinite(gain)) return NonFinite();
        r.m_transmitter.settings.gain = gain;
        return 1;
    }
    static int NoiseLevelDbm(CRadioModel& r, int, void* value) {
        const auto dbm = Read<float>(value);
        if (!std::isfinite(dbm)) return NonFinite();
        // Example: -100 dBm gives 10^-10 x 0.001 = 1e-13 W, the level PropLossModel divides by.
        r.m_params.noiseLevel = std::pow(10.0, 0.1 * dbm) * 0.001;  // [dBm] to [W]
        return 1;
    }
    static int XmitFilter(CRadioModel& r, int, void* value) {
        r.m_transmitter.settings.filter = Read<std::uint32_t>(value);
        return 1;
    }
    static int FullDuplex(CRadioModel& r, int, void* value) {
        // Any non-zero value means full duplex.
        r.m_params.duplex = Read<std::uint32_t>(value) ? DUPLEX_FULL : DUPLEX_HALF;
        return 1;
    }
    static int NoOwnEntityTest(CRadioModel& r, int, void* value) {
        r.m_nNoOwnEntityTest = Read<std::uint32_t>(value) != 0;
        return 1;
    }
    // Both CVSD coders (plain and CECOM) take the parameter, under the
    // encoder's mutex as well: the capture thread encodes with them.
    static int CvsdParameter(CRadioModel& r, int id, void* value) {
        const auto v = Read<double>(value);
        if (!std::isfinite(v)) return NonFinite();
        // The encoder lock is taken while the radio mutex is already held.
        std::lock_guard<std::mutex> xmit(r.m_transmitter.EncoderLock());
        for (hcy::CCvsdCore* codec : {static_cast<hcy::CCvsdCore*>(&r.m_codecs->cvsd),
                                      static_cast<hcy::CCvsdCore*>(&r.m_codecs->cecomCvsd)}) {
            switch (id) {
            case RD_CVSD_STEP_SMOOTHING: codec->stepSmoothing = v; break;
            case RD_CVSD_INTEGRATOR_LEAK: codec->integratorLeak = v; break;
            case RD_CVSD_MAX_STEP: codec->maxStep = v; break;
            case RD_CVSD_MIN_STEP_X16: codec->SetMinStepX16(v); break;
            case RD_CVSD_DECODER_LOWPASS: codec->decoderLowpass = v; break;
            // Only RD_CVSD_DECODER_GAIN reaches this branch, since the table routes just these six
            // ids here.
            default: codec->decoderGain = v; break;
            }
        }
        return 1;
    }
    static int OwnEntityAnyRadio(CRadioModel& r, int, void* value) {
        r.m_nOwnEntityAnyRadio = Read<std::uint32_t>(value) != 0;
        return 1;
    }
    // A count, then that many exercise ids; zeros are skipped.
    static int ExtraExercises(CRadioModel& r, int, void* value) {
        const auto* words = static_cast<const std::uint32_t*>(value);
        // The buffer holds count + 1 words. Example: {2, 7, 0} stores only exercise 7, and a count
        // of 0 empties the list.
        const std::uint32_t count = Read<std::uint32_t>(words);
        r.m_extraExercises.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto exercise = Read<std::uint32_t>(words + 1 + i);
            // Ids are narrowed to 16 bits, so 65537 is stored as 1.
            if (exercise != 0) r.m_extraExercises.push_back(static_cast<std::uint16_t>(exercise));
        }
        return 1;
    }

    static constexpr Entry kSet[] = {
        {RD_RADIO_FLAGS, RadioFlags},
        {RD_HOP_NOISE_THRESHOLD, HopNoiseThreshold},
        {RD_HOP_NOISE_BYTES, HopNoiseBytes},
        {RD_HOP_NOISE_SHIFT, HopNoiseShift},
        {RD_ALLOW_PLAIN_XMIT, AllowPlainXmit},
        {RD_XMIT_GAIN, XmitGain},
        {RD_NOISE_LEVEL_DBM, NoiseLevelDbm},
        {RD_XMIT_FILTER, XmitFilter},
        {RD_FULL_DUPLEX, FullDuplex},
        {RD_NO_OWN_ENTITY_TEST, NoOwnEntityTest},
        {RD_CVSD_STEP_SMOOTHING, CvsdParameter},
        {RD_CVSD_INTEGRATOR_LEAK, CvsdParameter},
        {RD_CVSD_MAX_STEP, CvsdParameter},
        {RD_CVSD_MIN_STEP_X16, CvsdParameter},
        {RD_CVSD_DECODER_LOWPASS, CvsdParameter},
        {RD_CVSD_DECODER_GAIN, CvsdParameter},
        {RD_OWN_ENTITY_ANY_RADIO, OwnEntityAnyRadio},
        {RD_EXTRA_EXERCISES, ExtraExercises},
    };

    // ---- Get: the records of the radio's network (HLA or DIS).

    static const std::vector<std::shared_ptr<CReceive>>& Records(const CRadioModel& r) {
        // The network mode is read once, and that side's records are used.
        return (r.m_nNetworkMode.load() & NET_HLA) ? r.m_receiver.HlaRecords()
                                                   : r.m_receiver.DisRecords();
    }
    static bool Audible(const CReceive& record) {
        // A record counts as audible only while it transmits with its squelch open.
        return record.transmitting && record.squelchOpen;
    }
    // Four u16: site, application, entity, radio.
    static void WriteId(void* out, const RadioId& key) {
        const std::uint16_t ids[4] = {key.entityId.site, key.entityId.application,
                                      key.entityId.entity, key.radioNumber};
        // Eight bytes are written.
        std::memcpy(out, ids, sizeof ids);
    }

    // The largest signal or audio level among the audible records.
    static int Largest(CRadioModel& r, int id, void* out) {
        // Starting at 0.0, the answer is 0.0 when nothing is audible.
        double largest = 0.0;
        for (auto& record : Records(r))
            if (Audible(*record))
                largest = std::max(largest,
                                   id == RD_MAX_SIGNAL ? record->GetSignal() : record->audioLevel);
        Write(out, static_cast<float>(largest));
        return 1;
    }
    static int IsTransmitting(CRadioModel& r, int, void* out) {
        std::uint32_t transmitting = 0;
        // In HLA the transmitter's PTT word decides. In DIS the radio must be keyed and one of its
        // records must be its own entity.
        if (r.m_nNetworkMode.load() & NET_HLA) {
            transmitting = r.m_transmitter.PttWord() != 0;
        } else if (r.IsKeyed()) {
            for (auto& record : r.m_receiver.DisRecords())
                if (r.IsOwnEntity(*record)) transmitting = 1;
        }
        Write(out, transmitting);
        return 1;
    }
    static int XmitLevel(CRadioModel& r, int, void* out) {
        // 0.0 whenever the radio is not keyed.
        Write(out, r.IsKeyed() ? static_cast<float>(r.m_transmitter.Level()) : 0.0f);
        return 1;
    }
    // The value holds an index into the audible records, strongest first.
    static int XmitId(CRadioModel& r, int, void* out) {
        // The host writes a u16 index into the same buffer that receives the id.
        const auto index = Read<std::uint16_t>(out);
        std::vector<const CReceive*> sorted;
        for (auto& record : Records(r)) {
            if (!Audible(*record)) continue;
            // Each record goes before the first weaker one, so equal signals keep their order.
            // Example: signals 3, 5, 5 sort as the first 5, the second 5, then 3.
            auto at = std::find_if(sorted.begin(), sorted.end(), [&](const CReceive* s) {
                return s->GetSignal() < record->GetSignal();
            });
            sorted.insert(at, record.get());
        }
        // Found ids return 0; an index past the end writes a zeroed id and returns 1.
        if (index >= sorted.size()) {
            WriteId(out, RadioId{});
            return 1;  // past the end: 1, not 0
        }
        WriteId(out, sorted[index]->id);
        return 0;
    }
    static int RecvCryptoSystem(CRadioModel& r, int, void* out) {
        const bool hla = (r.m_nNetworkMode.load() & NET_HLA) != 0;
        std::uint32_t system = 0;
        for (auto& record : Records(r)) {
            if (!record->squelchOpen || record->cryptoSystem == 0) continue;
            // In DIS with plain transmissions allowed, records with key 0 are skipped. The last
            // qualifying record wins, not the strongest.
            if (!hla && r.m_params.allowPlainXmit && record->cryptoKey == 0) continue;
            system = record->cryptoSystem;
        }
        Write(out, system);
        return 1;
    }
    static int AudibleCount(CRadioModel& r, int, void* out) {
        std::uint32_t count = 0;
        for (auto& record : Records(r))
            if (Audible(*record)) ++count;
        Write(out, count);
        return 1;
    }
    static int StrongestXmitId(CRadioModel& r, int, void* out) {
        const CReceive* strongest = nullptr;
        for (auto& record : Records(r))
            if (Audible(*record) && (!strongest || record->GetSignal() > strongest->GetSignal()))
                strongest = record.get();
        // With nothing audible, the answer is 0 and the buffer is left untouched.
        if (!strongest) return 0;
        WriteId(out, strongest->id);
        return 1;
    }

    static constexpr Entry kGet[] = {
        {RD_MAX_SIGNAL, Largest},
        {RD_MAX_AUDIO_LEVEL, Largest},
        {RD_IS_TRANSMITTING, IsTransmitting},
        {RD_XMIT_LEVEL, XmitLevel},
        {RD_XMIT_ID, XmitId},
        {RD_RECV_CRYPTO_SYSTEM, RecvCryptoSystem},
        {RD_AUDIBLE_COUNT, AudibleCount},
        {RD_STRONGEST_XMIT_ID, StrongestXmitId},
    };
};

int CRadioModel::SetRadioData(int id, void* value) {
    // A null pointer answers 0 without taking the lock.
    if (!value) return 0;
    Guard lock(*this);
    return RadioDataTable::Find(RadioDataTable::kSet, *this, id, value);
}

int CRadioModel::GetRadioData(int id, void* out) {
    // A null pointer answers 0 without taking the lock.
    if (!out) return 0;
    Guard lock(*this);
    return RadioDataTable::Find(RadioDataTable::kGet, *this, id, out);
}
