/*
 * Implements the heard-audio table: Hear finds or makes one HeardTransmitter per key in a map of
 * weak pointers, Stream finds or makes one SignalStream per StreamChoice, and Decode decodes each
 * round's block once under the transmitter's mutex. Keying notes only set flags; the next new
 * round turns them into a new transmission number, and a stream whose number lags resets its codec
 * state. Live streams and decodes are counted in the shared Table for GetProbe.
 */
#include "net/heard_streams.h"

#include <atomic>
#include <unordered_map>

#include "codecs/level.h"

namespace hcy::net {
namespace {

// Only numbers rounds: a round is told down the calls, never looked up.
std::atomic<std::uint64_t> g_lastRound{0};

// Packs the road into the low bit: id 5 hashes as 10 for Dis and 11 for Hla, so the two roads'
// equal ids spread apart.
struct KeyHash {
    std::size_t operator()(const HeardKey& k) const {
        return std::hash<std::uint64_t>{}(k.id * 2 + static_cast<std::uint64_t>(k.road));
    }
};

}  // namespace

// Shared by HeardStreams and every transmitter, so a transmitter's destructor can still reach the
// map after HeardStreams is gone.
struct HeardTransmitter::Table {
    std::mutex mutex;
    std::unordered_map<HeardKey, std::weak_ptr<HeardTransmitter>, KeyHash> transmitters;
    std::atomic<std::size_t> streams{0};
    std::atomic<std::uint64_t> decodes{0};
};

bool StreamChoice::SameAs(const StreamChoice& other) const {
    return source == other.source && kind == other.kind && cvsd.SameAs(other.cvsd);
}

// ---------------------------------------------------------------------------

SignalRound SignalRound::Open(std::uint32_t source) {
    // fetch_add returns the old value, so the first round is 1; 0 stays free to mean none.
    return {g_lastRound.fetch_add(1, std::memory_order_relaxed) + 1, source};
}

// ---------------------------------------------------------------------------

SignalStream::SignalStream(std::shared_ptr<HeardTransmitter> owner, const StreamChoice& choice)
    : owner_(std::move(owner)), choice_(choice) {
    coder_.cvsd.SetTuning(choice.cvsd);
    coder_.cecomCvsd.SetTuning(choice.cvsd);
    // The destructor takes this count back, so streams is the number of live streams.
    owner_->table_->streams.fetch_add(1, std::memory_order_relaxed);
}

SignalStream::~SignalStream() { owner_->table_->streams.fetch_sub(1, std::memory_order_relaxed); }

float SignalStream::Decode(const SignalBlock& block, const SignalRound& round,
                           std::vector<std::int16_t>* out) {
    if (block.sampleCount == 0) {
        if (out) out->clear();
        return 0.0f;
    }
    HeardTransmitter& owner = *owner_;
    std::lock_guard<std::mutex> lock(owner.mutex_);
    // Round 0 always decodes; a repeated nonzero round reuses samples_ and rmsLevel_ and decodes
    // nothing.
    if (round.number == 0 || round.number != round_) {
        // The first new round after a keyed-again note raises the transmission once and clears
        // both flags, so one keying edge counts once.
        if (owner.keyedAgain_) {
            ++owner.transmission_;
            owner.keyedAgain_ = false;
            owner.seenUnkeyed_ = false;
        }
        // A stream from an earlier transmission drops its decoder state before this block.
        if (transmission_ != owner.transmission_) {
            state_ = CodecStreamState{};
            transmission_ = owner.transmission_;
        }
        // Zero-filled: a block shorter than its sample count ends in silence.
        samples_.assign(block.sampleCount, 0);
        coder_.Decode(choice_.kind, state_, block.data, std::span(samples_));
        rmsLevel_ = block.sampleRate ? ComputeRmsLevel(samples_.data(), block.sampleCount * 2,
                                                       static_cast<std::int32_t>(block.sampleRate))
                                     : 0.0f;
        round_ = round.number;
        owner.table_->decodes.fetch_add(1, std::memory_order_relaxed);
    }
    if (out) out->assign(samples_.begin(), samples_.end());
    return rmsLevel_;
}

// ---------------------------------------------------------------------------

HeardTransmitter::HeardTransmitter(std::shared_ptr<Table> table, const HeardKey& key)
    : table_(std::move(table)), key_(key) {}

HeardTransmitter::~HeardTransmitter() {
    std::lock_guard<std::mutex> lock(table_->mutex);
    // The entry may already name a successor made while this one was going.
    auto it = table_->transmitters.find(key_);
    // Hear may already have put a live successor in this entry between the last release and this
    // lock; only an expired entry is erased.
    if (it != table_->transmitters.end() && it->second.expired()) table_->transmitters.erase(it);
}

void HeardTransmitter::NoteTransmitState(bool keyed) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unkeyed then keyed sets keyedAgain_; keyed, keyed sets nothing, since seenUnkeyed_ stays
    // false until an unkeyed note.
    if (!keyed) {
        seenUnkeyed_ = true;
        keyedAgain_ = false;
    } else if (seenUnkeyed_) {
        keyedAgain_ = true;
    }
}

