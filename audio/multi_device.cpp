/*
 * Runs a multi-channel card: opens its output and interleaved input, keeps one CKeying per
 * channel, and turns each captured block into per-radio and per-interphone sums. Keying comes from
 * SetPTT, the VOX setters and ChannelSends into KeyChannel, which keys through KeyCarried and
 * KeyRadio and lets go through ReleaseUnheld. m_keyed records what the device keyed and with which
 * word, and Holds decides from the channels what stays keyed. Host entry points take the device
 * mutex; the private helpers assume it is held.
 */
#include "audio/multi_device.h"

#include <algorithm>

#include "base/library.h"
#include "interphone/ics_model.h"
#include "radio/radio_model.h"

namespace {

constexpr const char* kDuplicate = "Transmit path already established for this device/channel";

// Rejects 0, negatives and anything over kMaxChannels before the mutex is taken or a channel is
// sized; 33, for example, sets the error and the caller returns 0.
bool ChannelCountOk(int channels) {
    if (channels >= 1 && channels <= CMultiDevice::kMaxChannels) return true;
    hcy::Library().SetErrorf("Channel count must be between %d and %d", 1,
                             CMultiDevice::kMaxChannels);
    return false;
}

// 16-bit extensible PCM of `channels` at `rate` with the speaker mask.
plat::WAVEFORMATEXTENSIBLE ExtensibleFormat(int channels, std::uint32_t rate, std::uint32_t mask) {
    // Example: 4 channels at 48000 Hz give nBlockAlign 8 bytes and nAvgBytesPerSec 384000; cbSize
    // 22 is the byte count of the extensible fields after the WAVEFORMATEX header.
    plat::WAVEFORMATEXTENSIBLE format;
    format.Format.wFormatTag = plat::WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = static_cast<unsigned short>(channels);
    format.Format.nSamplesPerSec = rate;
    format.Format.nBlockAlign = static_cast<unsigned short>(channels * 16 / 8);
    format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
    format.Format.wBitsPerSample = 16;
    format.Format.cbSize = 22;
    format.wValidBitsPerSample = 16;
    format.dwChannelMask = mask;
    format.SubFormat = plat::KSDATAFORMAT_SUBTYPE_PCM;
    return format;
}

}  // namespace

CMultiDevice::CMultiDevice() = default;

CMultiDevice::~CMultiDevice() { CloseCapture(); }

// Example: handle 3, channel 5 gives (3 << 8) | 5 = 773; on a shared source every channel gives
// 768. The channel sits in the low 8 bits, which hold 0 to 31.
std::uint32_t CMultiDevice::GetSourceWord(int channel) const {
    const std::uint32_t word = static_cast<std::uint32_t>(GetHandle()) << 8;
    return IsSharedSource() ? word : word | static_cast<std::uint32_t>(channel);
}

// ---------------------------------------------------------------------------
// Opening and closing

int CMultiDevice::OpenOutput(const plat::GUID* device, int channels) {
    if (!ChannelCountOk(channels)) return 0;
    Lock lock(Mutex());
    const plat::WAVEFORMATEXTENSIBLE format =
        ExtensibleFormat(channels, hcy::Library().m_nDefaultSampleRate.load(), GetChannelMask());
    // The output channel count also grows the channel table, so per-channel lists exist for
    // outputs that have no input.
    SetOutputChannels(channels);
    SizeChannels(channels);
    return CreateOutput(device, format.Format);
}

int CMultiDevice::OpenInput(std::uint32_t inputDeviceId, int channels, std::uint32_t rate) {
    if (!ChannelCountOk(channels)) return 0;
    Lock lock(Mutex());
    SizeChannels(channels);
    // Only the first `channels` channels lose their VOX state; channels kept from a wider output
    // keep theirs.
    for (int c = 0; c < channels; ++c) m_channels[static_cast<std::size_t>(c)].ResetVox();
    const plat::WAVEFORMATEXTENSIBLE format = ExtensibleFormat(channels, rate, GetChannelMask());
    // On failure the capture channel count stays as it was, though the table may already have
    // grown.
    if (!OpenWaveInCapture(inputDeviceId, format.Format)) return 0;
    SetCaptureChannels(channels);
    return 1;
}

