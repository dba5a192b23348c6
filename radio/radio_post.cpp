/*
 * Builds PDU headers and holds delayed PDUs in one process-wide queue until they fall due. Push
 * files each PDU under a due time no earlier than its owner's previous one, and starts a periodic
 * platform timer when none runs. Each tick takes every due item out under the mutex and posts it
 * through its port once the lock is released. Cancel and Service stop the timer when the queue
 * empties, so the next Push starts a new one.
 */
#include "radio/radio_post.h"

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/library.h"
#include "base/messages.h"
#include "base/thread_kinds.h"
#include "hcyplat/clock.h"
#include "hcyplat/thread_boundary.h"
#include "hcyplat/timer.h"

namespace hcy::radio {

namespace {

// One queue for every radio's delayed PDUs, ordered by due time [ms]; a
// periodic timer services it while it is not empty. It is never destroyed,
// so that a timer callback can never outlive it.
class DelayQueue {
public:
    static DelayQueue& Instance() {
        static DelayQueue* queue = new DelayQueue;
        return *queue;
    }

    void Push(const void* owner, std::shared_ptr<NetPort> port, std::uint32_t delayMs,
              OutgoingPdu&& pdu) {
        const std::uint64_t now = Now();
        std::lock_guard<std::mutex> lock(m_mutex);
        // A shorter delay set meanwhile never lets a PDU overtake an earlier one.
        std::uint64_t due = now + delayMs;
        auto last = m_lastDue.find(owner);
        // Example: an owner's last PDU is due at 1100; at 1050 a delay of 10 gives 1060, raised to
        // 1100, so it leaves after the earlier one.
        if (last != m_lastDue.end() && last->second > due) due = last->second;
        m_lastDue[owner] = due;
        m_items.emplace(due, Item{owner, std::move(port), std::move(pdu)});
        // A zero id means no timer runs; `this` travels as the user value that TimerProc casts
        // back.
        if (m_timerId == 0) {
            m_timerId =
                plat::timeSetEvent(kPeriodMs, 1, &DelayQueue::TimerProc,
                                   reinterpret_cast<plat::DWORD_PTR>(this), plat::TIME_PERIODIC);
        }
    }

    void Cancel(const void* owner) {
        plat::UINT stop = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_items.begin(); it != m_items.end();)
                it = it->second.owner == owner ? m_items.erase(it) : std::next(it);
            m_lastDue.erase(owner);
            // The swap takes the id out under the lock, so the kill runs with m_mutex released
            // (Service takes that mutex) and no other caller kills the same timer.
            if (m_items.empty()) std::swap(stop, m_timerId);
        }
        if (stop != 0) plat::timeKillEvent(stop);
    }

private:
    static constexpr plat::UINT kPeriodMs = 5;  // delay accuracy [ms]

    struct Item {
        const void* owner;
        std::shared_ptr<NetPort> port;
        OutgoingPdu pdu;
    };

    // Milliseconds on the library clock, widened so that the 32-bit wrap
    // does not reorder the queue.
    std::uint64_t Now() {
        const plat::DWORD ms = plat::timeGetTime();
        std::lock_guard<std::mutex> lock(m_clockMutex);
        // Example: a last reading of 0xFFFFFFF0 then 0x10 adds 2^32 to the epoch, so the result
        // stays above the previous time; this holds only if readings come more often than once per
        // wrap.
        if (ms < m_lastMs) m_epoch += std::uint64_t{1} << 32;
        m_lastMs = ms;
        return m_epoch + ms;
    }

    static void TimerProc(plat::UINT timerId, plat::UINT, plat::DWORD_PTR user, plat::DWORD_PTR,
                          plat::DWORD_PTR) {
        auto* queue = static_cast<DelayQueue*>(reinterpret_cast<void*>(user));
        plat::ThreadBoundary(hcy::boundary::kDelayQueue, [&] { queue->Service(timerId); });
    }

    void Service(plat::UINT timerId) {
        const std::uint64_t now = Now();
        std::vector<Item> due;
        bool stop = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The multimap is ordered by due time, so the loop stops at the first item not yet
            // due.
            while (!m_items.empty() && m_items.begin()->first <= now) {
                due.push_back(std::move(m_items.begin()->second));
                m_items.erase(m_items.begin());
            }
            if (m_items.empty()) {
                // Every remembered due time is now past, so none can hold a later PDU back.
                m_lastDue.clear();
                // An older timer's callback may still arrive after a new timer started; it clears
                // the id only if it is the running timer's.
                if (m_timerId == timerId) m_timerId = 0;
                stop = true;
            }
        }
        // The posts run after the lock is released, so a slow PostPdu does not hold up Push or
        // Cancel on other threads.
        for (auto& item : due) item.port->PostPdu(std::move(item.pdu));
        if (stop) plat::timeKillEvent(timerId);  // from its own callback: only stops it
    }

    std::mutex m_mutex;
    std::multimap<std::uint64_t, Item> m_items;  // equal times keep queue order
    std::unordered_map<const void*, std::uint64_t> m_lastDue;
    plat::UINT m_timerId = 0;

    std::mutex m_clockMutex;
    plat::DWORD m_lastMs = 0;
    std::uint64_t m_epoch = 0;
};

}  // namespace

hcy::net::PduHeader MakePduHeader(std::uint8_t type, std::uint8_t family, std::uint16_t length,
                                  std::uint32_t exerciseId) {
    hcy::net::PduHeader header{};
    header.protocolVersion = static_cast<std::uint8_t>(hcy::Library().m_nProtocolVersion.load());
    header.exerciseId = static_cast<std::uint8_t>(exerciseId & 0xFF);
    header.pduType = type;
    header.protocolFamily = family;
    header.timestamp = PduTimestamp();
    header.length = length;
    return header;
}

// The product wraps modulo 2^32.
std::uint32_t PduTimestamp() { return plat::GetTickCount() * 1192u; }

void QueueDelayedPdu(const void* owner, std::shared_ptr<NetPort> port, std::uint32_t delayMs,
                     OutgoingPdu&& pdu) {
    DelayQueue::Instance().Push(owner, std::move(port), delayMs, std::move(pdu));
}

void CancelDelayedPdus(const void* owner) { DelayQueue::Instance().Cancel(owner); }

}  // namespace hcy::radio
