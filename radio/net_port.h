#pragma once
// What a radio or an interphone station is handed at creation to reach the
// network: the port to the network manager and, for radios, the decoded
// streams of the transmitters heard, shared by every radio of the library
// (one decode of a Signal PDU for all of them). core implements the port on
// the running library's manager; tests hand in ports of their own.
#include <memory>

#include "hcyplat/types.h"
#include "net/heard_streams.h"

struct OutgoingPdu;

namespace hcy::radio {

// Any thread.
class NetPort {
public:
    virtual ~NetPort() = default;
    // The network manager runs: a PDU posted now is sent.
    virtual bool Ready() const = 0;
    // The manager's HLA side runs: a radio in HLA mode registers its object.
    virtual bool HlaRunning() const = 0;
    // Posts WM_NETMGR_SEND_PDU; false (the PDU dropped) when not ready.
    virtual bool PostPdu(OutgoingPdu&& pdu) = 0;
    // Posts a message without payload; false when there is no manager.
    virtual bool Post(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) = 0;
};

// A radio's links, neither of them null.
struct RadioLinks {
    std::shared_ptr<NetPort> net;
    std::shared_ptr<hcy::net::HeardStreams> heard;
};

}  // namespace hcy::radio
