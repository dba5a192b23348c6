/*
 * Implements what every device shares: transmit lists held by the keying unit, mono keying,
 * capture delivery through the optional band-pass filter, device data, WAV-player slots and the
 * data-device callbacks. List, keying and filter work runs under the device's recursive mutex, so
 * a derived delivery can key from inside it. Keying resets the filter, and unkeying drains the
 * samples it holds back to the matching radios before they are unkeyed, so the order of steps in
 * KeyMono matters. Most keying, recording and playback entries are fixed answers for devices
 * without those features. The DirectSound pointer has its own leaf mutex.
 */
#include "audio/device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/timer_wav_player.h"
#include "base/library.h"
#include "codecs/level.h"
#include "halcyra/halcyra.h"
#include "interphone/ics_model.h"
#include "radio/radio_model.h"

// The capture size is read from the library once, at construction; a later library setting does
// not reach an existing device.
CDevice::CDevice() : m_nCaptureSize(hcy::Library().m_nCaptureSize.load()) {}

// The qualified call runs the base Close only; a derived part is already destroyed when this runs.
CDevice::~CDevice() {
    // Players go before anything they may play on.
    CDevice::Close();
}

int CDevice::SetShortValue(std::uint16_t value) {
    Lock lock(m_mutex);
    m_nShortValue = value;
    return 1;
}

int CDevice::SetLongValue(std::uint32_t value) {
    Lock lock(m_mutex);
    m_nLongValue = value;
    return 1;
}

void CDevice::Close() {
    std::vector<std::shared_ptr<CWavPlayer>> players;
    {
        Lock lock(m_mutex);
        // Swapping empties the list at once, so a PlayWavFile during the stops creates new players
        // instead of reusing ones being stopped.
        players.swap(m_arrWavPlayers);
    }
    // Stopping waits for a chunk in delivery: not under the mutex.
    for (auto& player : players) player->Stop();
}

// ---------------------------------------------------------------------------
// Transmit lists

int CDevice::AddRadioXmitPath(CRadioModel* radio) {
    if (!radio) return 0;
    Lock lock(m_mutex);
    // When AddRadio refuses the radio, 0 returns and the radio is neither attached nor keyed.
    if (!m_keying.AddRadio(radio, "Transmit path already established for this device")) return 0;
    radio->SetXmitAttached(1);
    // A radio added while the device is keyed joins the transmission at once, keyed with this
    // device's source word.
    if (m_keying.IsKeyed()) radio->SetPTT(1, MonoSourceWord());
    return 1;
}

int CDevice::RemoveRadioXmitPath(CRadioModel* radio) {
    if (!radio) return 0;
    Lock lock(m_mutex);
    radio->SetXmitAttached(0);
    // RemoveRadio decides whether the callback runs; when it does, the radio is unkeyed with this
    // device's word.
    m_keying.RemoveRadio(radio, [&](CRadioModel* r) { r->SetPTT(0, MonoSourceWord()); });
    return 1;
}

void CDevice::ReportInvalidChannel(int channel) const {
    // The handle is atomic, so the report needs no mutex.
    hcy::Library().SetErrorf("Invalid channel %d for device %d.", channel, m_nHandle.load());
}

// A device without channels has none to wire.
int CDevice::AddRadioXmitPathOnChannel(CRadioModel*, int channel) {
    ReportInvalidChannel(channel);
    return 0;
}
int CDevice::RemoveRadioXmitPathOnChannel(CRadioModel*, int channel) {
    ReportInvalidChannel(channel);
    return 0;
}

int CDevice::AddIntercomXmitPath(CICSModel* interphone) {
    if (!interphone) return 0;
    Lock lock(m_mutex);
    // No duplicate message is passed, and unlike a radio, an interphone added while keyed is not
    // set talking here.
    return m_keying.AddInterphone(interphone, nullptr) ? 1 : 0;
}

int CDevice::RemoveIntercomXmitPath(CICSModel* interphone) {
    if (!interphone) return 0;
    Lock lock(m_mutex);
    // Unkeys with SetTalk and the mono word, as RemoveRadioXmitPath does with SetPTT.
    m_keying.RemoveInterphone(interphone, [&](CICSModel* i) { i->SetTalk(0, MonoSourceWord()); });
    return 1;
}

