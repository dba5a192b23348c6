// The receiving half of a radio: its records, paths and decode road state.
#include "radio/radio_receiver.h"

#include <algorithm>

#include "audio/recv_path.h"
#include "radio/receive.h"

namespace hcy::radio {

Receiver::Receiver() = default;
Receiver::~Receiver() = default;

// Returns null when no record is listed under the packed form of the id; the shared pointer it
// returns keeps the record alive even if it is unlisted afterwards.
std::shared_ptr<CReceive> Receiver::Find(const net::RadioId& key) const {
    auto it = m_index.find(net::PackedKey(key));
    return it == m_index.end() ? nullptr : it->second;
}

void Receiver::List(const std::shared_ptr<CReceive>& record) {
    // emplace leaves an existing index entry in place, so a second record with the same id still
    // goes into the array but the index keeps pointing at the first one.
    m_index.emplace(net::PackedKey(record->id), record);
    m_records.push_back(record);
}

void Receiver::Unlist(const std::shared_ptr<CReceive>& record) {
    m_index.erase(net::PackedKey(record->id));
    // std::erase removes every copy of this pointer from the array, not just the first.
    std::erase(m_records, record);
}

void Receiver::RemoveAt(std::size_t index) {
    // Copied out before the erase so the record stays alive through Reset and the paths'
    // ForgetSource, which are given its raw pointer.
    std::shared_ptr<CReceive> record = m_records[index];
    record->Reset();
    for (auto& path : m_paths) path->ForgetSource(record.get());
    m_index.erase(net::PackedKey(record->id));
    m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(index));
}

void Receiver::ClearDis() {
    for (auto& record : m_records) record->Reset();
    m_records.clear();
    m_index.clear();
    // HLA records and pending ends are left as they are; only the DIS side and its attenuations
    // are cleared.
    m_attenuations.clear();
}

void Receiver::StartPaths(const CReceive* record) {
    for (auto& path : m_paths)
        if (path->IsActive()) path->UpdateSourceGain(record);
}

void Receiver::StopPaths(const CReceive* record, bool tail) {
    for (auto& path : m_paths) path->StopSource(record, tail);
}

void Receiver::ForgetEnds(const CDevice* device) {
    std::erase_if(m_pendingEnds, [&](const End& end) { return end.first == device; });
}

}  // namespace hcy::radio
