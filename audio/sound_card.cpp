/*
 * Opens and closes a sound-card device's output and input. The output is either a host's
 * DirectSound object, which the device only uses, or one the device creates and owns, with a
 * primary buffer set to a PCM format; m_bOwnsDirectSound decides whether ReleaseDirectSound gives
 * the object back. A host's primary buffer also sets the capture rate and bits, through
 * m_bFormatFromHost. The input is one capture engine kept in m_pCapture under the device mutex. It
 * is opened once, started and stopped through that engine, and closed with the mutex released; an
 * engine that refuses to close is kept.
 */
#include "audio/sound_card.h"

#include "audio/capture_ds8.h"
#include "audio/open_failure.h"
#include "audio/wave_in_capture.h"
#include "base/library.h"

using plat::HRESULT;

CSoundCard::~CSoundCard() {
    // The capture thread has ended (the concrete class closed the capture).
    // An input that still refuses to close may go on writing into the
    // engine's blocks.
    if (m_pCapture && !m_pCapture->Close()) KeepUnclosedCapture(std::move(m_pCapture));
}

// ---------------------------------------------------------------------------
// Output

int CSoundCard::UseDirectSound(plat::LPDIRECTSOUND ds) {
    Lock lock(Mutex());
    // Cleared before the object is stored, so ReleaseDirectSound only forgets this object and
    // never releases it.
    m_bOwnsDirectSound = false;
    SetDirectSound(std::move(ds));
    return 1;
}

int CSoundCard::UseDirectSoundEx(plat::LPDIRECTSOUND ds, plat::LPDIRECTSOUNDBUFFER primary) {
    Lock lock(Mutex());
    UseDirectSound(std::move(ds));
    m_pPrimaryBuffer = std::move(primary);
    // A null primary or a failed GetFormat leaves m_bFormatFromHost as it was. On success, the
    // host's rate and bits are what a later input opens with.
    if (m_pPrimaryBuffer) {
        plat::WAVEFORMATEX format{};
        if (m_pPrimaryBuffer->GetFormat(&format, sizeof format, nullptr) == plat::DS_OK) {
            SetSampleRate(format.nSamplesPerSec);
            SetBitsPerSample(format.wBitsPerSample);
            m_bFormatFromHost = true;
        }
    }
    return 1;
}

int CSoundCard::CreateDirectSoundOutput(const plat::GUID* device) {
    // Stereo at the library's default rate, which is read at each call.
    return OpenOutputWithRate(device, hcy::Library().m_nDefaultSampleRate.load());
}

int CSoundCard::OpenOutputWithRate(const plat::GUID* device, std::uint32_t rate) {
    return CreateOutput(device, PcmFormat(2, rate));
}

