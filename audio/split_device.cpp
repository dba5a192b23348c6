/*
 * A sound-card device whose stereo input carries two separate transmitters. The left and right
 * channels each feed their own half, and each half has its own radios, intercom stations,
 * push-to-talk and voice-operated keying. Each half keys its lists with its own source word, so a
 * radio can tell the halves apart. The capture thread hands stereo blocks to DeliverCapture. Each
 * half that is keyed or has VOX on copies its channel into a shared mono buffer and sends it on.
 * Capture is started by keying, by holding capture or by enabling VOX, and stops once none of
 * these needs it. Close delivers the last captured blocks before it unkeys and empties both
 * halves. The DS8 variant captures through DirectSound 8 and stops capture at once when VOX is
 * turned off on both halves.
 */
#include "audio/split_device.h"

#include <algorithm>

#include "base/library.h"
#include "interphone/ics_model.h"
#include "radio/radio_model.h"

namespace {

constexpr const char* kDuplicate = "Transmit path already established for this device";

}  // namespace

CSplitDevice::CSplitDevice() {
    SetCaptureChannels(2);
    SetOutputChannels(2);
}

// Capture ends here, before the halves and the mono buffer that the capture thread uses are
// destroyed.
CSplitDevice::~CSplitDevice() { CloseCapture(); }

std::uint32_t CSplitDevice::SourceWord(int channel) const {
    // The left half keys with the device's mono word plus one and the right half with the mono
    // word itself, so radios keyed by different halves see different sources.
    return MonoSourceWord() + (channel == kLeft ? 1u : 0u);
}

// ---------------------------------------------------------------------------
// Opening and closing

int CSplitDevice::OpenInput(std::uint32_t waveInId) {
    return OpenWaveInput(waveInId, CaptureRate(), CaptureBits());
}

int CSplitDevice::OpenInputWithRate(std::uint32_t waveInId, std::uint32_t rate) {
    // Always 16 bits, whatever a host's primary buffer said.
    return OpenWaveInput(waveInId, rate, 16);
}

int CSplitDevice::OpenWaveInput(std::uint32_t waveInId, std::uint32_t rate, std::uint32_t bits) {
    Lock lock(Mutex());
    // Always two channels, because both halves share one stereo input.
    return OpenWaveInCapture(waveInId, PcmFormat(2, rate, bits)) ? 1 : 0;
}

void CSplitDevice::Close() {
    CDevice::Close();
    {
        Lock lock(Mutex());
        // Forced: capture stops even while a half is keyed, capture is held or VOX is on.
        StopCaptureUnlessNeeded(true);
    }
    ReleaseDirectSound();
    // Every block captured so far reaches the radios before they are let go.
    CloseCapture();
    Lock lock(Mutex());
    // Runs after CloseCapture, so no later delivery can key a half again after it has been
    // emptied.
    ReleaseHalves();
}

void CSplitDevice::ReleaseHalves() {
    for (int channel : {kLeft, kRight}) {
        Half& half = HalfOf(channel);
        // Every listed radio and station is unkeyed with this half's word before the lists are
        // emptied, so none stays keyed by this half.
        half.KeyListed(0, SourceWord(channel));
        half.ClearLists();
        half.Unkeyed();
    }
}

// ---------------------------------------------------------------------------
// Capture control (mutex held)

void CSplitDevice::StopCaptureUnlessNeeded(bool force) {
    // Without force, capture keeps running while the device is keyed, the host holds it, or either
    // half has VOX on; with force it stops regardless.
    if (!force && (IsKeyed() || m_bCaptureHold || m_left.IsVoxOn() || m_right.IsVoxOn())) return;
    StopCapture();
}

// ---------------------------------------------------------------------------
// Voice-operated keying settings

int CSplitDevice::SetChannelVoxEnable(int leftOn, int rightOn) {
    Lock lock(Mutex());
    const bool leftUnkeys = m_left.SetVoxOn(leftOn != 0);
    const bool rightUnkeys = m_right.SetVoxOn(rightOn != 0);
    // What VOX alone keyed.
    if (leftUnkeys) KeyHalf(0, kLeft);
    if (rightUnkeys) KeyHalf(0, kRight);
    // With both VOX off, the DS8 variant stops capture at once, while the plain device stops it
    // only when nothing else needs it. With either VOX on, capture is started, which does nothing
    // when it already runs.
    if (!m_left.IsVoxOn() && !m_right.IsVoxOn())
        StopCaptureUnlessNeeded(m_bVoxOffStopsAtOnce);
    else
        StartCapture();
    return 1;
}