int CMultiDevice::CloseInput() {
    {
        // The lock is held only to stop capture; CloseCapture runs without it, and DeliverCapture
        // takes this same mutex.
        Lock lock(Mutex());
        StopCaptureUnlessNeeded(true);
    }
    // Every block captured so far reaches the radios before they are let go.
    const bool closed = CloseCapture();
    Lock lock(Mutex());
    ReleaseChannels();
    // VOX is reset on every channel in the table, not only the input ones.
    for (Channel& ch : m_channels) ch.ResetVox();
    return closed ? 1 : 0;
}

void CMultiDevice::Close() {
    // The base close runs first; capture is then forced off under the lock and DirectSound is
    // released before CloseInput releases every channel.
    CDevice::Close();
    {
        Lock lock(Mutex());
        StopCaptureUnlessNeeded(true);
    }
    ReleaseDirectSound();
    CloseInput();
}

void CMultiDevice::ReleaseChannels() {
    // Lists are emptied and keyed flags cleared first, so Holds finds nothing held and the
    // ReleaseUnheld below unkeys every entry in m_keyed.
    for (Channel& ch : m_channels) {
        ch.ClearLists();
        ch.Unkeyed();
    }
    ReleaseUnheld();  // everything, each with the word it was keyed with
    m_bChannelKeyed = false;
    // A radio or station wired without a channel is let go too.
    ReleaseTransmitLists();
    // Cleared only after ReleaseUnheld, whose RunOutFilter still reads each radio's filter to
    // drain its tail.
    m_radioFilters.clear();
}

// ---------------------------------------------------------------------------
// Channels (mutex held)

void CMultiDevice::SizeChannels(int channels) {
    // Only grows: opening 8 outputs and then 4 inputs leaves 8 channels, and channels 4 to 7 then
    // capture silence.
    if (static_cast<int>(m_channels.size()) < channels)
        m_channels.resize(static_cast<std::size_t>(channels));
}

CMultiDevice::Channel* CMultiDevice::ChannelAt(int channel) {
    if (channel < 0 || channel >= static_cast<int>(m_channels.size())) return nullptr;
    return &m_channels[static_cast<std::size_t>(channel)];
}

const CMultiDevice::Channel* CMultiDevice::ChannelAt(int channel) const {
    return const_cast<CMultiDevice*>(this)->ChannelAt(channel);
}

CMultiDevice::Channel* CMultiDevice::HostChannel(int channel) {
    Channel* ch = ChannelAt(channel);
    if (!ch) ReportInvalidChannel(channel);
    return ch;
}

int CMultiDevice::KeyedChannels() const {
    return static_cast<int>(std::count_if(m_channels.begin(), m_channels.end(),
                                          [](const Channel& c) { return c.IsKeyed(); }));
}

bool CMultiDevice::AnyVoxOn() const {
    return std::any_of(m_channels.begin(), m_channels.end(),
                       [](const Channel& c) { return c.IsVoxOn(); });
}

void CMultiDevice::StopCaptureUnlessNeeded(bool force) {
    // force stops capture even while a channel is keyed or has VOX on; otherwise either one keeps
    // it running.
    if (!force && (KeyedChannels() > 0 || AnyVoxOn())) return;
    StopCapture();
}

void CMultiDevice::ApplyVoxCaptureRule() {
    // Capture runs while any channel has VOX on, because VOX must hear unkeyed channels to key
    // them.
    if (AnyVoxOn())
        StartCapture();
    else
        StopCaptureUnlessNeeded(false);  // goes on while a channel is keyed
}

int CMultiDevice::GetChannelCount() const {
    Lock lock(Mutex());
    return static_cast<int>(m_channels.size());
}

std::vector<CRadioModel*> CMultiDevice::GetChannelRadios(int channel) const {
    Lock lock(Mutex());
    const Channel* ch = ChannelAt(channel);
    return ch ? ch->Radios() : std::vector<CRadioModel*>{};
}

bool CMultiDevice::IsChannelKeyed(int channel) const {
    Lock lock(Mutex());
    const Channel* ch = ChannelAt(channel);
    return ch && ch->IsKeyed();
}

// ---------------------------------------------------------------------------
// Voice-operated keying settings