int CDevice::AddIntercomXmitPathOnChannel(CICSModel*, int channel) {
    ReportInvalidChannel(channel);
    return 0;
}
int CDevice::RemoveIntercomXmitPathOnChannel(CICSModel*, int channel) {
    ReportInvalidChannel(channel);
    return 0;
}
int CDevice::SetTransmitPathChannels(CRadioModel*, const int*, int) { return 0; }

void CDevice::KeyMono(int on) {
    const std::uint32_t word = MonoSourceWord();
    // A transmission's filter starts from silence and ends with what the
    // filter still holds back of it.
    if (on)
        m_filter.Reset();
    else
        RunOutFilter(word);
    // Members are keyed or unkeyed only after the drain, so the tail reaches radios still keyed
    // with this word.
    m_keying.KeyListed(on, word);
    m_keying.SetKeyed(on != 0);
}

// Unkeying must come before clearing: with empty lists KeyMono would reach no one.
void CDevice::ReleaseTransmitLists() {
    KeyMono(0);
    m_keying.ClearLists();
    m_keying.Unkeyed();
}

// Returns a copy, which callers may walk after the mutex is released.
std::vector<CRadioModel*> CDevice::GetRadioXmitList() const {
    Lock lock(m_mutex);
    return m_keying.Radios();
}

std::vector<CICSModel*> CDevice::GetIntercomXmitList() const {
    Lock lock(m_mutex);
    return m_keying.Interphones();
}

// ---------------------------------------------------------------------------
// Keying and settings: the base has nothing to key.

int CDevice::SetPTT(int, int) { return 1; }
int CDevice::SetCaptureHold(int, int) { return 1; }

int CDevice::SetCaptureSize(std::uint32_t bytes) {
    // The filter follows the length of the blocks it is given, so nothing
    // the capture thread uses is freed here.
    m_nCaptureSize = bytes;
    // Not under the mutex: the atomic store is all the later buffers read.
    return 1;
}

// Of these unsupported settings, sidetone, the three array setters and SetChannelVoxLevel answer
// 0; the rest answer 1 and change nothing.
int CDevice::SetSidetoneVolume(float) { return 0; }
int CDevice::SetVoxEnable(int) { return 1; }
int CDevice::SetVoxLevel(float) { return 1; }
int CDevice::SetVoxEnables(const int*, int) { return 0; }
int CDevice::SetVoxLevels(const float*, int) { return 0; }
int CDevice::SetVoxOffDelays(const int*, int) { return 0; }
int CDevice::SetChannelVoxEnable(int, int) { return 1; }
int CDevice::SetSplitVoxLevel(float, float) { return 1; }
int CDevice::SetChannelVoxLevel(float, int) { return 0; }
int CDevice::SetChannelVoxOffDelay(int, int) { return 1; }

std::uint32_t CDevice::SetChannelMask(std::uint32_t mask) {
    // Stored atomically without the mutex and echoed back unchecked.
    m_nChannelMask = mask;
    return mask;
}

// ---------------------------------------------------------------------------
// Delivery, voice-operated keying and the band-pass filter

bool CDevice::WantsXmitFilter(const CRadioModel& radio) { return radio.IsXmitFilterOn(); }

const std::int16_t* CDevice::FilteredCopy(const std::int16_t* block, std::uint32_t bytes) {
    // An odd trailing byte is dropped: 641 bytes filter 320 samples.
    const std::uint32_t count = bytes / 2;
    // The scratch only grows, so shorter blocks later reuse it.
    if (m_filtered.size() < count) m_filtered.resize(count);
    m_filter.Filter(block, m_filtered.data(), count);
    return m_filtered.data();
}

void CDevice::RunOutFilter(std::uint32_t word) {
    // Without designed taps nothing was filtered, so nothing is held back.
    if (!m_filter.IsDesigned()) return;
    std::int16_t tail[CBandPassFilter::kLag];
    const std::uint32_t count = m_filter.Drain(tail);
    // Drain gives 0 when nothing was filtered since the last Reset, as when a key ends before any
    // block arrived.
    if (count == 0) return;
    // Only radios still keyed with this word get the tail: 32 samples, sent as 64 bytes at the
    // capture rate.
    for (CRadioModel* radio : m_keying.Radios())
        if (radio && WantsXmitFilter(*radio) && radio->GetPttSource() == word)
            radio->TransmitAudio(tail, 2 * count, m_nSampleRate.load(), word);
}

