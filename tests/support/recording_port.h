#pragma once
// A network port of a test's own: what the radios and stations made with it
// post goes to the test (on the posting thread) instead of a network
// manager, and the manager counts as running.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "core/app.h"
#include "net/net_mgr.h"
#include "net/pdu.h"
#include "radio/net_port.h"

namespace hcytest {

// One message as a radio or station posted it; `pdu` only for
// WM_NETMGR_SEND_PDU.
struct NetMgrMessage {
    plat::UINT message = 0;
    plat::WPARAM wParam = 0;
    plat::LPARAM lParam = 0;
    std::optional<OutgoingPdu> pdu;
};

class RecordingPort final : public hcy::radio::NetPort {
public:
    using Sink = std::function<void(NetMgrMessage&&)>;
    // No sink: what is posted is dropped.
    explicit RecordingPort(Sink sink = {}) : sink_(std::move(sink)) {}

    // False: as with no network manager (nothing is taken).
    std::atomic<bool> running{true};
    std::atomic<bool> hlaRunning{false};

    bool Ready() const override { return running; }
    bool HlaRunning() const override { return hlaRunning; }
    bool PostPdu(OutgoingPdu&& pdu) override {
        if (!running) return false;
        NetMgrMessage m;
        m.message = hcy::WM_NETMGR_SEND_PDU;
        m.pdu = std::move(pdu);
        if (sink_) sink_(std::move(m));
        return true;
    }
    bool Post(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) override {
        if (!running) return false;
        if (sink_) sink_(NetMgrMessage{message, wParam, lParam, std::nullopt});
        return true;
    }

private:
    const Sink sink_;
};

// A port that keeps the bytes of every Signal PDU posted, under `mutex`.
inline std::shared_ptr<RecordingPort> SignalKeepingPort(
    std::mutex& mutex, std::vector<std::vector<std::byte>>& signals) {
    return std::make_shared<RecordingPort>([&mutex, &signals](NetMgrMessage&& m) {
        if (m.message != hcy::WM_NETMGR_SEND_PDU || !m.pdu) return;
        if (static_cast<std::uint8_t>(m.pdu->pdu.at(2)) != hcy::net::PDU_TYPE_SIGNAL) return;
        std::lock_guard lock(mutex);
        signals.push_back(m.pdu->pdu);
    });
}

// The library's links (its network port and heard streams), or with a port
// of the test's own in place of the library's.
inline hcy::radio::RadioLinks Links(std::shared_ptr<hcy::radio::NetPort> port = nullptr) {
    hcy::radio::RadioLinks links = theApp.Links();
    if (port) links.net = std::move(port);
    return links;
}

}  // namespace hcytest