std::shared_ptr<SignalStream> HeardTransmitter::Stream(const StreamChoice& choice) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Pruning first keeps streams_ no longer than its live streams.
    std::erase_if(streams_, [](const std::weak_ptr<SignalStream>& s) { return s.expired(); });
    for (const auto& weak : streams_) {
        std::shared_ptr<SignalStream> stream = weak.lock();
        if (stream && stream->choice_.SameAs(choice)) return stream;
    }
    auto stream = std::make_shared<SignalStream>(shared_from_this(), choice);
    // Starting at the current number keeps the first decode from resetting state that is already
    // fresh.
    stream->transmission_ = transmission_;
    streams_.push_back(stream);
    return stream;
}

// ---------------------------------------------------------------------------

HeardStreams::HeardStreams() : table_(std::make_shared<HeardTransmitter::Table>()) {}
HeardStreams::~HeardStreams() = default;

std::shared_ptr<HeardTransmitter> HeardStreams::Hear(const HeardKey& key) {
    std::lock_guard<std::mutex> lock(table_->mutex);
    // operator[] adds an empty entry when the key is new; lock then yields null, as for an expired
    // entry, and a new transmitter fills it.
    std::weak_ptr<HeardTransmitter>& entry = table_->transmitters[key];
    std::shared_ptr<HeardTransmitter> transmitter = entry.lock();
    if (!transmitter) {
        transmitter = std::make_shared<HeardTransmitter>(table_, key);
        entry = transmitter;
    }
    return transmitter;
}

void HeardStreams::NoteTransmitState(const HeardKey& key, bool keyed) {
    std::shared_ptr<HeardTransmitter> transmitter;
    {
        std::lock_guard<std::mutex> lock(table_->mutex);
        auto it = table_->transmitters.find(key);
        // The transmitter is taken out under the table's lock and told outside it, so its mutex is
        // never taken while the table's is held.
        if (it == table_->transmitters.end()) return;
        transmitter = it->second.lock();
    }
    // Its last record may go meanwhile; then this is the last hold.
    if (transmitter) transmitter->NoteTransmitState(keyed);
}

HeardStreams::Probe HeardStreams::GetProbe() const {
    Probe probe;
    {
        std::lock_guard<std::mutex> lock(table_->mutex);
        // Expired entries still waiting for their destructor's erase are not counted.
        for (const auto& [key, weak] : table_->transmitters)
            if (!weak.expired()) ++probe.transmitters;
    }
    probe.streams = table_->streams.load(std::memory_order_relaxed);
    probe.decodes = table_->decodes.load(std::memory_order_relaxed);
    return probe;
}

}  // namespace hcy::net
