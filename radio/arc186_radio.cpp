/*
 * Turns requested frequencies into band-checked tunings. SetFrequency rounds both values to 100 Hz
 * and records them as asked. It then either substitutes a guard frequency (mode 1 or 2 while that
 * band's flag is zero), switches modulation and squelch to the FM or AM band the receive value
 * lies in, or tunes to 0 Hz. The tuned pair is kept as the main setting for RD_FREQ_MODE to return
 * to. SetRadioData changes guard frequencies, squelch levels, band flags and the test tone;
 * squelch and flag changes act at once only for the band last tuned. The tone device made in the
 * constructor is released in the destructor and in ReleasePlayback.
 */
#include "radio/arc186_radio.h"

#include <cmath>

#include "audio/playback_device.h"
#include "base/library.h"
#include "halcyra/halcyra.h"
#include "radio/radio_data.h"

using hcy::radio::Read;
using hcy::radio::RoundTo100Hz;

namespace {

// Every configuration key of this radio is read from this one section.
constexpr const char* kSection = "ARC186";

// Integers of the file count as unsigned 32-bit values.
double FrequencyKey(const char* key, int byDefault) {
    // Example: a stored -1 reads as 4294967295 Hz, not as a negative frequency.
    return static_cast<std::uint32_t>(hcy::Library().GetProfileInt(kSection, key, byDefault));
}

std::uint16_t ModulationKey(const char* key, int byDefault) {
    // The narrowing keeps the low 16 bits, so a stored 65539 reads as modulation 3.
    return static_cast<std::uint16_t>(hcy::Library().GetProfileInt(kSection, key, byDefault));
}

// Both ends are inclusive, so a band's minimum and maximum frequencies both tune into it.
bool Within(double f, double low, double high) { return low <= f && f <= high; }

}  // namespace

CArc186RadioModel::CArc186RadioModel(hcy::radio::RadioLinks links,
                                     std::shared_ptr<const hcy::radio::PlaybackDevices> devices)
    : CSecureRadioModel(std::move(links), std::move(devices)) {
    Params().system = 1;
    m_fMinAmFreq = FrequencyKey("MinAMFreq", 116000000);
    m_fMaxAmFreq = FrequencyKey("MaxAMFreq", 151975000);
    m_fMinFmFreq = FrequencyKey("MinFMFreq", 30000000);
    m_fMaxFmFreq = FrequencyKey("MaxFMFreq", 87975000);
    m_fAmGuardFreq = FrequencyKey("AMGuardFreq", 121500000);
    m_fFmGuardFreq = FrequencyKey("FMGuardFreq", 40500000);
    m_strTestToneWav = hcy::Library().GetProfileString(kSection, "TestToneWav", "");
    // The device lives as long as the radio, and ReleasePlayback frees it early.
    m_pTestToneDevice = MakePlaybackDevice(true, false, true);
}

CArc186RadioModel::~CArc186RadioModel() { ReleaseDevice(m_pTestToneDevice); }

void CArc186RadioModel::ReleasePlayback() {
    ReleaseDevice(m_pTestToneDevice);
    // The radio's own tone device is released before the base releases its playback.
    CSecureRadioModel::ReleasePlayback();
}

void CArc186RadioModel::SetXmitAttached(int attached) {
    // Any non-zero value attaches the tone to transmission, zero detaches it; the base then
    // handles its own attachment.
    AttachTone(m_pTestToneDevice, attached != 0);
    CSecureRadioModel::SetXmitAttached(attached);
}

void CArc186RadioModel::TuneBand(int band) {
    // Any band other than kFmBand takes the AM keys and squelch.
    const bool fm = band == kFmBand;
    Params().majorModulation =
        fm ? ModulationKey("FMMajorModulation", 3) : ModulationKey("AMMajorModulation", 1);
    Params().detailModulation =
        fm ? ModulationKey("FMDetailModulation", 1) : ModulationKey("AMDetailModulation", 2);
    // The squelch level is the one stored for this band, which RD_AM_SQUELCH and RD_FM_SQUELCH may
    // have changed.
    CRadioModel::SetSquelchLevel(fm ? m_fFmSquelch : m_fAmSquelch);
    // m_nBand later decides which squelch and flag changes reach the tuning at once.
    m_nBand = band;
}