void CDevice::DeliverCapture(const std::int16_t* block, std::uint32_t bytes) {
    if (!block) return;
    Lock lock(m_mutex);
    // Rate and word are read once, so every member gets the same values for this block.
    const std::uint32_t rate = m_nSampleRate.load();
    const std::uint32_t word = MonoSourceWord();
    // One filtered copy per block, shared by every radio that asks for it;
    // the others get the block as captured.
    const std::int16_t* filtered = nullptr;
    for (CRadioModel* radio : m_keying.Radios()) {
        if (!radio) continue;
        // A radio keyed by someone else hears nothing from this device.
        const std::uint32_t keyedBy = radio->GetPttSource();
        // Source 0 passes, so a radio keyed by no one is handed the block too.
        if (keyedBy != 0 && keyedBy != word) continue;
        const std::int16_t* samples = block;
        // Before a band is set, every radio gets the raw block even when it asks for the filter.
        if (m_filter.IsDesigned() && WantsXmitFilter(*radio)) {
            // The filter runs at most once per block because each call advances its history; a
            // second run would shift it twice.
            if (!filtered) filtered = FilteredCopy(block, bytes);
            samples = filtered;
        }
        radio->TransmitAudio(samples, bytes, rate, word);
    }
    // Interphones always get the raw block, whatever the filter or the radios' keying.
    for (CICSModel* interphone : m_keying.Interphones())
        if (interphone) interphone->SendAudio(block, bytes, rate);
}

float CDevice::VoxLevelOf(const std::int16_t* block, std::uint32_t bytes) const {
    // An RMS level of 0.8 gives 0.008, the default VOX threshold.
    return hcy::ComputeRmsLevel(block, bytes, static_cast<std::int32_t>(m_nSampleRate.load())) /
           100.0f;
}

int CDevice::DesignBandPass(int rate, double low, double high) {
    Lock lock(m_mutex);
    // 0, with the taps unchanged, for a rate below 1 Hz or a non-finite edge.
    return m_filter.Design(rate, low, high) ? 1 : 0;
}

double CDevice::GetFilterCoefficient(int m) const {
    Lock lock(m_mutex);
    // Bad indices and an undesigned filter both give 0.0, which a caller cannot tell from a zero
    // tap.
    if (m < 0 || m >= CBandPassFilter::kTaps || !m_filter.IsDesigned()) return 0.0;
    return m_filter.Coefficient(m);
}

// ---------------------------------------------------------------------------
// Device data

int CDevice::SetDeviceData(int code, void* value) {
    switch (code) {
    case DEVDATA_FILTER_BAND: {
        if (!value) return 0;
        double edges[2];
        // Copying the two doubles out makes no assumption about the alignment of the host's
        // pointer.
        std::memcpy(edges, value, sizeof edges);
        if (!std::isfinite(edges[0]) || !std::isfinite(edges[1])) {
            hcy::Library().SetError("Non-finite value sent to SetDeviceData.");
            return 0;
        }
        // The lock comes after validation, so a rejected band keeps the old edges and taps; the
        // recursive mutex lets DesignBandPass lock again.
        Lock lock(m_mutex);
        m_fLowEdge = edges[0];
        m_fHighEdge = edges[1];
        DesignBandPass(static_cast<int>(m_nSampleRate.load()), m_fLowEdge, m_fHighEdge);
        return 1;
    }
    case DEVDATA_SHARED_SOURCE: {
        if (!value) return 0;
        int shared;
        std::memcpy(&shared, value, sizeof shared);
        // Any non-zero int sets the flag.
        m_bSharedSource = shared != 0;
        return 1;
    }
    default: return 0;
    }
}

int CDevice::GetDeviceData(int code, void* out) {
    // Only DEVDATA_KEYED is readable; it writes 1 or 0 as a u32.
    if (code != DEVDATA_KEYED || !out) return 0;
    const std::uint32_t keyed = IsKeyed() ? 1u : 0u;
    std::memcpy(out, &keyed, sizeof keyed);
    return 1;
}

int CDevice::PostData(void*, int) { return 0; }

// ---------------------------------------------------------------------------
// WAV players