int CMultiDevice::SetVoxEnables(const int* enables, int count) {
    // A null array returns 0; otherwise the result is 1 even when count exceeds the channels.
    if (!enables) return 0;
    Lock lock(Mutex());
    for (int c = 0; c < count; ++c) {
        Channel* ch = ChannelAt(c);
        // Stops at the first flag past the table; only the low byte of each flag counts, so 0x100
        // means off.
        if (!ch) break;
        if (ch->SetVoxOn((enables[c] & 0xFF) != 0)) KeyChannel(0, c);  // what VOX alone keyed
    }
    ApplyVoxCaptureRule();
    return 1;
}

int CMultiDevice::SetChannelVoxEnable(int on, int channel) {
    Lock lock(Mutex());
    Channel* ch = HostChannel(channel);
    // An invalid channel leaves the last-error text but still returns 1.
    if (!ch) return 1;
    if (ch->SetVoxOn(on != 0)) KeyChannel(0, channel);  // what VOX alone keyed
    ApplyVoxCaptureRule();
    return 1;
}

int CMultiDevice::SetChannelVoxLevel(float level, int channel) {
    Lock lock(Mutex());
    if (Channel* ch = HostChannel(channel)) ch->SetVoxLevel(level);
    return 1;
}

int CMultiDevice::SetVoxLevels(const float* levels, int count) {
    if (!levels) return 0;
    Lock lock(Mutex());
    for (int c = 0; c < count; ++c)
        if (Channel* ch = ChannelAt(c)) ch->SetVoxLevel(levels[c]);
    return 1;
}

int CMultiDevice::SetVoxOffDelays(const int* delays, int count) {
    if (!delays) return 0;
    Lock lock(Mutex());
    for (int c = 0; c < count; ++c)
        if (Channel* ch = ChannelAt(c)) ch->SetVoxOffDelay(delays[c]);
    return 1;
}

int CMultiDevice::SetChannelVoxOffDelay(int delay, int channel) {
    Lock lock(Mutex());
    Channel* ch = HostChannel(channel);
    if (!ch) return 1;
    // A negative delay keeps the previous delay and leaves an error text; the call still returns
    // 1.
    if (delay < 0) {
        hcy::Library().SetErrorf("Invalid VOX off delay %d for device %d.", delay, GetHandle());
        return 1;
    }
    ch->SetVoxOffDelay(delay);
    return 1;
}

// ---------------------------------------------------------------------------
// Transmit lists of the channels

int CMultiDevice::AddRadioXmitPathOnChannel(CRadioModel* radio, int channel) {
    if (!radio) return 0;
    Lock lock(Mutex());
    Channel* ch = HostChannel(channel);
    if (!ch) return 0;
    if (!ch->AddRadio(radio, kDuplicate)) return 0;
    // Added to a channel that is already keyed, the radio is keyed at once with this channel's
    // word, unless the device keyed it earlier through another channel; then it keeps that earlier
    // word.
    if (ch->IsKeyed() && !KeyedEntry(radio)) KeyRadio(radio, GetSourceWord(channel));
    return 1;
}

int CMultiDevice::RemoveRadioXmitPathOnChannel(CRadioModel* radio, int channel) {
    Lock lock(Mutex());
    Channel* ch = HostChannel(channel);
    if (!ch) return 0;
    // Returns 1 whether or not the radio was listed; only an actual removal goes on to the release
    // and filter cleanup.
    if (!ch->RemoveRadio(radio, [](CRadioModel*) {})) return 1;
    // Unkeys the radio unless Holds still finds it held through another channel.
    ReleaseUnheld();
    // The filter is dropped after ReleaseUnheld has drained it, and only once no channel lists the
    // radio, so a radio still on another channel keeps its state.
    if (!OnAnyChannel(radio))
        std::erase_if(m_radioFilters, [&](const auto& f) { return f.first == radio; });
    return 1;
}

int CMultiDevice::RemoveRadioXmitPath(CRadioModel* radio) {
    Lock lock(Mutex());
    // With the radio gone from every channel, Holds is false for it, so the single ReleaseUnheld
    // below unkeys it.
    for (Channel& ch : m_channels) ch.RemoveRadio(radio, [](CRadioModel*) {});
    ReleaseUnheld();
    std::erase_if(m_radioFilters, [&](const auto& f) { return f.first == radio; });
    // Also from the plain list, which this device's capture does not read.
    return CDevice::RemoveRadioXmitPath(radio);
}

