#include "audio/audio_device.h"

#include "interphone/ics_model.h"
#include "radio/radio_model.h"

CAudioDevice::CAudioDevice() {
    SetCaptureChannels(1);
    SetOutputChannels(2);
}

CAudioDevice::~CAudioDevice() {
    // The radios of the lists may be gone by now: only the input is shut.
    CloseCapture();
}

// ---------------------------------------------------------------------------
// Input

int CAudioDevice::OpenInput(std::uint32_t waveInId) {
    return OpenWaveInput(waveInId, CaptureRate(), CaptureBits());
}

int CAudioDevice::OpenInputWithRate(std::uint32_t waveInId, std::uint32_t rate) {
    return OpenWaveInput(waveInId, rate, 16);
}

int CAudioDevice::OpenWaveInput(std::uint32_t waveInId, std::uint32_t rate, std::uint32_t bits) {
    Lock lock(Mutex());
    if (!OpenWaveInCapture(waveInId, PcmFormat(1, rate, bits))) return 0;
    StartIfVox();
    return 1;
}

void CAudioDevice::StartIfVox() {
    if (Keying().IsVoxOn()) StartCapture();
}

int CAudioDevice::CloseInput() {
    {
        Lock lock(Mutex());
        if (m_bCaptureHold) SetCaptureHold(0, 0);
        StopCapture();
    }
    // Every block captured so far reaches the radios before they are let go.
    const bool closed = CloseCapture();
    Lock lock(Mutex());
    // Nothing stays keyed by a device that is going.
    ReleaseTransmitLists();
    return closed ? 1 : 0;
}

void CAudioDevice::Close() {
    CDevice::Close();
    {
        Lock lock(Mutex());
        StopCapture();
    }
    ReleaseDirectSound();
    CloseInput();
}

// ---------------------------------------------------------------------------
// Settings and keying

int CAudioDevice::SetSidetoneVolume(float volume) {
    Lock lock(Mutex());
    m_fSidetoneVolume = volume;
    return 1;
}

float CAudioDevice::GetSidetoneVolume() const {
    Lock lock(Mutex());
    return m_fSidetoneVolume;
}

int CAudioDevice::SetVoxEnable(int on) {
    Lock lock(Mutex());
    if (Keying().SetVoxOn(on != 0)) Key(0);  // what VOX alone keyed
    if (on)
        StartCapture();
    else
        StopCapture();  // also while keyed by push-to-talk
    return 1;
}

int CAudioDevice::SetVoxLevel(float level) {
    Lock lock(Mutex());
    Keying().SetVoxLevel(level);
    return 1;
}

int CAudioDevice::SetPTT(int on, int) {
    Lock lock(Mutex());
    Keying().SetPttHeld(on != 0);
    Key(on);
    return 1;
}

void CAudioDevice::Key(int on) {
    if (on) {
        KeyMono(1);
        if (!Keying().IsVoxOn()) StartCapture();
    } else {
        // The stop delivers what was captured while the radios still listen.
        if (!Keying().IsVoxOn()) StopCapture();  // also when the capture hold is set
        KeyMono(0);
    }
}

int CAudioDevice::SetCaptureHold(int on, int) {
    Lock lock(Mutex());
    m_bCaptureHold = on != 0;
    if (m_bCaptureHold)
        StartCapture();
    else
        StopCapture();
    return 1;
}

void CAudioDevice::DeliverCapture(const std::int16_t* block, std::uint32_t bytes) {
    if (!block) return;
    Lock lock(Mutex());
    if (Keying().IsVoxOn() && !RunVoxOn(block, bytes)) return;
    CDevice::DeliverCapture(block, bytes);
}

bool CAudioDevice::RunVoxOn(const std::int16_t* block, std::uint32_t bytes) {
    switch (Keying().RunVox(VoxLevelOf(block, bytes))) {
    case CKeying::VoxStep::KeyAndSend: Key(1); return true;
    case CKeying::VoxStep::Send: return true;
    case CKeying::VoxStep::UnkeyAndDrop: Key(0); return false;
    case CKeying::VoxStep::Drop: return false;
    }
    return false;
}
