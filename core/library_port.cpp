/*
 * Holds the published network manager behind a mutex. Each query and post copies the shared
 * pointer under the lock and then calls the manager outside it, so a concurrent Withdraw cannot
 * destroy a manager mid-call.
 */
#include "core/library_port.h"

#include "base/messages.h"
#include "net/net_mgr.h"

std::shared_ptr<CNetMgr> LibraryNetPort::Current() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

void LibraryNetPort::Publish(std::shared_ptr<CNetMgr> netMgr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current = std::move(netMgr);
}

std::shared_ptr<CNetMgr> LibraryNetPort::Withdraw() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Moving out leaves m_current null, so later Current calls see no manager.
    return std::move(m_current);
}

bool LibraryNetPort::Ready() const {
    auto netMgr = Current();
    return netMgr && netMgr->IsRunning();
}

bool LibraryNetPort::HlaRunning() const {
    auto netMgr = Current();
    return netMgr && netMgr->HlaState() == HLA_STATE_RUNNING;
}

bool LibraryNetPort::PostPdu(OutgoingPdu&& pdu) {
    auto netMgr = Current();
    // Returning early leaves the caller's pdu unmoved. It is moved into the payload only when a
    // running manager takes it.
    if (!netMgr || !netMgr->IsRunning()) return false;
    return netMgr->Post(hcy::WM_NETMGR_SEND_PDU, 0, 0,
                        plat::MakePayload<OutgoingPdu>(std::move(pdu)));
}

bool LibraryNetPort::Post(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    auto netMgr = Current();
    return netMgr && netMgr->Post(message, wParam, lParam);
}
