#pragma once
// PDU headers as radios and stations send them, and the radios' delay
// queue. Both post through the port they were created with
// (radio/net_port.h):
//
//   radio --port.PostPdu-----------------------------> WM_NETMGR_SEND_PDU
//   radio --QueueDelayedPdu--> delay queue (one, FIFO per radio, one timer)
//                                  --due--> port.PostPdu (readiness checked then)
//   radio --port.Post--------------------------------> WM_NETMGR_HLA_*
#include <cstdint>
#include <memory>

#include "net/net_mgr.h"
#include "radio/net_port.h"

namespace hcy::radio {

// The header of a PDU sent now: the library's protocol version, the
// exercise id's low byte, the type and family, the timestamp, the length
// [bytes].
hcy::net::PduHeader MakePduHeader(std::uint8_t type, std::uint8_t family, std::uint16_t length,
                                  std::uint32_t exerciseId);
// The timestamp of a PDU sent now.
std::uint32_t PduTimestamp();

// Holds a PDU back for delayMs [ms], then posts it through `port` if the
// manager is ready then. PDUs of one owner leave in the order they were
// queued.
void QueueDelayedPdu(const void* owner, std::shared_ptr<NetPort> port, std::uint32_t delayMs,
                     OutgoingPdu&& pdu);

// Drops every PDU of the owner still waiting.
void CancelDelayedPdus(const void* owner);

}  // namespace hcy::radio
