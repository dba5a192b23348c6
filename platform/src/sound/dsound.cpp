// DirectSound output over the virtual sound system: the device object, the
// primary buffer (format and master volume) and streaming secondary buffers
// that the endpoint's mixer plays.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "hcyplat/dsound.h"
#include "vsnd_internal.h"

namespace plat {
namespace {

using vsnd::Fault;
using vsnd::MixFormat;
using vsnd::detail::OutputEndpoint;

// Gain 1.0 in Q16 fixed point (1 << 16). MixInto's `>> 16` undoes this scale, so a Q16 gain of
// 65536 passes samples through unchanged.
constexpr std::int32_t kUnityQ16 = 65536;

// Rounds to the nearest Q16 step. For example, 0.5 becomes 32768, and 1.0 becomes kUnityQ16.
std::int32_t ToQ16(double gain) { return static_cast<std::int32_t>(std::lround(gain * kUnityQ16)); }

// What the DirectSound object shares with its buffers: once released, every
// buffer call fails and nothing is mixed.
struct DsCore {
    // One endpoint is shared by the device object and every buffer it creates; each buffer holds
    // the core, so the endpoint outlives the device while buffers remain.
    std::shared_ptr<OutputEndpoint> endpoint;
    // Set once by DirectSoundImpl::Release through exchange. Buffers test it in Gone and Detached,
    // so it turns every later buffer call into DSERR_INVALIDCALL.
    std::atomic<bool> released{false};
    // Guards only `primary`, so two concurrent primary requests share one object.
    std::mutex mu;  // the primary buffer
    // Weak, so the core does not keep the primary alive. While any caller still holds it,
    // CreateSoundBuffer hands back the same object.
    std::weak_ptr<IDirectSoundBuffer> primary;
};

// Follows the size-query convention. With a null `format`, only the needed size is reported
// (sizeof WAVEFORMATEXTENSIBLE for the extensible tag, sizeof WAVEFORMATEX otherwise). A `size`
// below that fails and copies nothing.
HRESULT CopyFormat(const WAVEFORMATEXTENSIBLE& stored, WAVEFORMATEX* format, DWORD size,
                   DWORD* written) {
    const DWORD need = stored.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE
                           ? sizeof(WAVEFORMATEXTENSIBLE)
                           : sizeof(WAVEFORMATEX);
    if (!format) {
        if (!written) return DSERR_INVALIDPARAM;
        *written = need;
        return DS_OK;
    }
    if (size < need) return DSERR_INVALIDPARAM;
    std::memcpy(static_cast<void*>(format), &stored, need);
    if (written) *written = need;
    return DS_OK;
}

// Zero-fills first, then copies only as many bytes as the tag implies. So `f` must hold at least
// that many. Forcing cbSize to 0 for plain formats makes CopyFormat hand back a plain
// WAVEFORMATEX.
void StoreFormat(const WAVEFORMATEX* f, WAVEFORMATEXTENSIBLE* out) {
    *out = WAVEFORMATEXTENSIBLE{};
    std::memcpy(static_cast<void*>(out), f,
                f->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof *out : sizeof out->Format);
    if (f->wFormatTag != WAVE_FORMAT_EXTENSIBLE) out->Format.cbSize = 0;
}

// The primary buffer: its format is recorded, its volume scales the
// endpoint's mix. It is never locked or played by the library.
class PrimaryBuffer final : public IDirectSoundBuffer {
public:
    // Starts with a 16-bit PCM description of the endpoint's mix format. For example, 48000 Hz
    // stereo gives nAvgBytesPerSec 192000 and nBlockAlign 4.
    PrimaryBuffer(std::shared_ptr<DsCore> core, DWORD flags)
        : core_(std::move(core)), flags_(flags) {
        const MixFormat m = core_->endpoint->format;
        format_.Format = {WAVE_FORMAT_PCM,
                          static_cast<unsigned short>(m.channels),
                          m.rate,
                          m.rate * m.channels * 2,
                          static_cast<unsigned short>(m.channels * 2),
                          16,
                          0};
    }