int CMultiDevice::AddIntercomXmitPathOnChannel(CICSModel* interphone, int channel) {
    if (!interphone) return 0;
    Lock lock(Mutex());
    Channel* ch = HostChannel(channel);
    if (!ch) return 0;
    return ch->AddInterphone(interphone, kDuplicate) ? 1 : 0;
}

int CMultiDevice::RemoveIntercomXmitPathOnChannel(CICSModel* interphone, int channel) {
    Lock lock(Mutex());
    Channel* ch = HostChannel(channel);
    if (!ch) return 0;
    // Release work runs only when the station was listed; the result is 1 either way.
    if (ch->RemoveInterphone(interphone, [](CICSModel*) {})) ReleaseUnheld();
    return 1;
}

int CMultiDevice::RemoveIntercomXmitPath(CICSModel* interphone) {
    Lock lock(Mutex());
    for (Channel& ch : m_channels) ch.RemoveInterphone(interphone, [](CICSModel*) {});
    ReleaseUnheld();
    return CDevice::RemoveIntercomXmitPath(interphone);
}

int CMultiDevice::SetTransmitPathChannels(CRadioModel* radio, const int* channelFlags, int count) {
    if (!radio || !channelFlags) return 0;
    Lock lock(Mutex());
    const int channels = static_cast<int>(m_channels.size());
    // Each flag goes through the channel add and remove, so a radio already on a flagged channel
    // leaves the duplicate error text, and clearing a channel it is not on does nothing.
    for (int c = 0; c < count; ++c) {
        if (c >= channels) {
            // A zero flag past the table is ignored; only a non-zero one reports the channel.
            if (channelFlags[c]) ReportInvalidChannel(c);  // flags past the channels name nothing
        } else if (channelFlags[c]) {
            AddRadioXmitPathOnChannel(radio, c);
        } else {
            RemoveRadioXmitPathOnChannel(radio, c);
        }
    }
    return 1;
}

bool CMultiDevice::OnAnyChannel(const CRadioModel* radio) const {
    return std::any_of(m_channels.begin(), m_channels.end(),
                       [&](const Channel& c) { return c.Carries(radio); });
}

// ---------------------------------------------------------------------------
// Keying

int CMultiDevice::SetPTT(int on, int channel) {
    Lock lock(Mutex());
    Channel* ch = HostChannel(channel);
    if (!ch) return 1;
    // Recorded before keying, so a later VOX switch-off in SetVoxOn does not unkey a channel held
    // by push-to-talk.
    ch->SetPttHeld(on != 0);
    KeyChannel(on, channel);
    return 1;
}

void CMultiDevice::KeyChannel(int on, int c) {
    Channel& ch = m_channels[static_cast<std::size_t>(c)];
    // A release that ends capture stops it while the channel still counts
    // as keyed: what it captured reaches its radios before they unkey.
    if (!on && ch.IsKeyed() && KeyedChannels() == 1 && !AnyVoxOn()) StopCapture();
    // A release always lets the channel go: nothing goes on transmitting
    // after it.
    ch.SetKeyed(on != 0);
    // Keying adds only what is not in m_keyed yet; a release goes through ReleaseUnheld, which
    // keeps whatever another keyed channel still holds.
    if (on)
        KeyCarried(c);
    else
        ReleaseUnheld();
    // Example: channels 0 and 2 keyed and 2 released leave a count of 1, so the device stays keyed
    // and capture keeps running.
    const int keyed = KeyedChannels();
    m_bChannelKeyed = keyed > 0;
    if (keyed > 0)
        StartCapture();
    else
        StopCaptureUnlessNeeded(false);
}

void CMultiDevice::KeyCarried(int c) {
    const Channel& ch = m_channels[static_cast<std::size_t>(c)];
    // Each item is keyed with this channel's word; an item the device already keyed through
    // another channel keeps its first word.
    const std::uint32_t word = GetSourceWord(c);
    for (CRadioModel* radio : ch.Radios())
        if (!KeyedEntry(radio)) KeyRadio(radio, word);
    for (CICSModel* station : ch.Interphones()) {
        if (KeyedEntry(station)) continue;
        m_keyed.push_back({nullptr, station, word});
        station->SetTalk(1, word);
    }
}

