#pragma once
// The HLA manager's own thread: every RTI call the system makes (connect,
// create, join, tick, register, update, send, resign) runs here, so that an
// RTI that is slow or hangs holds up the federation only, never the network
// manager's thread that sends and receives DIS.
//
//   network manager thread --Post--> this thread's queue:
//     WM_NETMGR_HLA_INIT        join (a failed manager joins again)
//     WM_NETMGR_HLA_*           the radios' and the ambassador's requests
//     WM_NETMGR_SEND_PDU        a PDU with NET_HLA, after DIS has sent it
//   while joined --------------> ticks between messages (RTI callbacks here)
//   Stop -----------------------> resign, then the thread ends
//
// The thread holds its own reference: a Stop that gives up at its deadline
// (a hung RTI call) leaves it to end on its own, and it frees itself then.
// The state is published atomically for any thread; everything else is the
// thread's own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hcyplat/thread.h"
#include "net/hla_manager.h"

struct HlaInitRequest;
struct OutgoingPdu;

namespace hcy::net {

class HlaThread : public std::enable_shared_from_this<HlaThread> {
public:
    // Makes the HLA manager of a FOM type; null for a type it does not know.
    using Factory = std::function<std::unique_ptr<HlaManager>(std::uint32_t fomType)>;

    explicit HlaThread(Factory factory);
    ~HlaThread();
    HlaThread(const HlaThread&) = delete;
    HlaThread& operator=(const HlaThread&) = delete;

    // Starts the thread unless it was started before; false when it cannot.
    // The network manager's thread only, as Post and Stop.
    bool Start();
    // Hands a message over; false when the thread is not there or its queue
    // is full (the payload is destroyed then).
    bool Post(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam,
              std::unique_ptr<plat::MessagePayload> payload = nullptr);

    // HLA_STATE_NONE, _RUNNING or _FAILED. Any thread.
    std::uint32_t State() const { return m_nState.load(); }

    // Tells the thread to end: a join still trying gives up, and no message
    // is handled any more. Any thread.
    void AskToStop() { m_bStopRequested = true; }
    // Ends the thread (a joined federate resigns) and waits for it until
    // `deadline`. False when it has not ended by then: it is left to end on
    // its own. True when it ended or never started.
    bool Stop(std::chrono::steady_clock::time_point deadline);

private:
    void Run();
    void HandleMessage(plat::MSG& msg);
    void OnInit(HlaInitRequest& request);
    void OnRequest(const plat::MSG& msg);
    void OnSendPdu(OutgoingPdu& outgoing);
    // The manager while a federation is joined, else null.
    HlaManager* Joined() const;
    // One turn of the joined federation's RTI; true when more is pending.
    bool Tick();
    // An RTI call found the connection lost: the state turns failed.
    void CheckConnection();
    void Resign();

    Factory m_factory;
    plat::Thread m_thread;
    std::atomic<std::uint32_t> m_nState{0};
    std::atomic<bool> m_bStopRequested{false};
    std::mutex m_endMutex;
    std::condition_variable m_endChanged;
    bool m_bEnded = false;  // under m_endMutex

    // The thread's own.
    std::unique_ptr<HlaManager> m_pHlaMgr;
    // What m_pHlaMgr was made for: a failed manager joins again for the same
    // FOM and federation (an RTI's ambassador is bound to its first one).
    std::uint32_t m_nFomType = 0;
    std::string m_strFederation;
    std::vector<std::byte> m_sendBuffer;  // network-order Signal PDU
};

}  // namespace hcy::net
