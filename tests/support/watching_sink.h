#pragma once
// Where received PDUs leave the network road, for tests and fuzz targets:
// each PDU is shown to Seen (its type byte, its bytes as the road handed
// them over, their count and the source bit) and then handed on to the
// application object, as the road would have.
#include <cstdint>

#include "core/app.h"
#include "net/pdu.h"
#include "net/pdu_sink.h"

namespace hcytest {

class WatchingSink : public hcy::net::PduSink {
public:
    void DispatchTransmitterPdu(const hcy::net::TransmitterPdu* pdu, std::uint32_t length,
                                std::uint32_t sourceBits) override {
        Pass(hcy::net::PDU_TYPE_TRANSMITTER, pdu, length, sourceBits,
             &PduSink::DispatchTransmitterPdu);
    }
    void DispatchSignalPdu(const hcy::net::SignalPdu* pdu, std::uint32_t length,
                           std::uint32_t sourceBits) override {
        Pass(hcy::net::PDU_TYPE_SIGNAL, pdu, length, sourceBits, &PduSink::DispatchSignalPdu);
    }
    void DispatchEntityStatePdu(const hcy::net::EntityStatePdu* pdu, std::uint32_t length,
                                std::uint32_t sourceBits) override {
        Pass(hcy::net::PDU_TYPE_ENTITY_STATE, pdu, length, sourceBits,
             &PduSink::DispatchEntityStatePdu);
    }
    void DispatchIcsTransmitterPdu(const hcy::net::IcsTransmitterPdu* pdu, std::uint32_t length,
                                   std::uint32_t sourceBits) override {
        Pass(hcy::net::PDU_TYPE_ICS_TRANSMITTER, pdu, length, sourceBits,
             &PduSink::DispatchIcsTransmitterPdu);
    }
    void DispatchIcsSignalPdu(const hcy::net::IcsSignalPdu* pdu, std::uint32_t length,
                              std::uint32_t sourceBits) override {
        Pass(hcy::net::PDU_TYPE_ICS_SIGNAL, pdu, length, sourceBits,
             &PduSink::DispatchIcsSignalPdu);
    }

protected:
    ~WatchingSink() = default;
    virtual void Seen(std::uint8_t type, const void* pdu, std::uint32_t length,
                      std::uint32_t sourceBits) = 0;

private:
    template <class Pdu>
    void Pass(std::uint8_t type, const Pdu* pdu, std::uint32_t length, std::uint32_t sourceBits,
              void (PduSink::*dispatch)(const Pdu*, std::uint32_t, std::uint32_t)) {
        Seen(type, pdu, length, sourceBits);
        PduSink& app = theApp;
        (app.*dispatch)(pdu, length, sourceBits);
    }
};

}  // namespace hcytest
