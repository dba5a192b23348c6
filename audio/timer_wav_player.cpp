/*
 * Plays a 16-bit PCM WAV file at its own rate by reading fixed-size chunks on a periodic platform
 * timer, mixing stereo to mono and handing each chunk to a sink or to the output buffer. Play
 * reads the header, sets the cursor, chunk size and period, and starts the timer. OnTimer reads
 * under the mutex and delivers after releasing it. Stop kills the timer outside the mutex, then
 * closes the file and sends the notices. Loop, notify, owner and sink may change while playing,
 * but the chunk size, rate and period stay fixed until the next Play.
 */
#include "audio/timer_wav_player.h"

#include <algorithm>
#include <limits>

#include "audio/device.h"
#include "audio/output_buffer.h"
#include "base/library.h"
#include "base/thread_kinds.h"
#include "hcyplat/clock.h"
#include "hcyplat/thread_boundary.h"
#include "hcyplat/timer.h"
#include "wav/wav_format.h"

using namespace hcy::wav;

CTimerWavPlayer::CTimerWavPlayer() = default;

CTimerWavPlayer::~CTimerWavPlayer() {
    // Stop returns at once unless playing; the wait below covers only a stop the timer thread
    // began itself at the end of the data.
    Stop();
    // The timer's thread may still close the file and notify after its own
    // stop at the end of the file: the player goes once it is done.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ownStop.AwaitOwnStop(lock);
}

void CTimerWavPlayer::MixToMono(const std::int16_t* stereo, std::uint32_t frames,
                                std::int16_t* mono) {
    // Each half is divided before adding, so full scale stays in range: 32767 and 32767 give 16383
    // + 16383 = 32766, and -3 and -3 give -1 + -1 = -2.
    for (std::uint32_t i = 0; i < frames; ++i)
        mono[i] = static_cast<std::int16_t>(stereo[2 * i] / 2 + stereo[2 * i + 1] / 2);
}

// ---------------------------------------------------------------------------
// Settings

int CTimerWavPlayer::SetOutput(const plat::LPDIRECTSOUND& ds, float volume, int channel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The buffer is created only with the first DirectSound object; later calls ignore ds and
    // change only the volume and channel.
    if (!m_pOutputBuffer) {
        m_pOutputBuffer = std::make_unique<COutputBuffer>();
        m_pOutputBuffer->Create(ds);
        m_pOutputBuffer->SetReceive(nullptr);
    }
    m_pOutputBuffer->SetVolume(volume);
    m_pOutputBuffer->SetChannel(channel);
    return 1;
}

void CTimerWavPlayer::SetLoop(bool loop) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bLoop = loop;
}

void CTimerWavPlayer::SetNotify(bool notify) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bNotify = notify;
}

void CTimerWavPlayer::SetOwner(CDevice* owner) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pOwner = owner;
}

void CTimerWavPlayer::SetSink(CWavPlayerSink* sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pSink = sink;
}

std::uint32_t CTimerWavPlayer::GetChunkSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nChunkSize;
}

std::uint32_t CTimerWavPlayer::GetPeriodMs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nPeriodMs;
}

COutputBuffer* CTimerWavPlayer::GetOutputBuffer() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pOutputBuffer.get();
}

// ---------------------------------------------------------------------------
// Play and Stop

int CTimerWavPlayer::Refuse(const char* reason) {
    // The state stays Idle, so the player can be played again; the reason is kept for GetFailure.
    m_strFailure = reason;
    hcy::Library().SetErrorf("Could not play %s: %s.", m_strPath.c_str(), reason);
    m_file.Close();
    return 0;
}

std::string CTimerWavPlayer::GetFailure() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strFailure;
}

int CTimerWavPlayer::Play(const char* path, int startSeconds) {
    if (!path) return 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    // A playing player stops first; a stop under way on another thread
    // finishes first.
    for (;;) {
        // Stop takes the mutex itself, so it is called unlocked; the loop checks again afterwards,
        // since another thread may have started a new file meanwhile.
        m_idle.wait(lock, [&] { return m_state.load() != State::Stopping; });
        if (m_state.load() == State::Idle) break;
        lock.unlock();
        Stop();
        lock.lock();
    }

    // Read-only: nothing writes the file, and a read-only file plays.
    m_strPath = path;
    plat::FileException error;
    if (!m_file.Open(m_strPath, plat::File::modeRead, &error)) {
        std::string text = error.GetErrorMessage();
        // The message is capped at 1024 characters, and one trailing period is dropped from the
        // stored reason.
        text.resize(std::min<std::size_t>(text.size(), 1024));
        m_strFailure = text;
        if (!m_strFailure.empty() && m_strFailure.back() == '.') m_strFailure.pop_back();
        hcy::Library().SetErrorf("Error %d: Could not open %s: %s", error.m_cause, path,
                                 text.c_str());
        return 0;
    }

    PlayHeader header;
    if (const char* reason =
            ReadPlayHeader(m_file, PlayableCodings::Pcm16, ~std::uint64_t{0}, &header))
        return Refuse(reason);
    const std::uint16_t channels = header.format.channels;
    const std::uint32_t rate = header.format.rate;
    const std::uint32_t byteRate = header.format.byteRate;

    // Whole frames of what the file really holds.
    const std::uint32_t frame = 2u * channels;  // [bytes]
    // For example, stereo frames are 4 bytes, so a data size of 1003 gives 1000 held bytes. A
    // negative start counts as zero, and a start past the data puts the position at the end.
    const std::uint64_t held = header.dataSize - header.dataSize % frame;
    const std::uint64_t skip =
        std::uint64_t{byteRate} * static_cast<std::uint64_t>(std::max(startSeconds, 0));
    const std::uint64_t first = header.dataStart;
    m_cursor = {first, first + held, first + std::min(held, skip - skip % frame)};

    m_nChannels = channels;
    m_nSampleRate = rate;
    m_nByteRate = byteRate;
    if (m_pOutputBuffer) m_pOutputBuffer->SetFrequency(rate);

    // For example, a capture size of 441 in stereo gives 882 bytes, rounded down to whole frames
    // as 880; at least one frame is always kept.
    std::uint32_t chunk = hcy::Library().m_nCaptureSize.load() * (channels == 1 ? 1u : 2u);
    chunk = std::max(chunk - chunk % frame, frame);
    m_nChunkSize = chunk;
    // The buffers count 16-bit samples: the chunk holds half its bytes, and the mono mix a
    // quarter, since mixing halves a stereo chunk.
    if (m_chunk.size() != chunk / 2) m_chunk.assign(chunk / 2, 0);
    if (channels == 2) m_mono.assign(chunk / 4, 0);

    // Whole milliseconds, rounded up so that every tick finds a chunk due;
    // the ticks that fall behind the file's time take two (ChunkDue).
    const std::uint64_t period = (std::uint64_t{chunk} * 1000 + byteRate - 1) / byteRate;  // [ms]
    if (std::uint64_t{chunk} * 1000 < byteRate ||
        period > std::numeric_limits<std::uint32_t>::max())
        return Refuse("its byte rate gives no timer period");
    m_nPeriodMs = static_cast<std::uint32_t>(period);
    m_nStartMs = plat::timeGetTime();
    m_nChunksRead = 0;
    // The callback waits for this mutex, so it sees the id stored.
    const unsigned timer = plat::timeSetMemberEvent<CTimerWavPlayer, &CTimerWavPlayer::OnTimer,
                                                    hcy::boundary::kWavPlayer>(
        m_nPeriodMs, kTimerResolutionMs, this, plat::TIME_PERIODIC);
    if (timer == 0) return Refuse("no timer could be started for it");
    m_nTimerId = timer;
    // Playing is set last under the mutex, so a tick that fires earlier returns at OnTimer's
    // check.
    m_state = State::Playing;
    return 1;
}