// Only the receive frequency chooses the band; keying tests the transmit
// frequency.
int CArc186RadioModel::SetFrequency(double receiveHz, double transmitHz) {
    // Non-finite values reach the base unrounded and leave the band and saved setting untouched.
    if (!std::isfinite(receiveHz) || !std::isfinite(transmitHz))
        return CRadioModel::SetFrequency(receiveHz, transmitHz);  // refused there
    Guard lock(*this);
    double rx = RoundTo100Hz(receiveHz), tx = RoundTo100Hz(transmitHz);
    // The asked values are recorded before any guard or band substitution.
    m_fAskedRx = rx;
    m_fAskedTx = tx;
    // A guard mode overrides the request without changing band or modulation. If that band's flag
    // is set, the request falls through to the band checks.
    if (m_nFreqMode == 1 && !m_nAmModeFlag) {
        rx = tx = m_fAmGuardFreq;
    } else if (m_nFreqMode == 2 && !m_nFmModeFlag) {
        rx = tx = m_fFmGuardFreq;
    } else if (Within(rx, m_fMinFmFreq, m_fMaxFmFreq) && !m_nFmModeFlag) {
        TuneBand(kFmBand);
    } else if (Within(rx, m_fMinAmFreq, m_fMaxAmFreq) && !m_nAmModeFlag) {
        TuneBand(kAmBand);
    } else {
        // Outside both bands the band and modulation stay as last tuned.
        rx = tx = 0.0;
    }
    // What is actually tuned, guard frequency included, becomes the main setting.
    m_fSavedMainRx = rx;
    m_fSavedMainTx = tx;
    return CRadioModel::SetFrequency(rx, tx);
}

// Keying only within a band; a release always.
int CArc186RadioModel::SetPTT(int on, std::uint32_t source) {
    {
        Guard lock(*this);
        // This is the tuned transmit frequency, so after an out-of-band request it is 0 Hz and
        // keying is refused.
        const double tx = Params().xmitFrequency;
        if (on && !Within(tx, m_fMinAmFreq, m_fMaxAmFreq) &&
            !Within(tx, m_fMinFmFreq, m_fMaxFmFreq))
            return RefuseOutOfBand();
    }
    // Releases, and keys inside a band, go to the secure base after the lock is dropped.
    return CSecureRadioModel::SetPTT(on, source);
}

bool CArc186RadioModel::IsToneSource(std::uint32_t source) const {
    return source == SourceOf(m_pTestToneDevice);
}

int CArc186RadioModel::SetRadioData(int id, void* value) {
    // A null pointer answers 0 before any lock or change.
    if (!value) return 0;
    Guard lock(*this);
    switch (id) {
    case RD_MODE2_FREQ:
    case RD_MODE1_FREQ: {
        const auto hertz = Read<double>(value);
        if (!std::isfinite(hertz)) {
            hcy::Library().SetError("Non-finite value sent to SetRadioData.");
            return 0;
        }
        (id == RD_MODE2_FREQ ? m_fFmGuardFreq : m_fAmGuardFreq) = hertz;
        return 1;
    }
    case RD_FREQ_MODE:
        // A retune: what the radio hears and sends changes at once. The
        // mode flags are not asked, and the modulation stays the band's.
        m_nFreqMode = Read<std::int32_t>(value);
        // Any mode value other than 1 or 2 retunes to the saved main setting.
        if (m_nFreqMode == 1)
            Retune(m_fAmGuardFreq, m_fAmGuardFreq);
        else if (m_nFreqMode == 2)
            Retune(m_fFmGuardFreq, m_fFmGuardFreq);
        else
            Retune(m_fSavedMainRx, m_fSavedMainTx);
        return 1;
    case RD_TONE:
        if (Read<std::int32_t>(value))
            StartTone(m_pTestToneDevice, m_strTestToneWav);
        else
            StopTone(m_pTestToneDevice);
        return 1;
    case RD_TEST_TONE_WAV:
        // A playing tone stops; the new file plays at the next RD_TONE.
        m_strTestToneWav = hcy::radio::ReadText(value);
        StopTone(m_pTestToneDevice);
        return 1;
    case RD_AM_SQUELCH:
    case RD_FM_SQUELCH: {
        const auto level = Read<float>(value);
        if (!std::isfinite(level)) {
            hcy::Library().SetError("Non-finite value sent to SetRadioData.");
            return 0;
        }
        const bool am = id == RD_AM_SQUELCH;
        (am ? m_fAmSquelch : m_fFmSquelch) = level;
        // For the other band the level is only stored until TuneBand selects it.
        if (m_nBand == (am ? kAmBand : kFmBand)) CRadioModel::SetSquelchLevel(level);
        return 1;
    }
    case RD_AM_MODE_FLAG:
    case RD_FM_MODE_FLAG: {
        const bool am = id == RD_AM_MODE_FLAG;
        (am ? m_nAmModeFlag : m_nFmModeFlag) = Read<std::int32_t>(value);
        // This reruns the band choice with 0 Hz. With the default bands, that tunes 0 Hz unless a
        // guard mode still applies.
        if (m_nBand == (am ? kAmBand : kFmBand)) SetFrequency(0.0, 0.0);
        return 1;
    }
    // Every other id goes to the secure radio.
    default: return CSecureRadioModel::SetRadioData(id, value);
    }
}
