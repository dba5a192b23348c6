#pragma once
// Host-name look-ups off the network manager's thread. The system's
// resolver may take many seconds (a server that never answers: its whole
// time-out and retries), and the manager's thread sends for both networks
// and ticks the RTI, so a look-up runs on a thread of its own and the sender
// only asks what is known now:
//
//   manager thread --Address(text)--> the address, or nothing yet
//       a new text starts a look-up; a failed one is tried again
//       kRetryMs after it ended (not after it started)
//   look-up thread --ResolveIpv4--> result, stamped when it ended
//
// A dotted address needs no look-up. The look-up thread holds the shared
// state, not the owner: an owner that goes never waits for it; a pending
// look-up ends on its own and its answer is dropped.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/udp_socket.h"

namespace hcy::net {

class HostLookup {
public:
    static constexpr std::uint32_t kRetryMs = 5000;  // [ms] after a failed look-up ended

    HostLookup();
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // The address of `text` as far as known now: a dotted text at once, a
    // host name once its look-up has answered; nothing while it is pending
    // or failed. Never waits for a look-up. One caller thread.
    std::optional<Ipv4> Address(const std::string& text);

private:
    struct State;
    // Looks up the texts wanted until the answer is for the latest one.
    static void LookUpWhileWanted(const std::shared_ptr<State>& state);
    std::shared_ptr<State> m_state;
};

}  // namespace hcy::net
