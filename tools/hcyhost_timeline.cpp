// hcyhost's time line: the run's clock, its timed events and the loop that
// steps them.
#include <chrono>
#include <cstdio>
#include <thread>

#include "hcyhost.h"

namespace hcyhost {

Timeline::Timeline(double late) : m_late(late) {}

double Timeline::Now() const {
    // Reckoned in double: an epoch years off overflows the clock's count.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count() +
           m_late;
}

void Timeline::WaitUntil(double at) const {
    while (Now() < at && !StopSignal()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Timeline::Add(double at, Action action) { m_events.push_back({at, std::move(action)}); }

void Timeline::Once(double at, std::function<void(double t)> action) {
    Add(at, [action = std::move(action)](double t) {
        action(t);
        return kDone;
    });
}

void Timeline::Clear() { m_events.clear(); }

void Timeline::Stop() { m_stopped = true; }

void Timeline::Run(const double& end, const Step& before, const Step& after) {
    for (double t = Now(); t < end && !StopSignal(); t = Now()) {
        before(t);
        if (m_stopped) return;
        for (std::size_t i = 0; i < m_events.size(); ++i) {
            if (m_events[i].at > t) continue;
            const Action action = m_events[i].action;  // it may add events
            m_events[i].at = action(t);
        }
        std::erase_if(m_events, [](const Event& e) { return e.at == kDone; });
        after(t);
        PrintPlatformReports();
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace hcyhost