plat::WAVEFORMATEX CSoundCard::PcmFormat(unsigned channels, std::uint32_t rate,
                                         std::uint32_t bits) {
    plat::WAVEFORMATEX format;
    format.wFormatTag = plat::WAVE_FORMAT_PCM;
    format.nChannels = static_cast<unsigned short>(channels);
    format.nSamplesPerSec = rate;
    // Example: 2 channels of 16 bits at 16000 Hz give a block align of 4 bytes and 64000 bytes per
    // second.
    format.nBlockAlign = static_cast<unsigned short>(channels * bits / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    format.wBitsPerSample = static_cast<unsigned short>(bits);
    format.cbSize = 0;
    return format;
}

int CSoundCard::CreateOutput(const plat::GUID* device, const plat::WAVEFORMATEX& format) {
    Lock lock(Mutex());
    // Set first, so once DirectSoundCreate succeeds the stored object counts as the device's own
    // even if a later step fails, and ReleaseDirectSound then releases it.
    m_bOwnsDirectSound = true;
    plat::LPDIRECTSOUND ds;
    HRESULT hr = plat::DirectSoundCreate(device, &ds, nullptr);
    if (hr != plat::DS_OK || !ds) {
        hcy::audio::ReportOpenFailure(
            hr,
            {{plat::DSERR_ALLOCATED, "  Output device already allocated."},
             {plat::DSERR_INVALIDPARAM, "  Invalid parameter passed to function."},
             {plat::DSERR_NODRIVER, "  No compatible output driver available."}},
            "Failed to create DirectSound object.", "DirectSound object create failed with code",
            hcy::audio::CodeFormat::Hexadecimal);
        return 0;
    }
    SetDirectSound(ds);
    const HRESULT level =
        ds->SetCooperativeLevel(hcy::Library().m_hWnd.load(), plat::DSSCL_PRIORITY);
    // A refused cooperative level is recorded as the last error but does not stop the open.
    if (level != plat::DS_OK)
        hcy::Library().SetErrorf("SetCooperativeLevel failed with code %X.",
                                 static_cast<unsigned>(level));

    plat::DSBUFFERDESC desc;
    desc.dwSize = plat::kDsBufferDescSize;
    // The primary buffer takes no size or format when it is created; its format is set afterwards
    // with SetFormat.
    desc.dwFlags = plat::DSBCAPS_PRIMARYBUFFER | plat::DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = 0;
    desc.lpwfxFormat = nullptr;
    plat::LPDIRECTSOUNDBUFFER primary;
    hr = ds->CreateSoundBuffer(&desc, &primary, nullptr);
    if (hr != plat::DS_OK || !primary) {
        hcy::Library().SetErrorf("CreateSoundBuffer failed with code %Xh",
                                 static_cast<unsigned>(hr));
        return 0;
    }
    hr = primary->SetFormat(&format);
    if (hr != plat::DS_OK) {
        hcy::Library().SetErrorf("Primary buffer SetFormat failed with code %Xh",
                                 static_cast<unsigned>(hr));
        return 0;
    }
    // Stored only after SetFormat succeeded; the format's sample rate becomes the output rate.
    m_pPrimaryBuffer = std::move(primary);
    SetOutputRate(format.nSamplesPerSec);
    return 1;
}

int CSoundCard::ReleaseDirectSound() {
    Lock lock(Mutex());
    plat::LPDIRECTSOUND ds = DirectSoundObject();
    // Only an object this device created is released; a host's object is just forgotten.
    if (m_bOwnsDirectSound && ds) ds->Release();
    m_bOwnsDirectSound = false;
    m_pPrimaryBuffer.reset();
    SetDirectSound(nullptr);
    return 1;
}

// ---------------------------------------------------------------------------
// Input

std::uint32_t CSoundCard::CaptureRate() const {
    return m_bFormatFromHost ? GetSampleRate() : hcy::Library().m_nDefaultSampleRate.load();
}

std::uint32_t CSoundCard::CaptureBits() const {
    return m_bFormatFromHost ? GetBitsPerSample() : 16;
}

bool CSoundCard::OpenWaveInCapture(plat::UINT id, const plat::WAVEFORMATEX& format) {
    if (m_pCapture) {
        hcy::Library().SetError("Could not open input device.  Device already allocated.");
        return false;
    }
    const unsigned channels = format.nChannels;
    // The lambda reads GetCaptureSize at each call, so the block size follows the current capture
    // size times the channel count copied here. The engine gets the device and its mutex as its
    // owner.
    auto capture = std::make_unique<CWaveInCapture>(
        CCapture::Owner{*this, Mutex()}, [this, channels] { return GetCaptureSize() * channels; });
    // The rate and bits are stored, and the engine kept, only after the input opened. A failure
    // leaves the device without an input.
    if (!capture->Open(id, format)) return false;
    SetSampleRate(format.nSamplesPerSec);
    SetBitsPerSample(format.wBitsPerSample);
    m_pCapture = std::move(capture);
    return true;
}

bool CSoundCard::OpenCaptureDS8(const plat::GUID* device, const plat::WAVEFORMATEX& format,
                                std::uint32_t blockBytes) {
    if (m_pCapture) {
        hcy::Library().SetError(
            "Failed to create DirectSoundCapture object.  Input device already allocated.");
        return false;
    }
    auto capture = std::make_unique<CCaptureDS8>(CCapture::Owner{*this, Mutex()});
    if (!capture->Open(device, format, blockBytes)) return false;
    SetSampleRate(format.nSamplesPerSec);
    SetBitsPerSample(format.wBitsPerSample);
    m_pCapture = std::move(capture);
    return true;
}

bool CSoundCard::StartCapture() { return m_pCapture && m_pCapture->Start(); }

void CSoundCard::StopCapture() {
    if (m_pCapture) m_pCapture->Stop();
}

bool CSoundCard::CloseCapture() {
    std::unique_ptr<CCapture> capture;
    {
        Lock lock(Mutex());
        // Taken out under the mutex, so the device counts as having no input while Close runs.
        capture.swap(m_pCapture);
        if (!capture) return true;
        capture->Stop();
    }
    // Close runs without the mutex, which the engine was given as its owner's lock.
    if (capture->Close()) return true;
    // The input stays open: the device tries once more when it goes.
    Lock lock(Mutex());
    // Put back only if no other input was opened in the meantime; otherwise this engine is
    // destroyed when the function returns.
    if (!m_pCapture) m_pCapture = std::move(capture);
    return false;
}

bool CSoundCard::IsInputOpen() const {
    Lock lock(Mutex());
    return m_pCapture != nullptr;
}

bool CSoundCard::IsCaptureThreadRunning() const {
    Lock lock(Mutex());
    return m_pCapture && m_pCapture->IsThreadRunning();
}

bool CSoundCard::IsCapturing() const {
    Lock lock(Mutex());
    return m_pCapture && m_pCapture->IsCapturing();
}