void CMultiDevice::KeyRadio(CRadioModel* radio, std::uint32_t word) {
    m_keyed.push_back({radio, nullptr, word});
    // FilterFor creates the radio's filter on first use; the reset keeps samples from an earlier
    // transmission out of this one.
    FilterFor(radio).Reset();  // a transmission's filter starts from silence
    radio->SetPTT(1, word);
}

void CMultiDevice::RunOutFilter(CRadioModel* radio, std::uint32_t word) {
    // No drain when the radio is now keyed with another word, so held-back samples never go out
    // under another source's key.
    if (!BandPass().IsDesigned() || !WantsXmitFilter(*radio) || radio->GetPttSource() != word)
        return;
    // The buffer is kLag samples long; TransmitAudio takes bytes, so count samples are 2 * count.
    std::int16_t tail[CBandPassFilter::kLag];
    const std::uint32_t count = FilterFor(radio).Drain(tail);
    if (count > 0)
        radio->TransmitAudio(tail, 2 * count, GetSampleRate(),
                             static_cast<std::uint32_t>(GetHandle()) << 4);
}

void CMultiDevice::ReleaseUnheld() {
    for (std::size_t i = 0; i < m_keyed.size();) {
        // Copied by value because the erase below invalidates references into m_keyed; the index
        // advances only when an entry stays.
        const Keyed k = m_keyed[i];
        if (Holds(k.who())) {
            ++i;
            continue;
        }
        m_keyed.erase(m_keyed.begin() + static_cast<std::ptrdiff_t>(i));
        if (k.radio) {
            // The filter tail goes out while the radio is still keyed with this word, before
            // SetPTT(0) lets it go.
            RunOutFilter(k.radio, k.word);
            k.radio->SetPTT(0, k.word);
        } else {
            k.station->SetTalk(0, k.word);
        }
    }
}

bool CMultiDevice::Holds(const void* who) const {
    bool anyKeyed = false, carried = false;
    for (const Channel& ch : m_channels) {
        const bool carries = ch.Carries(who);
        if (ch.IsKeyed() && carries) return true;
        anyKeyed |= ch.IsKeyed();
        carried |= carries;
    }
    // One source: held while the device has any channel keyed.
    return IsSharedSource() && anyKeyed && carried;
}

