#include "net/host_lookup.h"

#include <mutex>

#include "base/thread_kinds.h"
#include "hcyplat/clock.h"
#include "hcyplat/thread.h"
#include "hcyplat/thread_boundary.h"

namespace hcy::net {

struct HostLookup::State {
    std::mutex mutex;             // leaf lock; never held during a look-up
    std::string wanted;           // the text the owner asks for
    std::string answered;         // the text of the last answer
    std::optional<Ipv4> address;  // the last answer (nothing: failed)
    bool pending = false;
    std::uint32_t endedAt = 0;  // [ms] clock time the last look-up ended
    // The look-up thread. When it holds the last reference (its owner has
    // gone), it destroys its own plat::Thread, which then lets go of it.
    plat::Thread thread;
};

HostLookup::HostLookup() : m_state(std::make_shared<State>()) {}

HostLookup::~HostLookup() = default;

std::optional<Ipv4> HostLookup::Address(const std::string& text) {
    if (auto dotted = ParseIpv4(text)) return dotted;
    State& s = *m_state;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.pending) {
        s.wanted = text;  // the look-up thread takes it next if it changed
        return std::nullopt;
    }
    if (s.answered == text) {
        if (s.address) return s.address;
        if (plat::timeGetTime() - s.endedAt < kRetryMs) return std::nullopt;
    }
    s.wanted = text;
    s.pending = true;
    // The previous look-up's thread has ended (it was no longer pending);
    // the join only collects it.
    s.thread.Join();
    auto state = m_state;
    if (!s.thread.Start([state] { LookUpWhileWanted(state); }, "hcy-lookup")) {
        s.pending = false;
        s.answered = text;
        s.address.reset();
        s.endedAt = plat::timeGetTime();
    }
    return std::nullopt;
}

void HostLookup::LookUpWhileWanted(const std::shared_ptr<State>& state) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        text = state->wanted;
    }
    for (;;) {
        std::optional<Ipv4> address;
        plat::ThreadBoundary(hcy::boundary::kHostLookup, [&] { address = ResolveIpv4(text); });
        std::lock_guard<std::mutex> lock(state->mutex);
        state->answered = text;
        state->address = address;
        state->endedAt = plat::timeGetTime();
        if (state->wanted == text) {
            state->pending = false;
            return;
        }
        text = state->wanted;
    }
}

}  // namespace hcy::net
