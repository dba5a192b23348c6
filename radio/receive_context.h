#pragma once
// One received Signal PDU on its way down a receiver's decode road: the
// round it is decoded in (which PDU, and the source it came in on), the
// block as this receiver decoded it and the data devices that are to get
// that block once the receiver's lock is released. A receiver keeps one,
// reused from block to block under its delivery lock, so that the road
// allocates nothing once its block has reached its largest size.
#include <cstdint>
#include <vector>

#include "net/heard_streams.h"

class CDevice;

namespace hcy::radio {

struct ReceiveContext {
    hcy::net::SignalRound round;
    std::vector<std::int16_t> decoded;
    std::vector<CDevice*> dataDevices;
};

}  // namespace hcy::radio
