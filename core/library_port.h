#pragma once
// The radios' and stations' port to the running library's network manager:
// the application object publishes the manager hcyInit started and
// withdraws it at hcyExit; before and after, the port has no manager and
// drops what is posted.
#include <memory>
#include <mutex>

#include "radio/net_port.h"

class CNetMgr;

class LibraryNetPort final : public hcy::radio::NetPort {
public:
    // The published manager, or null. Any thread.
    std::shared_ptr<CNetMgr> Current() const;
    void Publish(std::shared_ptr<CNetMgr> netMgr);
    // Takes the published manager away and returns it (null when none).
    std::shared_ptr<CNetMgr> Withdraw();

    bool Ready() const override;
    bool HlaRunning() const override;
    bool PostPdu(OutgoingPdu&& pdu) override;
    bool Post(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) override;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<CNetMgr> m_current;  // guarded by m_mutex
};
