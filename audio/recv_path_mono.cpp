/*
 * Implements the mono receive path: each receive record gets an output buffer of its own (the
 * local source one with no record), plus three noise buffers of random bytes and a looping
 * resource sound built from a WAV image made in memory. A source calls UpdateSourceGain first,
 * which claims and levels a buffer; WriteAudio then fills it, and StopSource, EndSource or
 * ForgetSource let it go, while StopIdleOutputBuffers trims what stays idle. Every public member
 * takes m_mutex; the Locked helpers expect it held. On a data device no buffers exist: a gain
 * change goes to the host through NotifyHost, after the lock is released. EndSource can hold the
 * squelch tail back on a timer pump until the stream's queued audio has played.
 */
#include "audio/recv_path_mono.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "audio/device.h"
#include "audio/output_buffer.h"
#include "base/library.h"
#include "hcyplat/clock.h"
#include "hcyplat/crt.h"
#include "hcyplat/timer.h"
#include "interphone/ics_model.h"
#include "radio/radio_model.h"
#include "radio/receive.h"

namespace {

using plat::DWORD;

// Notice code handed to CDevice::NotifyHost, together with the new gain, when a transmitter's gain
// on a data device changes.
constexpr int kDevDataRecvGain = 403;  // data-device notice: a transmitter's new gain
// Size of the WAV header: CreateResourceSoundBuffer reads the rate at offset 24, the bits at 34
// and the data length at 40, and the samples start right after it.
constexpr std::uint32_t kWavHeaderBytes = 44;

// Takes long long so that callers can pass differences such as a noise base minus 10000 without
// overflow; anything past either end is held at DSBVOLUME_MIN or DSBVOLUME_MAX.
long ClampVolume(long long volume) {
    return static_cast<long>(
        std::clamp<long long>(volume, plat::DSBVOLUME_MIN, plat::DSBVOLUME_MAX));
}

// Little-endian read, last byte first: the bytes 0x80 0x3E with bytes = 2 give 0x3E80 = 16000.
std::uint32_t ReadLe(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

// Locks the buffer from offset 0; a lost buffer is restored once and locked again, and the second
// result is what is returned.
plat::HRESULT LockRestoring(const plat::LPDIRECTSOUNDBUFFER& buffer, std::uint32_t bytes, void** p1,
                            DWORD* n1, void** p2, DWORD* n2) {
    plat::HRESULT hr = buffer->Lock(0, bytes, p1, n1, p2, n2, 0);
    if (hr == plat::DSERR_BUFFERLOST) {
        buffer->Restore();
        hr = buffer->Lock(0, bytes, p1, n1, p2, n2, 0);
    }
    return hr;
}

// Always two channels: a 16-bit frame is 2 * 16 / 8 = 4 bytes, so at 16000 Hz that is 64000 bytes
// per second.
plat::WAVEFORMATEX StereoPcm(std::uint32_t rate, unsigned bits) {
    plat::WAVEFORMATEX format;
    format.wFormatTag = plat::WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = rate;
    format.nBlockAlign = static_cast<unsigned short>(2 * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.wBitsPerSample = static_cast<unsigned short>(bits);
    return format;
}

}  // namespace

// The lock can hand back two regions, and the second is filled from source + n1. The source must
// hold `bytes` bytes. If the lock fails, nothing is written.
void CopyToBuffer(const void* source, const plat::LPDIRECTSOUNDBUFFER& buffer,
                  std::uint32_t bytes) {
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (LockRestoring(buffer, bytes, &p1, &n1, &p2, &n2) != plat::DS_OK) return;
    std::memcpy(p1, source, n1);
    if (p2 && n2) std::memcpy(p2, static_cast<const std::uint8_t*>(source) + n1, n2);
    buffer->Unlock(p1, n1, p2, n2);
}

// Every byte is plat::rand() >> 7 cut to 8 bits, after the generator is seeded from the current
// time.
void FillNoise(const plat::LPDIRECTSOUNDBUFFER& buffer, std::uint32_t bytes) {
    std::vector<std::uint8_t> noise(bytes);
    plat::srand(static_cast<unsigned>(std::time(nullptr)));
    for (auto& b : noise) b = static_cast<std::uint8_t>(plat::rand() >> 7);
    CopyToBuffer(noise.data(), buffer, bytes);
}

// Built once on first use as a function-local static, and then valid for the rest of the program:
// a 44-byte header for 16 kHz, 16-bit stereo PCM, followed by 82900 bytes of generated samples.
const std::vector<std::uint8_t>& NoiseResource() {
    static const std::vector<std::uint8_t> blob = [] {
        constexpr std::uint32_t kRate = 16000, kDataBytes = 82900;  // [Hz], [bytes]
        std::vector<std::uint8_t> out(kWavHeaderBytes + kDataBytes);
        auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        };
        std::memcpy(out.data(), "RIFF", 4);
        // RIFF size is the file length minus the 8 bytes of the tag and this field: 36 + 82900 =
        // 82936.
        put(4, 36 + kDataBytes, 4);
        std::memcpy(out.data() + 8, "WAVEfmt ", 8);
        put(16, 16, 4);
        put(20, 1, 2);  // PCM
        put(22, 2, 2);  // stereo
        put(24, kRate, 4);
        put(28, kRate * 4, 4);  // [bytes/s]
        put(32, 4, 2);          // block align
        put(34, 16, 2);         // bits per sample
        std::memcpy(out.data() + 36, "data", 4);
        put(40, kDataBytes, 4);
        // Soft hiss from a fixed generator: the same bytes on every load.
        std::uint32_t x = 0x2545F491u;
        // Writes two bytes per sample, and the i + 1 guard keeps a half sample from being written.
        // 82900 is even, so 41450 samples fill the data.
        for (std::uint32_t i = kWavHeaderBytes; i + 1 < out.size(); i += 2) {
            // Linear congruential step; the unsigned arithmetic wraps modulo 2^32.
            x = x * 1664525u + 1013904223u;
            // x >> 16 lies in 0..65535; divided by 8 it lies in 0..8191, and minus 4096 it lies in
            // -4096..4095, a low level next to the 16-bit range.
            const auto sample =
                static_cast<std::int16_t>(static_cast<std::int32_t>(x >> 16) / 8 - 4096);
            put(i, static_cast<std::uint16_t>(sample), 2);
        }
        return out;
    }();
    return blob;
}

// ---------------------------------------------------------------------------

CRecvPathMono::CRecvPathMono() {
    // The level comes from a file: keep the arithmetic in range.
    const long long level =
        std::clamp(hcy::Library().GetProfileInt("Radio", "SquelchLevel", 7), -1000, 1000);
    // The noise base is (level - 10) * 1000: the default 7 gives -3000. The clamp keeps it in
    // -1011000..990000, and ClampVolume bounds it later.
    m_nNoiseBase = static_cast<int>((level - 10) * 1000);
}

// The pending pump holds a pointer to m_pPendingTail, so it is killed before that object is freed.
CRecvPathMono::~CRecvPathMono() { CancelPendingTail(); }

// False with no device.
bool CRecvPathMono::IsDataDevice() const {
    return m_pDevice && m_pDevice->GetKind() == CDevice::Kind::Data;
}

// Channel 8 pans left, channel 9 pans right, and any other channel is centred.
long CRecvPathMono::ChannelPan() const {
    return m_nChannel == 8   ? plat::DSBPAN_LEFT
           : m_nChannel == 9 ? plat::DSBPAN_RIGHT
                             : plat::DSBPAN_CENTER;
}

// Creates a 16-bit stereo buffer at the library's default rate on the device's DirectSound object
// and fills it with noise. Returns nullptr with no device, no DirectSound object or a failed
// create.
plat::LPDIRECTSOUNDBUFFER CRecvPathMono::CreateNoiseBuffer(std::uint32_t bytes) {
    const plat::LPDIRECTSOUND ds = m_pDevice ? m_pDevice->GetDirectSound() : nullptr;
    if (!ds) return nullptr;
    plat::WAVEFORMATEX format = StereoPcm(hcy::Library().m_nDefaultSampleRate.load(), 16);
    plat::DSBUFFERDESC desc;
    desc.dwFlags = COutputBuffer::kBufferFlags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &format;
    plat::LPDIRECTSOUNDBUFFER buffer;
    if (ds->CreateSoundBuffer(&desc, &buffer, nullptr) != plat::DS_OK || !buffer) return nullptr;
    FillNoise(buffer, bytes);
    return buffer;
}

// The format is read back from the blob's own header. A data length of 0, or one longer than the
// blob holds, is refused. On any failure m_pResourceSound stays null, and the next
// CreateAttachedSounds tries again.
void CRecvPathMono::CreateResourceSoundBuffer() {
    const plat::LPDIRECTSOUND ds = m_pDevice ? m_pDevice->GetDirectSound() : nullptr;
    const std::vector<std::uint8_t>& wave = NoiseResource();
    if (!ds || wave.size() < kWavHeaderBytes) return;
    const std::uint32_t rate = ReadLe(&wave[24], 4);
    const std::uint32_t bits = ReadLe(&wave[34], 2);
    const std::uint32_t dataBytes = ReadLe(&wave[40], 4);
    if (dataBytes == 0 || dataBytes > wave.size() - kWavHeaderBytes) return;
    plat::WAVEFORMATEX format = StereoPcm(rate, bits);
    plat::DSBUFFERDESC desc;
    desc.dwFlags = COutputBuffer::kBufferFlags;
    desc.dwBufferBytes = dataBytes;
    desc.lpwfxFormat = &format;
    plat::LPDIRECTSOUNDBUFFER buffer;
    if (ds->CreateSoundBuffer(&desc, &buffer, nullptr) != plat::DS_OK || !buffer) return;
    CopyToBuffer(wave.data() + kWavHeaderBytes, buffer, dataBytes);
    m_pResourceSound = std::move(buffer);
}

// The DX3 variant is made when the library's m_bOldWindowsNT flag is set.
std::unique_ptr<COutputBuffer> CRecvPathMono::MakeOutputBuffer() {
    if (hcy::Library().m_bOldWindowsNT.load()) return std::make_unique<COutputBufferDX3>();
    return std::make_unique<COutputBuffer>();
}

// A nonzero result counts as success; on zero, GetFreeOutputBuffer marks the buffer inactive and
// returns nullptr.
int CRecvPathMono::StartOutputBuffer(COutputBuffer& buffer, const plat::LPDIRECTSOUND& ds) {
    return buffer.Create(ds);
}

// Reuses the first buffer that is neither the local source, nor active, nor still holding queued
// audio, so an ended stream playing out is not taken. Otherwise a buffer is appended, up to
// kMaxSources + 1. Create runs on the chosen buffer every time, on the current device's
// DirectSound object. A failed buffer stays in m_buffers, inactive, and can be reused later.
COutputBuffer* CRecvPathMono::GetFreeOutputBuffer() {
    COutputBuffer* buffer = nullptr;
    for (auto& b : m_buffers)
        if (b.get() != m_pLocalSource && !b->IsActive() && b->QueuedBytes() == 0) {
            buffer = b.get();
            break;
        }
    if (!buffer) {
        if (m_buffers.size() >= kMaxSources + 1) {  // and the local source
            // Once per crowd: the host learns why a transmitter is not heard.
            if (!m_bFullReported)
                hcy::Library().SetErrorf(
                    "Too many transmitters at once: a receive path plays %zu; the others are "
                    "not heard.",
                    kMaxSources);
            // Stays set until StopIdleOutputBuffers finds room again, so the error is reported
            // once per crowd.
            m_bFullReported = true;
            return nullptr;
        }
        m_buffers.push_back(MakeOutputBuffer());
        buffer = m_buffers.back().get();
    }
    const plat::LPDIRECTSOUND ds = m_pDevice ? m_pDevice->GetDirectSound() : nullptr;
    if (!StartOutputBuffer(*buffer, ds)) {
        buffer->SetActive(false);
        return nullptr;
    }
    // AttachDevice compares this against the next device's object to decide whether the buffers
    // can stay.
    m_buffersDs = ds;
    buffer->SetActive(true);
    return buffer;
}

// Does nothing once a local source exists. Otherwise it takes a buffer with no record.
void CRecvPathMono::CreateLocalSource() {
    if (m_pLocalSource) return;
    COutputBuffer* buffer = GetFreeOutputBuffer();
    if (!buffer) return;
    buffer->SetReceive(nullptr);
    m_pLocalSource = buffer;
}

// Finds the buffer whether it is active or not. A null record gives the local source, which may
// itself be null.
COutputBuffer* CRecvPathMono::FindBuffer(const CReceive* record) const {
    if (!record) return m_pLocalSource;
    for (auto& b : m_buffers)
        if (b.get() != m_pLocalSource && b->GetReceive() == record) return b.get();
    return nullptr;
}

void CRecvPathMono::AttachDevice(CDevice* device) {
    std::lock_guard lock(m_mutex);
    m_pDevice = device;
    if (device) {
        // A path is re-attached only after StopAll stopped its buffers. Those
        // made on another device's object would play there, and a path on a
        // data device owns none: they go.
        const plat::LPDIRECTSOUND ds = IsDataDevice() ? nullptr : device->GetDirectSound();
        // m_buffersDs is locked to compare it; if it has expired, or holds another object, the
        // buffers cannot stay.
        if (!m_buffers.empty() && (!ds || m_buffersDs.lock() != ds)) {
            for (auto& b : m_buffers) b->Stop();
            m_buffers.clear();
            m_pLocalSource = nullptr;
        }
        // Creates only the sounds that are missing, so re-attaching keeps the existing noise
        // buffers.
        if (!IsDataDevice()) CreateAttachedSounds();
    }
    // Active only with both a device and a source.
    m_bActive = m_pDevice && HasSource();
}

// StopAll resets these buffers, so after it a new attach makes them again on the new device.
void CRecvPathMono::CreateAttachedSounds() {
    if (!m_pSquelchNoise) m_pSquelchNoise = CreateNoiseBuffer(kNoiseBytes);
    if (!m_pSquelchTail) m_pSquelchTail = CreateNoiseBuffer(kTailBytes);
    if (!m_pBackgroundNoise) m_pBackgroundNoise = CreateNoiseBuffer(kNoiseBytes);
    if (!m_pResourceSound) CreateResourceSoundBuffer();
    CreateLocalSource();
}

CDevice* CRecvPathMono::GetDevice() const {
    std::lock_guard lock(m_mutex);
    return m_pDevice;
}

void CRecvPathMono::SetRadio(CRadioModel* radio) {
    std::lock_guard lock(m_mutex);
    m_pRadio = radio;
    m_bActive = m_pDevice && HasSource();
}

CRadioModel* CRecvPathMono::GetRadio() const {
    std::lock_guard lock(m_mutex);
    return m_pRadio;
}

void CRecvPathMono::SetIntercom(CICSModel* interphone) {
    std::lock_guard lock(m_mutex);
    m_pIntercom = interphone;
    m_bActive = m_pDevice && HasSource();
}

CICSModel* CRecvPathMono::GetIntercom() const {
    std::lock_guard lock(m_mutex);
    return m_pIntercom;
}

// Stored only: it reaches the noise when PlayLooping or PlayTail applies pan, and reaches a buffer
// at its next UpdateSourceGain.
void CRecvPathMono::SetChannel(int channel) {
    std::lock_guard lock(m_mutex);
    m_nChannel = channel;
}

int CRecvPathMono::GetChannel() const {
    std::lock_guard lock(m_mutex);
    return m_nChannel;
}

bool CRecvPathMono::IsActive() const {
    std::lock_guard lock(m_mutex);
    return m_bActive;
}

void CRecvPathMono::SetNoiseFlag(bool on) {
    std::lock_guard lock(m_mutex);
    m_bNoiseFlag = on;
}

// ---------------------------------------------------------------------------
// Noise

void CRecvPathMono::SetNoiseVolume(long volume) {
    // The resource sound is left out: PlayResourceSound gives it m_nResourceVolume.
    for (auto* b : {&m_pBackgroundNoise, &m_pSquelchNoise, &m_pSquelchTail})
        if (*b) (*b)->SetVolume(volume);
}

// The level is base - (1 - g) * 10000, where g is the radio's master volume, or 0 while the device
// is keyed or there is no radio. With base -3000: g = 0.5 gives -8000, and g = 0 gives -13000,
// clamped to DSBVOLUME_MIN. On a data device the buffers are left alone, but the result is still
// true.
bool CRecvPathMono::UpdateNoiseVolumeLocked() {
    if (!m_pDevice) return false;
    const double g = !m_pDevice->IsKeyed() && m_pRadio ? m_pRadio->GetMasterVolume() : 0.0;
    const long long volume = m_nNoiseBase - static_cast<long long>((1.0 - g) * 10000.0);
    if (!IsDataDevice()) SetNoiseVolume(ClampVolume(volume));
    return true;
}

bool CRecvPathMono::UpdateNoiseVolume() {
    std::lock_guard lock(m_mutex);
    return UpdateNoiseVolumeLocked();
}

// Unmute recomputes the level rather than restoring the one saved before muting.
void CRecvPathMono::MuteNoise(bool mute) {
    std::lock_guard lock(m_mutex);
    if (mute)
        SetNoiseVolume(plat::DSBVOLUME_MIN);
    else
        UpdateNoiseVolumeLocked();
}

// Stop leaves the play position where it is, so the next Play resumes from there, looping.
void CRecvPathMono::PlayLooping(const plat::LPDIRECTSOUNDBUFFER& buffer, bool on, bool pan) {
    if (!buffer) return;
    if (!on) {
        buffer->Stop();
        return;
    }
    if (pan) buffer->SetPan(ChannelPan());
    buffer->Play(0, 0, plat::DSBPLAY_LOOPING);
}

void CRecvPathMono::PlaySquelchNoise(bool on) {
    std::lock_guard lock(m_mutex);
    PlayLooping(m_pSquelchNoise, on, HasPan());
}

void CRecvPathMono::PlayBackgroundNoise(bool on) {
    std::lock_guard lock(m_mutex);
    PlayLooping(m_pBackgroundNoise, on, HasPan());
}

void CRecvPathMono::PlayResourceSound(bool on) {
    std::lock_guard lock(m_mutex);
    if (!m_pResourceSound) return;
    // The volume is set only when starting.
    if (on) m_pResourceSound->SetVolume(ClampVolume(m_nResourceVolume));
    PlayLooping(m_pResourceSound, on, HasPan());
}

// ---------------------------------------------------------------------------
// Sources

bool CRecvPathMono::UpdateSourceGainLocked(const CReceive* record, bool* notice,
                                           double* noticeGain) {
    // Looked up before the removal check, but used only after it.
    COutputBuffer* buffer = FindBuffer(record);
    if (record && record->IsRemoved()) return true;
    // The only false result. Every other case, even one where no buffer is found, returns true.
    if (!HasSource() || !m_pDevice) return false;
    const double master = m_pRadio ? m_pRadio->GetMasterVolume() : m_pIntercom->GetMasterVolume();
    double gain = 0.0;
    // Gains: a PTT-blocked record gives 0; a radio record gives signal * master, e.g. 0.5 * 0.8 =
    // 0.4; a station record or the local source gives master.
    if (record && record->GetPttBlock())
        gain = 0.0;
    else if (record && m_pRadio)
        gain = record->GetSignal() * master;
    else
        gain = master;  // a remote station, or the local source

    if (!buffer) {
        // Only changes are told: a first 0.4 notifies, a repeat of 0.4 does not, and a move to 0.2
        // notifies again. A null record is keyed like any other record.
        if (IsDataDevice()) {
            auto told = std::find_if(m_toldGains.begin(), m_toldGains.end(),
                                     [record](const auto& t) { return t.first == record; });
            if (told == m_toldGains.end())
                m_toldGains.emplace_back(record, gain);
            else if (told->second == gain)
                return true;
            else
                told->second = gain;
            *notice = true;
            *noticeGain = gain;
            return true;
        }
        buffer = GetFreeOutputBuffer();
        // Full, or create failed: the record goes unheard, and the result is still true.
        if (!buffer) return true;
        buffer->SetReceive(record);
        if (!record) m_pLocalSource = buffer;
    }
    if (!buffer->IsActive()) buffer->SetActive(true);
    // A positive receive value overrides the gain: the buffer plays at full volume, even under a
    // PTT block, and on channel 10 in place of the path's channel.
    const bool preferred = record && record->GetRecvValue() > 0;
    buffer->SetVolume(preferred ? 1.0f : static_cast<float>(gain));
    if (HasPan()) buffer->SetChannel(preferred ? 10 : m_nChannel);
    return true;
}

// The notice, the device and the user id are taken under the lock; the gain reaches the host as a
// pointer to this local.
bool CRecvPathMono::UpdateSourceGain(const CReceive* record) {
    bool notice = false;
    double gain = 0.0;
    CDevice* device = nullptr;
    int userId = 0;
    bool result = false;
    {
        std::lock_guard lock(m_mutex);
        result = UpdateSourceGainLocked(record, &notice, &gain);
        device = m_pDevice;
        // A station has no user id: its handle is as unique.
        userId = m_pRadio ? m_pRadio->GetUserId() : m_pIntercom ? m_pIntercom->GetHandle() : 0;
    }
    // The host's callback runs without the path's mutex.
    if (notice && device) device->NotifyHost(userId, record, kDevDataRecvGain, &gain);
    return result;
}

// Unlike FindBuffer it needs an active buffer, so a stream that EndSource already released is not
// stopped again.
COutputBuffer* CRecvPathMono::ActiveBuffer(const CReceive* record) const {
    if (!record) return m_pLocalSource && m_pLocalSource->IsActive() ? m_pLocalSource : nullptr;
    for (auto& b : m_buffers)
        if (b.get() != m_pLocalSource && b->GetReceive() == record && b->IsActive()) return b.get();
    return nullptr;
}

// Once the stream's cursor moved past its last sample (or the stream
// stopped: then it is not heard any more) the tail plays and the pump lets
// itself go. Until then it looks again every millisecond: a card's cursor
// lags the clock by a period or so, and the idle check stops a stream whose
// cursor hangs.
std::uint64_t CRecvPathMono::PollPendingTail(plat::DWORD_PTR user, std::uint64_t nowUs) {
    constexpr std::uint64_t kIdleUs = 3600000000;  // a pump not let go waits for its kill [us]
    auto& pending = *reinterpret_cast<PendingTail*>(user);
    // Once played, the pump is rescheduled an hour ahead each time until it is killed.
    if (pending.played) return nowUs + kIdleUs;
    COutputBuffer::PlayOutEnd& s = pending.stream;
    DWORD status = 0, play = 0;
    // Progress counts only while the stream plays and its cursor lies inside the buffer; otherwise
    // the tail plays now.
    if (s.buffer->GetStatus(&status) == plat::DS_OK && (status & plat::DSBSTATUS_PLAYING) &&
        s.buffer->GetCurrentPosition(&play, nullptr) == plat::DS_OK && play < s.bufferBytes) {
        // Distance with wrap: for 8000 bytes, a last cursor of 7500 and a cursor of 500 give (500
        // + 8000 - 7500) % 8000 = 1000.
        const std::uint32_t moved = (play + s.bufferBytes - s.playCursor) % s.bufferBytes;
        s.playCursor = play;
        // When moved equals or exceeds what was queued, the queue is done and the tail plays.
        if (moved < s.queued) {
            s.queued -= moved;
            return nowUs + 1000;
        }
    }
    pending.tail->Play(0, 0, 0);
    pending.played = true;
    // Nothing of `pending` is touched after this: a cancel that finds no
    // id frees it at once. Killed from its own callback, the pump only stops.
    if (const plat::UINT id = pending.timer.exchange(0)) plat::timeKillEvent(id);
    return nowUs + kIdleUs;
}

void CRecvPathMono::CancelPendingTail() {
    if (!m_pPendingTail) return;
    // The pump takes no lock of ours: killing it under the path's mutex
    // cannot wait on us.
    if (const plat::UINT id = m_pPendingTail->timer.exchange(0)) plat::timeKillEvent(id);
    m_pPendingTail.reset();
}

// Any earlier pending tail is cancelled, so one at most waits. The tail's volume is the noise base
// alone, without the master volume.
void CRecvPathMono::PlayTail(const COutputBuffer::PlayOutEnd* after) {
    if (!m_pSquelchTail) return;
    CancelPendingTail();
    m_pSquelchTail->SetVolume(ClampVolume(m_nNoiseBase));
    if (HasPan()) m_pSquelchTail->SetPan(ChannelPan());
    // With no stream end, or with nothing queued, the tail plays at once.
    if (after && after->buffer && after->queued > 0) {
        m_pPendingTail = std::make_unique<PendingTail>();
        m_pPendingTail->tail = m_pSquelchTail;
        m_pPendingTail->stream = *after;
        // The first look: when the queue has played at the stream's rate.
        const std::uint64_t ms = (after->queued + after->bytesPerMs - 1) / after->bytesPerMs;
        const plat::UINT id =
            plat::timeSetPump(plat::ClockMicroseconds() + 1000 * ms, &PollPendingTail,
                              reinterpret_cast<plat::DWORD_PTR>(m_pPendingTail.get()));
        if (id) {
            m_pPendingTail->timer.store(id);
            return;
        }
        m_pPendingTail.reset();  // no pump: the tail plays at once
    }
    m_pSquelchTail->Play(0, 0, 0);
}

// The local source stays active, keeping its role; a record's buffer goes inactive, free for
// another source. Any tail plays at once.
void CRecvPathMono::StopSourceLocked(const CReceive* record, bool playTail) {
    COutputBuffer* buffer = ActiveBuffer(record);
    if (!buffer) return;
    buffer->Stop();
    if (record) buffer->SetActive(false);
    if (playTail) PlayTail();
}

void CRecvPathMono::StopSource(const CReceive* record, bool playTail) {
    std::lock_guard lock(m_mutex);
    StopSourceLocked(record, playTail);
}

// PlayOut reports what is still queued. With 0 left the buffer stops now; otherwise the tail waits
// for that queue.
void CRecvPathMono::EndSource(const CReceive* record, bool playTail) {
    std::lock_guard lock(m_mutex);
    COutputBuffer* buffer = ActiveBuffer(record);
    if (!buffer) return;
    // What was received is heard: the buffer plays on until the idle check
    // stops it, and is not handed to another source before it is empty.
    const COutputBuffer::PlayOutEnd end = buffer->PlayOut();
    if (end.queued == 0) buffer->Stop();
    if (record) buffer->SetActive(false);
    if (playTail) PlayTail(&end);
}

void CRecvPathMono::ForgetSource(const CReceive* record) {
    // The local source has no record to forget.
    if (!record) return;
    std::lock_guard lock(m_mutex);
    std::erase_if(m_toldGains, [record](const auto& t) { return t.first == record; });
    for (auto& b : m_buffers) {
        if (b.get() == m_pLocalSource || b->GetReceive() != record) continue;
        // A live stream stops; what an ended one left queued plays out.
        if (b->IsActive()) {
            b->Stop();
            b->SetActive(false);
        }
        // After this no buffer holds the pointer. An inactive buffer keeps playing out its queue
        // under no record.
        b->SetReceive(nullptr);
    }
}

void CRecvPathMono::WriteAudio(const CReceive* record, const std::int16_t* samples,
                               std::uint32_t bytes, std::uint32_t sampleRate) {
    std::lock_guard lock(m_mutex);
    // A null block is dropped.
    if (!samples) return;
    COutputBuffer* buffer = FindBuffer(record);
    if (!buffer) return;  // not yet made audible
    bool notice = false;
    double gain = 0.0;
    // Past the error limit the block is dropped and the stream stops without a tail.
    // UpdateSourceGainLocked then finds the same buffer, whose record is unchanged, and makes it
    // active again with fresh volume and pan.
    if (buffer->GetErrorCount() > kMaxBufferErrors) {
        hcy::Library().SetError("Too many buffer errors");
        StopSourceLocked(record, false);
        buffer->ResetErrorCount();
        buffer->SetActive(false);
        UpdateSourceGainLocked(record, &notice, &gain);
        return;
    }
    // The local source gets no UpdateSourceGain of its own, so its volume and pan follow the
    // master volume on every block.
    if (!record) UpdateSourceGainLocked(nullptr, &notice, &gain);
    // Set per block, so a change of sample rate takes effect with the block that carries it.
    buffer->SetFrequency(sampleRate);
    WriteBlock(*buffer, samples, bytes);
}

void CRecvPathMono::WriteBlock(COutputBuffer& buffer, const std::int16_t* samples,
                               std::uint32_t bytes) {
    buffer.Write(samples, bytes);
}

void CRecvPathMono::StopIdleOutputBuffers() {
    std::lock_guard lock(m_mutex);
    for (auto& b : m_buffers) b->StopIfIdle();
    // Buffers of no source, silent, beyond a few kept for reuse, are given
    // back: a crowd heard once leaves nothing behind.
    std::size_t idle = 0;
    // Only buffers with no role, nothing active, nothing playing and nothing queued count. The
    // first kIdleOutputBuffers of those are kept and the rest are erased: if that were 2 with five
    // idle, three would go.
    std::erase_if(m_buffers, [&](const std::unique_ptr<COutputBuffer>& b) {
        if (b.get() == m_pLocalSource || b->IsActive() || b->IsPlaying() || b->QueuedBytes() != 0)
            return false;
        return ++idle > kIdleOutputBuffers;
    });
    // Enough room again: a later crowd is reported anew.
    if (m_buffers.size() <= kMaxSources) m_bFullReported = false;
}

// Output buffers and the local source are kept, inactive, for reuse, and m_pIntercom is left as it
// is. The noise and resource buffers are released, so the next attach makes them on its device.
void CRecvPathMono::StopAll() {
    std::lock_guard lock(m_mutex);
    CancelPendingTail();
    m_bActive = false;
    m_toldGains.clear();
    for (auto& b : m_buffers) {
        b->Stop();
        b->SetActive(false);
    }
    for (auto* b : {&m_pSquelchNoise, &m_pBackgroundNoise, &m_pSquelchTail, &m_pResourceSound}) {
        if (*b) (*b)->Stop();
        b->reset();  // the last pointer: the buffer leaves the mix
    }
    m_pDevice = nullptr;
    m_pRadio = nullptr;
}

// The noise buffers are stopped only while a device is set, and are not released here.
void CRecvPathMono::DetachAll() {
    std::lock_guard lock(m_mutex);
    CancelPendingTail();
    for (auto& b : m_buffers) b->Stop();
    m_buffers.clear();
    m_pLocalSource = nullptr;
    m_toldGains.clear();
    if (m_pDevice) {
        if (m_pSquelchNoise) m_pSquelchNoise->Stop();
        if (m_pBackgroundNoise) m_pBackgroundNoise->Stop();
    }
    m_bActive = false;
    m_pDevice = nullptr;
    m_pRadio = nullptr;
    m_pIntercom = nullptr;
}

// ---------------------------------------------------------------------------
// Inspection

int CRecvPathMono::GetNoiseBase() const {
    std::lock_guard lock(m_mutex);
    return m_nNoiseBase;
}

std::size_t CRecvPathMono::GetOutputBufferCount() const {
    std::lock_guard lock(m_mutex);
    return m_buffers.size();
}

// Each accessor reads under the mutex. A returned buffer pointer lasts only until AttachDevice,
// StopIdleOutputBuffers or DetachAll erases that buffer.
COutputBuffer* CRecvPathMono::GetOutputBuffer(std::size_t index) const {
    std::lock_guard lock(m_mutex);
    return index < m_buffers.size() ? m_buffers[index].get() : nullptr;
}

COutputBuffer* CRecvPathMono::GetLocalSource() const {
    std::lock_guard lock(m_mutex);
    return m_pLocalSource;
}

// The returned handle is a copy of the path's pointer, so it keeps the buffer alive past StopAll's
// reset.
plat::LPDIRECTSOUNDBUFFER CRecvPathMono::GetSquelchNoise() const {
    std::lock_guard lock(m_mutex);
    return m_pSquelchNoise;
}

plat::LPDIRECTSOUNDBUFFER CRecvPathMono::GetSquelchTail() const {
    std::lock_guard lock(m_mutex);
    return m_pSquelchTail;
}

plat::LPDIRECTSOUNDBUFFER CRecvPathMono::GetBackgroundNoise() const {
    std::lock_guard lock(m_mutex);
    return m_pBackgroundNoise;
}

plat::LPDIRECTSOUNDBUFFER CRecvPathMono::GetResourceSound() const {
    std::lock_guard lock(m_mutex);
    return m_pResourceSound;
}