const CMultiDevice::Keyed* CMultiDevice::KeyedEntry(const void* who) const {
    // The returned pointer points into m_keyed and is valid only until m_keyed next grows or
    // shrinks.
    for (const Keyed& k : m_keyed)
        if (k.who() == who) return &k;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Delivery

void CMultiDevice::AddChannelSamples(const std::int16_t* interleaved, std::int16_t* mono,
                                     std::uint32_t bytes, int channel, int channels) {
    // Nothing is added when a channel's share of the block is less than one 16-bit sample.
    if (channels < 1 || bytes / static_cast<std::uint32_t>(channels) < 2) return;
    if (channel < 0 || channel >= channels) return;  // past the inputs: silence
    // Example: 16 bytes of 2 channels give n = 4, and sample i of channel 1 is interleaved[2i +
    // 1]; 30000 + 10000 saturates to 32767.
    const std::uint32_t n = bytes / static_cast<std::uint32_t>(channels) / 2;
    const auto step = static_cast<std::size_t>(channels);
    for (std::uint32_t i = 0; i < n; ++i) {
        const int sum = mono[i] + interleaved[i * step + static_cast<std::size_t>(channel)];
        mono[i] = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
    }
}

std::int16_t* CMultiDevice::SumFor(void* who, std::size_t count) {
    // Slots past m_nSums keep their vectors between deliveries for reuse. A second channel adding
    // for the same `who` finds its slot among the first m_nSums, and that is how the sums form.
    for (std::size_t i = 0; i < m_nSums; ++i)
        if (m_sums[i].who == who) return m_sums[i].samples.data();
    if (m_nSums == m_sums.size()) m_sums.emplace_back();
    Sum& sum = m_sums[m_nSums++];
    sum.who = who;
    // Zeroed to count samples each time a slot is taken, so a reused slot never carries an earlier
    // block.
    sum.samples.assign(count, 0);
    return sum.samples.data();
}

CBandPassFilter& CMultiDevice::FilterFor(const CRadioModel* radio) {
    for (auto& f : m_radioFilters)
        if (f.first == radio) return f.second;
    // A radio's own filter state, with the device's taps.
    m_radioFilters.emplace_back(radio, BandPass());
    return m_radioFilters.back().second;
}

int CMultiDevice::DesignBandPass(int rate, double low, double high) {
    Lock lock(Mutex());
    m_radioFilters.clear();  // every radio starts again with the new taps
    return CDevice::DesignBandPass(rate, low, high);
}

bool CMultiDevice::ChannelSends(int c, const std::int16_t* block, std::uint32_t bytes) {
    Channel& ch = m_channels[static_cast<std::size_t>(c)];
    // Neither keyed nor VOX on: nothing is sent. Keyed with VOX off: sent without measuring.
    if (!ch.IsKeyed() && !ch.IsVoxOn()) return false;
    if (!ch.IsVoxOn()) return true;
    const int channels = GetCaptureChannels();
    // Bytes per channel are rounded down to even: 30 bytes of 4 channels give 7, then 6 bytes, or
    // 3 samples.
    const std::uint32_t perChannel = bytes / static_cast<std::uint32_t>(channels) & ~1u;
    m_vox.assign(perChannel / 2, 0);
    AddChannelSamples(block, m_vox.data(), bytes, c, channels);
    switch (ch.RunVox(VoxLevelOf(m_vox.data(), perChannel))) {
    case CKeying::VoxStep::KeyAndSend: KeyChannel(1, c); return true;
    case CKeying::VoxStep::Send: return true;
    case CKeying::VoxStep::UnkeyAndDrop: KeyChannel(0, c); return false;
    case CKeying::VoxStep::Drop: return false;
    }
    return false;
}

void CMultiDevice::DeliverCapture(const std::int16_t* block, std::uint32_t bytes) {
    if (!block) return;
    Lock lock(Mutex());
    const int channels = GetCaptureChannels();
    if (channels < 1) return;
    const std::uint32_t perChannel = bytes / static_cast<std::uint32_t>(channels) & ~1u;
    const std::size_t samples = perChannel / 2;
    const std::uint32_t rate = GetSampleRate();
    const int count = static_cast<int>(m_channels.size());

    // The radios: each gets the sum of its sending channels. Voice-operated
    // keying runs in both passes, so a block counts twice.
    m_nSums = 0;
    for (int c = 0; c < count; ++c) {
        // ChannelSends may key or unkey the channel here, which updates m_keyed before the
        // keyed-word check below reads it.
        if (!ChannelSends(c, block, bytes)) continue;
        for (CRadioModel* radio : m_channels[static_cast<std::size_t>(c)].Radios())
            AddChannelSamples(block, SumFor(radio, samples), bytes, c, channels);
    }
    // Audio carries handle << 4, not the source word: handle 3 gives 48.
    const std::uint32_t word = static_cast<std::uint32_t>(GetHandle()) << 4;
    for (std::size_t i = 0; i < m_nSums; ++i) {
        auto* radio = static_cast<CRadioModel*>(m_sums[i].who);
        // Only a radio keyed with the word this device keyed it with.
        const Keyed* keyed = KeyedEntry(radio);
        // A radio that another source has keyed since, or that the device never keyed, gets
        // nothing.
        if (!keyed || radio->GetPttSource() != keyed->word) continue;
        std::int16_t* sum = m_sums[i].samples.data();
        if (BandPass().IsDesigned() && WantsXmitFilter(*radio))
            FilterFor(radio).Filter(sum, sum, static_cast<std::uint32_t>(samples));
        radio->TransmitAudio(sum, perChannel, rate, word);
    }

    // The interphones, the same way.
    m_nSums = 0;
    for (int c = 0; c < count; ++c) {
        if (!ChannelSends(c, block, bytes)) continue;
        for (CICSModel* interphone : m_channels[static_cast<std::size_t>(c)].Interphones())
            AddChannelSamples(block, SumFor(interphone, samples), bytes, c, channels);
    }
    // Interphones get their sums without the keyed-word check or the band-pass filter that radios
    // get.
    for (std::size_t i = 0; i < m_nSums; ++i)
        static_cast<CICSModel*>(m_sums[i].who)
            ->SendAudio(m_sums[i].samples.data(), perChannel, rate);
    m_nSums = 0;
}