int CTimerWavPlayer::Stop() {
    unsigned timer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Idle and Stopping both return at once, so a second Stop does not wait for the first.
        // Clearing the id makes every later tick fail OnTimer's check.
        if (m_state.load() != State::Playing) return 1;
        m_state = State::Stopping;
        timer = m_nTimerId.exchange(0);
    }
    // Waits for a chunk in delivery, unless this is the timer's own thread.
    if (timer) plat::timeKillEvent(timer);
    bool notify;
    CDevice* owner;
    CWavPlayerSink* sink;
    COutputBuffer* output;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file.Close();
        notify = m_bNotify;
        owner = m_pOwner;
        sink = m_pSink;
        output = m_pOutputBuffer.get();
        m_state = State::Idle;
        m_idle.notify_all();
    }
    // The notices may start this player again.
    if (notify) {
        if (owner) {
            if (output) output->Stop();
            owner->OnWavPlayerDone(this);
        }
        if (sink) sink->StopLocalSource();
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The timer

bool CTimerWavPlayer::ChunkDue() const {
    // Unsigned difference: the millisecond count may wrap.
    const std::uint64_t elapsed = static_cast<std::uint32_t>(plat::timeGetTime() - m_nStartMs);
    // For example, with 880-byte chunks at 176400 bytes/s and none read yet, the first chunk is
    // due once elapsed × 176400 ≥ 880000, that is, from the 5th millisecond.
    return (m_nChunksRead + 1) * m_nChunkSize * 1000 <= elapsed * m_nByteRate;
}

void CTimerWavPlayer::OnTimer(unsigned timerId) {
    for (int i = 0; i < 2; ++i) {
        std::uint32_t bytes;
        bool ended = false;
        const std::int16_t* samples = m_chunk.data();
        CWavPlayerSink* sink;
        COutputBuffer* output;
        std::uint32_t rate;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A tick from a killed or replaced timer, or one after Stop began, does nothing.
            if (timerId != m_nTimerId.load() || m_state.load() != State::Playing) return;
            if (!ChunkDue()) return;
            // The count advances before the read, so the next due time moves on even when the read
            // yields nothing.
            ++m_nChunksRead;
            bytes = ReadChunk(&ended);
            const std::uint32_t frame = 2u * m_nChannels;
            bytes -= bytes % frame;  // a file cut short mid-frame
            if (m_nChannels == 2) {
                MixToMono(m_chunk.data(), bytes / 4, m_mono.data());
                samples = m_mono.data();
                // For example, 880 stereo bytes hold 220 frames and become 440 mono bytes.
                bytes /= 2;
            }
            sink = m_pSink;
            output = m_pOutputBuffer.get();
            rate = m_nSampleRate;
            // Marking under the mutex lets the destructor's wait see the stop before the mutex is
            // released; no sound from this chunk is delivered.
            if (ended) m_ownStop.MarkOwnStop();
        }
        if (ended) {
            m_ownStop.RunOwnStop([this] { Stop(); });
            return;
        }
        // An empty chunk is skipped, and the loop still tries a second one if it is due.
        if (bytes == 0) continue;
        // A sink, when set, takes the sound instead of the output buffer.
        if (sink)
            sink->WriteLocalSource(samples, bytes, rate);
        else if (output)
            output->Write(samples, bytes);
    }
}

std::uint32_t CTimerWavPlayer::ReadChunk(bool* ended) {
    // The int16 chunk buffer is read as bytes; m_nChunkSize matches its size in bytes as set in
    // Play.
    return ReadSampleChunk(m_file, m_cursor, m_bLoop,
                           reinterpret_cast<std::uint8_t*>(m_chunk.data()), m_nChunkSize, ended);
}