int CSplitDevice::SetSplitVoxLevel(float left, float right) {
    Lock lock(Mutex());
    m_left.SetVoxLevel(left);
    m_right.SetVoxLevel(right);
    return 1;
}

int CSplitDevice::SetChannelVoxOffDelay(int left, int right) {
    if (left < 0 || right < 0) {
        // A negative delay on either side rejects both: the smaller value is reported, neither
        // half changes, and the call still returns 1. Example: left -5 and right 200 report -5 and
        // keep both old delays.
        hcy::Library().SetErrorf("Invalid VOX off delay %d for device %d.", std::min(left, right),
                                 GetHandle());
        return 1;
    }
    Lock lock(Mutex());
    m_left.SetVoxOffDelay(left);
    m_right.SetVoxOffDelay(right);
    return 1;
}

// ---------------------------------------------------------------------------
// Transmit lists of the halves

int CSplitDevice::AddRadioXmitPathOnChannel(CRadioModel* radio, int channel) {
    if (!radio) return 0;
    Lock lock(Mutex());
    Half& half = HalfOf(channel);
    if (!half.AddRadio(radio, kDuplicate)) return 0;
    // A radio added while its half is keyed is keyed at once with the half's word, just as if it
    // had been listed when the half was keyed.
    if (half.IsKeyed()) radio->SetPTT(1, SourceWord(channel));
    return 1;
}

int CSplitDevice::RemoveRadioXmitPathOnChannel(CRadioModel* radio, int channel) {
    Lock lock(Mutex());
    // The callback given to the half unkeys the radio with this half's word.
    HalfOf(channel).RemoveRadio(radio, [&](CRadioModel* r) { r->SetPTT(0, SourceWord(channel)); });
    return 1;
}

int CSplitDevice::AddRadioXmitPath(CRadioModel* radio) {
    // Without a channel, a radio goes on the left half. Removal tries both halves, so it also
    // removes a radio that was added to the right half.
    return AddRadioXmitPathOnChannel(radio, kLeft);
}

int CSplitDevice::RemoveRadioXmitPath(CRadioModel* radio) {
    RemoveRadioXmitPathOnChannel(radio, kLeft);
    RemoveRadioXmitPathOnChannel(radio, kRight);
    return 1;
}

int CSplitDevice::AddIntercomXmitPathOnChannel(CICSModel* interphone, int channel) {
    if (!interphone) return 0;
    Lock lock(Mutex());
    // Not keyed until the half is keyed again.
    return HalfOf(channel).AddInterphone(interphone, kDuplicate) ? 1 : 0;
}

int CSplitDevice::RemoveIntercomXmitPathOnChannel(CICSModel* interphone, int channel) {
    Lock lock(Mutex());
    HalfOf(channel).RemoveInterphone(interphone,
                                     [&](CICSModel* i) { i->SetTalk(0, SourceWord(channel)); });
    return 1;
}

int CSplitDevice::AddIntercomXmitPath(CICSModel* interphone) {
    return AddIntercomXmitPathOnChannel(interphone, kLeft);
}

int CSplitDevice::RemoveIntercomXmitPath(CICSModel* interphone) {
    RemoveIntercomXmitPathOnChannel(interphone, kLeft);
    RemoveIntercomXmitPathOnChannel(interphone, kRight);
    return 1;
}

std::vector<CRadioModel*> CSplitDevice::GetHalfRadios(int channel) const {
    Lock lock(Mutex());
    return HalfOf(channel).Radios();
}

std::vector<CICSModel*> CSplitDevice::GetHalfIntercoms(int channel) const {
    Lock lock(Mutex());
    return HalfOf(channel).Interphones();
}

bool CSplitDevice::IsHalfKeyed(int channel) const {
    Lock lock(Mutex());
    return HalfOf(channel).IsKeyed();
}

// ---------------------------------------------------------------------------
// Keying

int CSplitDevice::SetPTT(int on, int channel) {
    // An invalid channel is reported, changes nothing, and the call still returns 1.
    if (channel != kLeft && channel != kRight) {
        ReportInvalidChannel(channel);
        return 1;
    }
    Lock lock(Mutex());
    HalfOf(channel).SetPttHeld(on != 0);
    KeyHalf(on, channel);
    return 1;
}

void CSplitDevice::KeyHalf(int on, int channel) {
    Half& half = HalfOf(channel);
    const std::uint32_t word = SourceWord(channel);
    if (on) {
        half.KeyListed(1, word);
        half.SetKeyed(true);
        StartCapture();
        return;
    }
    // Capture stops while the half still counts as keyed: the rest it
    // captured reaches its radios before they unkey.
    const Half& other = HalfOf(channel == kLeft ? kRight : kLeft);
    // The other half is checked directly rather than the device's keyed state, because this half
    // still counts as keyed at this point.
    if (!other.IsKeyed() && !m_bCaptureHold && !m_left.IsVoxOn() && !m_right.IsVoxOn())
        StopCapture();
    half.KeyListed(0, word);
    half.SetKeyed(false);
}

