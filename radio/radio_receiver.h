#pragma once
// The receiving half of a radio: the records of the transmitters it hears
// (DIS by radio id, HLA by object), the receive paths to devices, and the
// decode road's state: its delivery lock, the Signal PDU in hand and the
// ends of transmissions still to be handed to devices. Owned by
// CRadioModel, which holds its mutex around every call but the delivery
// lock's (taken before it; see radio/radio_model.h) and runs the reception
// pipeline, whose hooks the radio types replace.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/pdu.h"
#include "radio/receive_context.h"

class CDevice;
class CReceive;
class CRecvPath;

namespace hcy::radio {

class Receiver {
public:
    using Records = std::vector<std::shared_ptr<CReceive>>;
    using Paths = std::vector<std::unique_ptr<CRecvPath>>;
    // A device and the record whose transmission ended for it.
    using End = std::pair<CDevice*, const CReceive*>;

    Receiver();
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // ---- Records (radio mutex held).
    // DIS records in arrival order; HLA records apart.
    const Records& DisRecords() const { return m_records; }
    Records& HlaRecords() { return m_hlaRecords; }
    const Records& HlaRecords() const { return m_hlaRecords; }
    std::shared_ptr<CReceive> Find(const net::RadioId& key) const;
    // Lists a record in the array and the index, under its transmitter's id.
    void List(const std::shared_ptr<CReceive>& record);
    // Takes a record out of the array and the index, leaving it as it is.
    void Unlist(const std::shared_ptr<CReceive>& record);
    // Takes out the record at `index`: reset, forgotten by every path.
    void RemoveAt(std::size_t index);
    // Every DIS record goes (the radio's shut-down).
    void ClearDis();
    // RD_SIGNAL_ATTEN: by the transmitting entity (net::PackedKey).
    std::unordered_map<std::uint64_t, float>& Attenuations() { return m_attenuations; }

    // ---- Receive paths (radio mutex held).
    Paths& PathList() { return m_paths; }
    const Paths& PathList() const { return m_paths; }
    void StartPaths(const CReceive* record);
    void StopPaths(const CReceive* record, bool tail);

    // ---- Decode road. The delivery lock is taken before the radio's
    // mutex by a Signal PDU's handling and held until its audio is with the
    // data devices; the context is the PDU in hand, under it.
    std::recursive_mutex& DeliveryLock() const { return m_deliveryMutex; }
    ReceiveContext& Context() { return m_context; }
    // Ends of transmissions for devices, handed over by the radio's
    // outermost guard once its mutex is released (radio mutex held).
    void QueueEnd(CDevice* device, const CReceive* record) const {
        m_pendingEnds.emplace_back(device, record);
    }
    std::vector<End> TakeEnds() const { return std::exchange(m_pendingEnds, {}); }
    // A device closes: no end is handed to it.
    void ForgetEnds(const CDevice* device);
    void DropEnds() { m_pendingEnds.clear(); }

private:
    Paths m_paths;
    Records m_records;  // DIS records, arrival order
    std::unordered_map<std::uint64_t, std::shared_ptr<CReceive>> m_index;
    std::unordered_map<std::uint64_t, float> m_attenuations;
    Records m_hlaRecords;

    // Recursive for a second taking: a Signal PDU's handling holds it across
    // the radio's guard, whose release takes it again whenever ends are
    // pending.
    mutable std::recursive_mutex m_deliveryMutex;
    ReceiveContext m_context;  // guarded by m_deliveryMutex
    mutable std::vector<End> m_pendingEnds;
};

}  // namespace hcy::radio