    // Both cursors read 0, since nothing ever writes into the primary.
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        if (Gone()) return DSERR_INVALIDCALL;
        if (play) *play = 0;
        if (write) *write = 0;
        return DS_OK;
    }
    // Fails in every state, including after release.
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT GetFormat(WAVEFORMATEX* f, DWORD size, DWORD* written) override {
        if (Gone()) return DSERR_INVALIDCALL;
        std::lock_guard lock(mu_);
        return CopyFormat(format_, f, size, written);
    }
    // Checks run in a fixed order: release, then the endpoint's fault hook, then null, then format
    // parsing. Only the recorded format_ changes here; the endpoint's format is not touched by
    // this method.
    HRESULT SetFormat(const WAVEFORMATEX* f) override {
        if (Gone()) return DSERR_INVALIDCALL;
        if (const HRESULT hr = core_->endpoint->TakeFault(Fault::SetFormat)) return hr;
        if (!f) return DSERR_INVALIDPARAM;
        if (!vsnd::detail::ParsePcmFormat(f, nullptr)) return DSERR_BADFORMAT;
        std::lock_guard lock(mu_);
        StoreFormat(f, &format_);
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override {
        if (Gone()) return DSERR_INVALIDCALL;
        if (!status) return DSERR_INVALIDPARAM;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;  // the mix always runs
        return DS_OK;
    }
    // Writing the primary buffer needs DSSCL_WRITEPRIMARY, which the layer
    // does not offer.
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override {
        return Gone() ? DSERR_INVALIDCALL : DSERR_PRIOLEVELNEEDED;
    }
    // Lock never succeeds on the primary, so there is never a region to unlock.
    HRESULT Unlock(void*, DWORD, void*, DWORD) override {
        return Gone() ? DSERR_INVALIDCALL : DSERR_INVALIDPARAM;
    }
    // Play, Stop and Restore succeed without effect, since the endpoint's mix runs regardless.
    HRESULT Play(DWORD, DWORD, DWORD) override { return Gone() ? DSERR_INVALIDCALL : DS_OK; }
    HRESULT Stop() override { return Gone() ? DSERR_INVALIDCALL : DS_OK; }
    HRESULT Restore() override { return Gone() ? DSERR_INVALIDCALL : DS_OK; }
    // The value is kept for GetVolume. It is then converted to an amplitude and to Q16, and stored
    // on the endpoint as masterQ16.
    HRESULT SetVolume(long v) override {
        if (Gone()) return DSERR_INVALIDCALL;
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (v < DSBVOLUME_MIN || v > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        volume_ = v;
        core_->endpoint->masterQ16 = ToQ16(vsnd::detail::VolumeToAmplitude(v));
        return DS_OK;
    }
    HRESULT GetVolume(long* v) override {
        if (Gone()) return DSERR_INVALIDCALL;
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (!v) return DSERR_INVALIDPARAM;
        *v = volume_;
        return DS_OK;
    }
    HRESULT SetPan(long) override { return Gone() ? DSERR_INVALIDCALL : DSERR_CONTROLUNAVAIL; }
    HRESULT GetPan(long*) override { return Gone() ? DSERR_INVALIDCALL : DSERR_CONTROLUNAVAIL; }
    HRESULT SetFrequency(DWORD) override {
        return Gone() ? DSERR_INVALIDCALL : DSERR_CONTROLUNAVAIL;
    }
    HRESULT GetFrequency(DWORD*) override {
        return Gone() ? DSERR_INVALIDCALL : DSERR_CONTROLUNAVAIL;
    }
    // Marks only this object. The core and the secondary buffers are unaffected.
    HRESULT Release() override {
        released_ = true;
        return DS_OK;
    }

private:
    // True after this buffer's own Release or after the device's Release.
    bool Gone() const { return released_ || core_->released; }

    std::shared_ptr<DsCore> core_;
    const DWORD flags_;
    std::atomic<bool> released_{false};
    // Atomic because SetVolume and GetVolume do not take mu_.
    std::atomic<long> volume_{0};
    // Guards format_ between GetFormat and SetFormat.
    std::mutex mu_;
    WAVEFORMATEXTENSIBLE format_{};
};

// A streaming buffer that the endpoint mixes through MixInto. The play position counts frames of
// this buffer's own data; the fractional part (phase_) counts in units of the mix rate and is
// advanced by frequency_ once per mix frame.
class SecondaryBuffer final : public IDirectSoundBuffer, public vsnd::detail::MixedBuffer {
public:
    // The byte count arrives already rounded to whole frames. For example, stereo with 4000 bytes
    // gives align_ 4, frames_ 1000, 2000 samples in data_ and 4000 staging bytes. frequency_
    // starts at the source rate.
    SecondaryBuffer(std::shared_ptr<DsCore> core, DWORD flags, const WAVEFORMATEX* f,
                    const MixFormat& m, DWORD bytes)
        : core_(std::move(core)),
          flags_(flags),
          channels_(m.channels),
          align_(m.channels * 2),
          frames_(bytes / (m.channels * 2)),
          original_(m.rate),
          data_(static_cast<std::size_t>(frames_) * m.channels, 0),
          staging_(static_cast<std::size_t>(frames_) * align_),
          frequency_(m.rate) {
        StoreFormat(f, &format_);
        // Derives the three gains from the initial volume and pan, before any mix call can read
        // them.
        UpdateGains();
    }

    DWORD Size() const { return frames_ * align_; }

    // --- IDirectSoundBuffer
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        // The lock keeps the mixer from moving pos_ and mixedTo_ between the reads in PositionNow.
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        DWORD pos = 0, phase = 0;
        PositionNow(&pos, &phase);  // one clock reading for both cursors
        // Cursors are reported in bytes. For example, frame 250 of a stereo buffer becomes byte
        // 1000.
        if (play) *play = pos * align_;
        if (write) *write = WriteFrameFrom(pos) * align_;
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD play) override {
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        if (play >= Size()) return DSERR_INVALIDPARAM;
        // Rounds down to a whole frame, so byte 1003 with align 4 becomes frame 250.
        pos_ = play / align_;
        phase_ = 0;
        // Restarts the elapsed-time count from now. Without it, PositionNow would add frames that
        // played before the jump to the new position.
        mixedTo_ = core_->endpoint->FrameNow();
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* f, DWORD size, DWORD* written) override {
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        return CopyFormat(format_, f, size, written);
    }
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }  // primary only
    HRESULT GetStatus(DWORD* status) override {
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        if (!status) return DSERR_INVALIDPARAM;
        *status = (playing_ ? DSBSTATUS_PLAYING : 0) |
                  (playing_ && looping_ ? DSBSTATUS_LOOPING : 0) |
                  (lost_ ? DSBSTATUS_BUFFERLOST : 0);
        return DS_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2,
                 DWORD flags) override {
        // A detached buffer returns before the endpoint's fault hook is asked.
        if (Detached()) return DSERR_INVALIDCALL;
        if (const HRESULT hr = core_->endpoint->TakeFault(Fault::Lock)) return hr;
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        if (lost_) return DSERR_BUFFERLOST;
        if (!p1 || !n1) return DSERR_INVALIDPARAM;
        // The write cursor replaces the caller's offset.
        if (flags & DSBLOCK_FROMWRITECURSOR) offset = WriteFrame() * align_;
        // The whole buffer replaces the caller's byte count; both overrides happen before the
        // range check.
        if (flags & DSBLOCK_ENTIREBUFFER) bytes = Size();
        if (bytes == 0 || bytes > Size() || offset >= Size()) return DSERR_INVALIDPARAM;
        locked_ = false;  // an earlier lock never unlocked is discarded
        lockOffset_ = offset;
        // A region that runs past the end wraps to the start. For example, with Size 4000, offset
        // 3000 and bytes 2000, n1 is 1000 and n2 is 1000.
        lockN1_ = std::min(bytes, Size() - offset);
        lockN2_ = bytes - lockN1_;
        // The staging copy starts with the current contents.
        const auto* raw = reinterpret_cast<const std::uint8_t*>(data_.data());
        // The caller writes into staging_, not data_, so the mixer never hears a half-written
        // region; data_ changes only in Unlock.
        std::memcpy(staging_.data(), raw + offset, lockN1_);
        if (lockN2_) std::memcpy(staging_.data() + lockN1_, raw, lockN2_);
        *p1 = staging_.data();
        *n1 = lockN1_;
        if (p2) *p2 = lockN2_ ? staging_.data() + lockN1_ : nullptr;
        if (n2) *n2 = lockN2_;
        // The pointers are already filled, but locked_ stays false, so a later Unlock of this
        // region is rejected.
        if (lockN2_ && !p2) return DSERR_INVALIDPARAM;
        locked_ = true;
        return DS_OK;
    }
    HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) override {
        if (Detached()) return DSERR_INVALIDCALL;
        // The fault is taken before the checks but returned only after locked_ is cleared. An
        // injected failure therefore still ends the lock and drops the staged bytes.
        const HRESULT fault = core_->endpoint->TakeFault(Fault::Unlock);
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        // The pointers must be exactly the ones Lock handed out. The lengths may be shorter than
        // locked, and a zero n2 leaves p2 unchecked.
        if (!locked_ || p1 != staging_.data() || n1 > lockN1_ ||
            (n2 > 0 && (p2 != staging_.data() + lockN1_ || n2 > lockN2_)))
            return DSERR_INVALIDPARAM;
        locked_ = false;
        if (fault) return fault;
        if (lost_) return DSERR_BUFFERLOST;  // lost while locked: nothing lands
        auto* raw = reinterpret_cast<std::uint8_t*>(data_.data());
        // Only the n1 and n2 bytes the caller reports land in data_; the rest keeps its earlier
        // content.
        std::memcpy(raw + lockOffset_, staging_.data(), n1);
        if (n2) std::memcpy(raw, staging_.data() + lockN1_, n2);
        return DS_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD flags) override {
        if (Detached()) return DSERR_INVALIDCALL;
        if (const HRESULT hr = core_->endpoint->TakeFault(Fault::Play)) return hr;
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        if (lost_) return DSERR_BUFFERLOST;
        // Heard from this moment on, also between two pump steps.
        if (!playing_) mixedTo_ = core_->endpoint->FrameNow();
        // The position arguments are ignored; playback resumes from pos_.
        playing_ = true;
        looping_ = (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }
    HRESULT Stop() override {
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        // The position stays where the cursor is now (the frames played
        // since the last pump step are not mixed any more).
        if (playing_) PositionNow(&pos_, &phase_);
        // pos_ is kept, so the next Play resumes from this point.
        playing_ = false;
        return DS_OK;
    }
    HRESULT Restore() override {
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        // A failed endpoint cannot be restored, even if the buffer was never lost.
        if (core_->endpoint->Failed()) return DSERR_BUFFERLOST;  // its device is gone
        if (lost_) {
            // A restored buffer comes back silent and stopped; Restore on a buffer that is not
            // lost changes nothing.
            std::fill(data_.begin(), data_.end(), std::int16_t{0});
            lost_ = false;
            playing_ = false;
        }
        return DS_OK;
    }
    HRESULT SetVolume(long v) override {
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (v < DSBVOLUME_MIN || v > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        volume_ = v;
        // Recomputed under mu_, so MixInto never sees a half-updated set of gains.
        UpdateGains();
        return DS_OK;
    }
    HRESULT GetVolume(long* v) override {
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (!v) return DSERR_INVALIDPARAM;
        *v = volume_;
        return DS_OK;
    }
    HRESULT SetPan(long p) override {
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (p < DSBPAN_LEFT || p > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
        pan_ = p;
        // Pan changes the left and right gains, which MixInto applies only to mono and stereo
        // buffers.
        UpdateGains();
        return DS_OK;
    }
    HRESULT GetPan(long* p) override {
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (!p) return DSERR_INVALIDPARAM;
        *p = pan_;
        return DS_OK;
    }
    HRESULT SetFrequency(DWORD hz) override {
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        // DSBFREQUENCY_ORIGINAL is replaced by the format's rate before the range check.
        if (hz == DSBFREQUENCY_ORIGINAL) hz = original_;
        if (hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
        frequency_ = hz;
        return DS_OK;
    }
    HRESULT GetFrequency(DWORD* hz) override {
        std::lock_guard lock(mu_);
        if (Gone()) return DSERR_INVALIDCALL;
        if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        if (!hz) return DSERR_INVALIDPARAM;
        *hz = frequency_;
        return DS_OK;
    }
    HRESULT Release() override {
        std::lock_guard lock(mu_);
        released_ = true;
        // Stopping here makes MixInto and PositionNow treat the buffer as silent, beyond the Gone
        // test.
        playing_ = false;
        return DS_OK;
    }

    // --- MixedBuffer
    bool Detached() const override { return released_.load() || core_->released.load(); }

    // Called from the mixer side. Until Restore, Lock, Unlock and Play report DSERR_BUFFERLOST.
    void Lose() override {
        std::lock_guard lock(mu_);
        lost_ = true;
        playing_ = false;
    }

    // Adds this buffer's contribution for `frames` mix frames, starting at endpoint frame
    // `firstFrame`, into `acc`. `acc` is interleaved with mix.channels 32-bit sums per frame.
    void MixInto(std::int32_t* acc, std::size_t frames, const MixFormat& mix,
                 std::int32_t masterQ16, std::uint64_t firstFrame) override {
        std::lock_guard lock(mu_);
        if (!playing_ || lost_ || Gone()) return;
        // A buffer started after the first of these frames is silent until
        // its start.
        const std::size_t from =
            mixedTo_ > firstFrame
                ? static_cast<std::size_t>(std::min<std::uint64_t>(mixedTo_ - firstFrame, frames))
                : 0;
        // Advanced before mixing, so PositionNow measures elapsed time from the end of this block,
        // even if a one-shot ends partway through.
        mixedTo_ = firstFrame + frames;
        // Per mix channel: the buffer channel it takes (-1: none) and its gain.
        const unsigned mc = mix.channels;
        // Fixed at 32 entries, so the mix must not have more than 32 channels.
        std::int32_t srcOf[32];
        std::int64_t gain[32];
        // Folds the master gain into each channel gain. For example, gain 0.5 with masterQ16 65536
        // gives 32768, and a sample of 1000 then adds (1000*32768)>>16 = 500.
        const auto scaled = [&](double g) {
            return static_cast<std::int64_t>(std::lround(g * masterQ16));
        };
        // A panned mono buffer keeps to the front pair: panned away from one
        // side, it would still play on every channel past the pair.
        const unsigned reach = channels_ == 1 ? (pan_ != 0 ? 2u : mc) : channels_;
        for (unsigned c = 0; c < mc; ++c) {
            srcOf[c] = c >= reach ? -1 : channels_ == 1 ? 0 : static_cast<std::int32_t>(c);
            // Only the first two mix channels of a mono or stereo buffer use the left and right
            // gains. Every other case uses the plain volume gain.
            const bool panned = channels_ <= 2 && mc >= 2 && c < 2;
            gain[c] = scaled(panned ? (c == 0 ? gainLeft_ : gainRight_) : gainVolume_);
        }
        const DWORD rate = mix.rate;
        for (std::size_t i = from; i < frames; ++i) {
            const std::int16_t* a = &data_[static_cast<std::size_t>(pos_) * channels_];
            std::int32_t* out = acc + i * mc;
            // The phase is exactly on a frame, so the sample is used as is.
            if (phase_ == 0) {
                for (unsigned c = 0; c < mc; ++c)
                    if (srcOf[c] >= 0)
                        out[c] += static_cast<std::int32_t>((a[srcOf[c]] * gain[c]) >> 16);
            } else {
                // Linear interpolation towards the next frame.
                DWORD next = pos_ + 1;
                // At the last frame, a looping buffer interpolates toward frame 0, and a one-shot
                // holds its last frame.
                if (next == frames_) next = looping_ ? 0 : pos_;
                const std::int16_t* b = &data_[static_cast<std::size_t>(next) * channels_];
                for (unsigned c = 0; c < mc; ++c) {
                    if (srcOf[c] < 0) continue;
                    const std::int64_t s0 = a[srcOf[c]], s1 = b[srcOf[c]];
                    // For example, s0 100, s1 200, phase 12000 and rate 48000 give 100 +
                    // 100*12000/48000 = 125.
                    const std::int64_t v = s0 + (s1 - s0) * phase_ / rate;
                    out[c] += static_cast<std::int32_t>((v * gain[c]) >> 16);
                }
            }
            // For example, at 22050 Hz into a 44100 Hz mix, pos_ advances every second mix frame;
            // at 96000 Hz into 48000 Hz, the loop below steps two frames each time.
            phase_ += frequency_;
            while (phase_ >= rate) {
                phase_ -= rate;
                if (++pos_ == frames_) {
                    pos_ = 0;
                    if (!looping_) {
                        // A one-shot ends: stopped, back at the start.
                        playing_ = false;
                        phase_ = 0;
                        // The rest of the block is left untouched, so it stays silent for this
                        // buffer.
                        return;
                    }
                }
            }
        }
    }

private:
    bool Gone() const { return Detached(); }

    // The play position now [frames] and its phase [1/mix rate]: where the
    // mixer left it, moved on by the frames that played since. Under mu_.
    void PositionNow(DWORD* pos, DWORD* phase) const {
        *pos = pos_;
        *phase = phase_;
        // Projects the mixer's last position forward by the frames the endpoint has produced since
        // mixedTo_.
        const std::uint64_t now = core_->endpoint->FrameNow();
        if (!playing_ || now <= mixedTo_) return;
        const std::uint64_t rate = core_->endpoint->format.rate;
        // For example, phase 0, 100 elapsed frames, frequency 24000 and rate 48000 give steps
        // 2400000, so p is pos_+50 with phase 0.
        const std::uint64_t steps = phase_ + (now - mixedTo_) * frequency_;
        std::uint64_t p = pos_ + steps / rate;
        *phase = static_cast<DWORD>(steps % rate);
        if (p >= frames_) {
            if (looping_) {
                p %= frames_;
            } else {
                // Matches MixInto, which leaves a finished one-shot at frame 0.
                p = 0;  // a one-shot that reached its end
                *phase = 0;
            }
        }
        *pos = static_cast<DWORD>(p);
    }

    DWORD WriteFrame() const {
        DWORD pos = 0, phase = 0;
        PositionNow(&pos, &phase);
        return WriteFrameFrom(pos);
    }

    // The write cursor [frames] for play position `pos`: the device's lead
    // ahead of it while playing.
    DWORD WriteFrameFrom(DWORD pos) const {
        // A stopped buffer's write cursor sits on the play cursor.
        if (!playing_) return pos;
        // The lead is counted in frames at the buffer's current frequency. For example, LeadMs 20
        // at 44100 Hz is 882 frames; from play frame 900 of 1000, the write frame is
        // (900+882)%1000 = 782.
        const DWORD lead = static_cast<DWORD>(
            static_cast<std::uint64_t>(core_->endpoint->LeadMs()) * frequency_ / 1000);
        return static_cast<DWORD>((static_cast<std::uint64_t>(pos) + lead) % frames_);
    }

    void UpdateGains() {
        const double v = vsnd::detail::VolumeToAmplitude(volume_);
        // Pan attenuates the far side by |pan| hundredths of dB.
        const double left = pan_ > 0 ? vsnd::detail::VolumeToAmplitude(-pan_) : 1.0;
        const double right = pan_ < 0 ? vsnd::detail::VolumeToAmplitude(pan_) : 1.0;
        gainVolume_ = v;
        gainLeft_ = v * left;
        gainRight_ = v * right;
    }

    const std::shared_ptr<DsCore> core_;
    const DWORD flags_;
    const unsigned channels_;
    const DWORD align_;   // [bytes per frame]
    const DWORD frames_;  // buffer length [frames]
    // The format's own rate, restored by DSBFREQUENCY_ORIGINAL.
    const DWORD original_;
    WAVEFORMATEXTENSIBLE format_{};

    // Mutable so the const PositionNow callers can lock it. It guards every field below except
    // released_.
    mutable std::mutex mu_;
    std::atomic<bool> released_{false};
    // Interleaved samples, channels_ per frame.
    std::vector<std::int16_t> data_;
    // Lock's working copy, one byte per buffer byte.
    std::vector<std::uint8_t> staging_;
    bool locked_ = false;
    // The region Lock handed out, checked against the caller's arguments in Unlock.
    DWORD lockOffset_ = 0, lockN1_ = 0, lockN2_ = 0;
    DWORD frequency_;
    long volume_ = 0, pan_ = 0;
    // Amplitudes, not Q16; MixInto scales them by masterQ16 at each call.
    double gainVolume_ = 1.0, gainLeft_ = 1.0, gainRight_ = 1.0;
    bool playing_ = false, looping_ = false, lost_ = false;
    DWORD pos_ = 0;              // play position where the mixer left it [frames]
    DWORD phase_ = 0;            // fraction of a frame [1/mix rate]
    std::uint64_t mixedTo_ = 0;  // the endpoint's frame index pos_ stands at
};

class DirectSoundImpl final : public IDirectSound {
public:
    // Takes an endpoint that was opened for it.
    explicit DirectSoundImpl(std::shared_ptr<OutputEndpoint> endpoint)
        : core_(std::make_shared<DsCore>()) {
        // The core carries the endpoint so that buffers reach it after this object is gone.
        core_->endpoint = std::move(endpoint);
    }
    // Closes the endpoint when the last reference drops; the exchange in Release makes a second
    // close a no-op.
    ~DirectSoundImpl() override { Release(); }

    // The level is only range-checked, after release and the fault hook; nothing is stored.
    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        if (core_->released) return DSERR_INVALIDCALL;
        if (const HRESULT hr = core_->endpoint->TakeFault(Fault::SetCooperativeLevel)) return hr;
        return level >= DSSCL_NORMAL && level <= DSSCL_WRITEPRIMARY ? DS_OK : DSERR_INVALIDPARAM;
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, LPDIRECTSOUNDBUFFER* out,
                              void* outer) override {
        if (core_->released) return DSERR_INVALIDCALL;
        if (!out) return DSERR_INVALIDPARAM;
        // Cleared first, so every failure below leaves the caller with a null buffer.
        out->reset();
        if (outer) return DSERR_NOAGGREGATION;
        // Either of the two accepted descriptor sizes passes.
        if (!desc || (desc->dwSize != kDsBufferDescSize && desc->dwSize != sizeof(DSBUFFERDESC)))
            return DSERR_INVALIDPARAM;
        if (const HRESULT hr = core_->endpoint->TakeFault(Fault::CreateSoundBuffer)) return hr;
        if (core_->endpoint->Failed()) return DSERR_NODRIVER;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            // A primary request must carry neither a size nor a format.
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
            std::lock_guard lock(core_->mu);
            auto primary = core_->primary.lock();
            if (!primary) {
                // The flags of the first request are kept; later requests with other flags receive
                // this same object.
                primary = std::make_shared<PrimaryBuffer>(core_, desc->dwFlags);
                core_->primary = primary;
            }
            *out = primary;
            return DS_OK;
        }
        MixFormat m;
        if (!desc->lpwfxFormat) return DSERR_INVALIDPARAM;
        if (!vsnd::detail::ParsePcmFormat(desc->lpwfxFormat, &m)) return DSERR_BADFORMAT;
        // Rounds down to whole frames. For example, stereo with 1001 bytes becomes 1000.
        const DWORD bytes = desc->dwBufferBytes - desc->dwBufferBytes % (m.channels * 2);
        // The minimum applies to the requested size, and the maximum to the rounded one.
        if (desc->dwBufferBytes < DSBSIZE_MIN || bytes == 0 || bytes > kMaxSoundBufferBytes)
            return DSERR_INVALIDPARAM;
        auto buffer =
            std::make_shared<SecondaryBuffer>(core_, desc->dwFlags, desc->lpwfxFormat, m, bytes);
        // Registers the buffer with the endpoint. If that fails, the new buffer is dropped here.
        if (!core_->endpoint->AddBuffer(buffer)) return DSERR_NODRIVER;
        *out = buffer;
        return DS_OK;
    }

    HRESULT Release() override {
        // Only the first call closes the endpoint. Buffers see `released` through the core and
        // fail every later call.
        if (!core_->released.exchange(true)) core_->endpoint->Close();
        return DS_OK;
    }

private:
    std::shared_ptr<DsCore> core_;
};

}  // namespace

// Checks run in this order: null output, aggregation, device lookup, the fault hook, then opening
// the endpoint.
HRESULT DirectSoundCreate(const GUID* device, LPDIRECTSOUND* ds, void* outer) {
    if (!ds) return DSERR_INVALIDPARAM;
    // Cleared first, so every failure returns a null device.
    ds->reset();
    if (outer) return DSERR_NOAGGREGATION;
    auto endpoint = vsnd::detail::FindOutput(device);
    if (!endpoint) return DSERR_NODRIVER;
    if (const HRESULT hr = endpoint->TakeFault(Fault::DirectSoundCreate)) return hr;
    // Each Open result maps to its own DirectSound error; only Ok goes on to create the device
    // object.
    switch (endpoint->Open()) {
    case vsnd::Device::Start::Ok: break;
    case vsnd::Device::Start::Busy: return DSERR_ALLOCATED;
    case vsnd::Device::Start::BadFormat: return DSERR_BADFORMAT;
    case vsnd::Device::Start::Missing: return DSERR_NODRIVER;
    }
    *ds = std::make_shared<DirectSoundImpl>(std::move(endpoint));
    return DS_OK;
}

}  // namespace plat