int CSplitDevice::SetCaptureHold(int on, int) {
    Lock lock(Mutex());
    m_bCaptureHold = on != 0;
    // Ending the hold stops capture only when nothing is keyed and no VOX is on. The second
    // argument is ignored.
    if (m_bCaptureHold)
        StartCapture();
    else
        StopCaptureUnlessNeeded(false);
    return 1;
}

// ---------------------------------------------------------------------------
// Delivery

std::size_t CSplitDevice::SplitHalf(const std::int16_t* stereo, std::uint32_t bytes, int channel,
                                    std::int16_t* mono) {
    // Whole frames only: a trailing part of a frame carries no sample.
    const std::size_t frames = bytes / 4;
    // Example: 10 bytes hold 2 whole frames; the right channel takes stereo[1] and stereo[3], and
    // 2 is returned, which is 4 mono bytes.
    const std::size_t offset = channel == kLeft ? 0 : 1;
    for (std::size_t i = 0; i < frames; ++i) mono[i] = stereo[2 * i + offset];
    return frames;
}

void CSplitDevice::DeliverCapture(const std::int16_t* block, std::uint32_t bytes) {
    if (!block) return;
    Lock lock(Mutex());
    // The mono buffer only grows, to one sample per stereo frame. Both halves share it, so the
    // right half overwrites what the left half sent. Delivery holds the device mutex, so keying
    // and list changes wait for the whole block.
    if (m_mono.size() < bytes / 4) m_mono.resize(bytes / 4);
    DeliverHalf(m_left, kLeft, block, bytes);
    DeliverHalf(m_right, kRight, block, bytes);
}

void CSplitDevice::DeliverHalf(Half& half, int channel, const std::int16_t* block,
                               std::uint32_t bytes) {
    // A half that is neither keyed nor on VOX takes nothing from the block.
    if (!half.IsKeyed() && !half.IsVoxOn()) return;
    const auto monoBytes =
        static_cast<std::uint32_t>(2 * SplitHalf(block, bytes, channel, m_mono.data()));
    bool send = true;
    if (half.IsVoxOn()) {
        // The level of this half's own channel decides. KeyAndSend keys the half and sends this
        // block, UnkeyAndDrop unkeys it and drops the block, and Drop drops the block without
        // changing the keying.
        switch (half.RunVox(VoxLevelOf(m_mono.data(), monoBytes))) {
        case CKeying::VoxStep::KeyAndSend: KeyHalf(1, channel); break;
        case CKeying::VoxStep::Send: break;
        case CKeying::VoxStep::UnkeyAndDrop:
            KeyHalf(0, channel);
            send = false;
            break;
        case CKeying::VoxStep::Drop: send = false; break;
        }
    }
    const std::uint32_t word = SourceWord(channel);
    // The rate stored when the input opened goes out with each block.
    const std::uint32_t rate = GetSampleRate();
    if (send) {
        for (CRadioModel* radio : half.Radios()) {
            // A radio keyed by someone else hears nothing from this half.
            const std::uint32_t keyedBy = radio->GetPttSource();
            if (keyedBy != 0 && keyedBy != word) continue;
            radio->TransmitAudio(m_mono.data(), monoBytes, rate, word);
        }
    }
    // Stations send only while connected: they get the half's audio
    // whatever its voice-operated keying decided.
    for (CICSModel* interphone : half.Interphones())
        interphone->SendAudio(m_mono.data(), monoBytes, rate);
}

// ---------------------------------------------------------------------------
// CSplitDeviceDS8

CSplitDeviceDS8::CSplitDeviceDS8() { m_bVoxOffStopsAtOnce = true; }

CSplitDeviceDS8::~CSplitDeviceDS8() { CloseCapture(); }

int CSplitDeviceDS8::OpenCapture(const plat::GUID* device) {
    Lock lock(Mutex());
    const std::uint32_t rate = hcy::Library().m_nDefaultSampleRate.load();
    // Uses the library's default rate even when a host's primary buffer gave another, with 16
    // bits. Blocks are 2 x capture size bytes, as large as the wave input's blocks for two
    // channels.
    return OpenCaptureDS8(device, PcmFormat(2, rate), 2 * GetCaptureSize()) ? 1 : 0;
}