int CDevice::PlayWavFile(const char* path, float volume, int channel, int loop) {
    if (!path) return 0;
    std::shared_ptr<CWavPlayer> player;
    Lock lock(m_mutex);
    std::size_t index = 0;
    while (index < m_arrWavPlayers.size() && m_arrWavPlayers[index]->IsPlaying()) ++index;
    if (index < m_arrWavPlayers.size()) {
        player = m_arrWavPlayers[index];
    } else {
        // A new player's index is the list size before the push.
        player = std::make_shared<CTimerWavPlayer>();
        m_arrWavPlayers.push_back(player);
    }
    // An idle player has no timer running, so nothing waits here for a
    // chunk in delivery.
    player->SetOutput(GetDirectSound(), volume, channel);
    player->SetLoop(loop != 0);
    player->SetNotify(true);
    player->SetOwner(this);
    // A player that fails to play stays in the list for later reuse.
    if (!player->Play(path, 0)) return 0;
    // Player 0 and a failure both return 0: the empty last error tells them
    // apart.
    hcy::Library().ClearError();
    return static_cast<int>(index);
}

int CDevice::StopWavFile(int index) {
    std::shared_ptr<CWavPlayer> player;
    {
        Lock lock(m_mutex);
        // An index outside the list is no player and stops nothing.
        if (index < 0 || static_cast<std::size_t>(index) >= m_arrWavPlayers.size()) return 1;
        player = m_arrWavPlayers[static_cast<std::size_t>(index)];
    }
    // Stopped outside the mutex, as in Close, since stopping may wait for a chunk in delivery.
    player->Stop();
    return 1;
}

// The base keeps finished players for reuse and does nothing else.
int CDevice::OnWavPlayerDone(CWavPlayer*) { return 1; }

// ---------------------------------------------------------------------------
// Recording and playback: not this kind of device.

int CDevice::StartRecord(const char*, int) { return 0; }
int CDevice::SetRecordMode(int) { return 0; }
int CDevice::GetCurrentPosn() { return 0; }
int CDevice::StopRecord() { return 0; }
int CDevice::SetPlaybackChan(int) { return 0; }
int CDevice::StartPlayback(const char*, int) { return 0; }
int CDevice::SetNewPlayPosn(int) { return 0; }
int CDevice::StopPlayback() { return 0; }

// ---------------------------------------------------------------------------
// Output side and data-device callbacks

plat::LPDIRECTSOUND CDevice::GetDirectSound() const { return nullptr; }

plat::LPDIRECTSOUND CDevice::DirectSoundObject() const {
    // Only the leaf lock, so receive paths may call this under their own locks.
    std::lock_guard<std::mutex> lock(m_dsMutex);
    return m_pDirectSound;
}

void CDevice::SetDirectSound(plat::LPDIRECTSOUND ds) {
    std::lock_guard<std::mutex> lock(m_dsMutex);
    m_pDirectSound = std::move(ds);
}

bool CDevice::NotifyHost(int radioUserId, const CReceive* record, int code, double* value) {
    // False tells the caller the notice went nowhere.
    if (!m_pNotifyProc) return false;
    // The const_cast only fits the host's callback type; the record is passed through unread.
    m_pNotifyProc(radioUserId, const_cast<CReceive*>(record), code, value);
    return true;
}

int CDevice::ReceiveAudio(int radioUserId, const CReceive* record, const std::int16_t* samples,
                          std::uint32_t bytes, std::uint32_t sampleRate) {
    // Without a host callback the audio is dropped, yet 1 is returned.
    if (m_pAudioProc)
        m_pAudioProc(radioUserId, const_cast<CReceive*>(record), samples, bytes, sampleRate);
    return 1;
}

int CDevice::OnReceiveEnd(int, const CReceive*) { return 1; }

// ---------------------------------------------------------------------------
// CFloatArray

void CFloatArray::SetAt(int index, float value) {
    // A negative index is ignored before the lock is taken.
    if (index < 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto at = static_cast<std::size_t>(index);
    // The gap fills with 0.0: SetAt(3, x) on an empty array gives size 4, with three zeros before
    // x.
    if (m_values.size() <= at) m_values.resize(at + 1, 0.0f);
    m_values[at] = value;
}

float CFloatArray::GetAt(int index) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reads outside the array give 0.0 and never grow it.
    if (index < 0 || static_cast<std::size_t>(index) >= m_values.size()) return 0.0f;
    return m_values[static_cast<std::size_t>(index)];
}

void CFloatArray::RemoveAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.clear();
}

int CFloatArray::GetSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_values.size());
}
