/*
 * Implements the keying unit declared in the header. Its transmit lists refuse duplicates and can
 * leave a last-error message. Copying carries the atomic keyed flag's current value. A quiet-block
 * counter drives the per-block voice-operated keying.
 */
#include "audio/keying.h"

#include "base/library.h"
#include "interphone/ics_model.h"
#include "radio/radio_model.h"

namespace {

// The search is linear, so a list never holds one item twice; a null `duplicate` still refuses the
// item but leaves the last error untouched.
template <class T>
bool AddOnce(std::vector<T*>& list, T* item, const char* duplicate) {
    if (std::find(list.begin(), list.end(), item) != list.end()) {
        if (duplicate) hcy::Library().SetError(duplicate);
        return false;
    }
    list.push_back(item);
    return true;
}

}  // namespace

// std::atomic cannot be copied, so the keyed flag's value is loaded; every other field is copied
// member by member.
CKeying::CKeying(const CKeying& other)
    : m_radios(other.m_radios),
      m_interphones(other.m_interphones),
      m_bKeyed(other.m_bKeyed.load()),
      m_bPttHeld(other.m_bPttHeld),
      m_bVoxOn(other.m_bVoxOn),
      m_fVoxLevel(other.m_fVoxLevel),
      m_nQuietCount(other.m_nQuietCount),
      m_nOffDelay(other.m_nOffDelay) {}

CKeying& CKeying::operator=(const CKeying& other) {
    m_radios = other.m_radios;
    m_interphones = other.m_interphones;
    m_bKeyed = other.m_bKeyed.load();
    m_bPttHeld = other.m_bPttHeld;
    m_bVoxOn = other.m_bVoxOn;
    m_fVoxLevel = other.m_fVoxLevel;
    m_nQuietCount = other.m_nQuietCount;
    m_nOffDelay = other.m_nOffDelay;
    return *this;
}

bool CKeying::AddRadio(CRadioModel* radio, const char* duplicate) {
    return AddOnce(m_radios, radio, duplicate);
}

bool CKeying::AddInterphone(CICSModel* interphone, const char* duplicate) {
    return AddOnce(m_interphones, interphone, duplicate);
}

bool CKeying::Carries(const void* radioOrInterphone) const {
    return std::any_of(m_radios.begin(), m_radios.end(),
                       [&](const CRadioModel* r) { return r == radioOrInterphone; }) ||
           std::any_of(m_interphones.begin(), m_interphones.end(),
                       [&](const CICSModel* i) { return i == radioOrInterphone; });
}

void CKeying::KeyListed(int on, std::uint32_t word) const {
    for (CRadioModel* radio : m_radios)
        if (radio) radio->SetPTT(on, word);
    for (CICSModel* interphone : m_interphones)
        if (interphone) interphone->SetTalk(on, word);
}

void CKeying::ClearLists() {
    m_radios.clear();
    m_interphones.clear();
}

// Returns true for any switch to off on a keyed unit whose push-to-talk is not held, whatever VOX
// was before.
bool CKeying::SetVoxOn(bool on) {
    m_bVoxOn = on;
    return !on && m_bKeyed.load() && !m_bPttHeld;
}

void CKeying::ResetVox() {
    m_bVoxOn = false;
    m_fVoxLevel = 0.0f;
    m_nOffDelay = kDefaultOffDelay;
}

// Trace with off delay 10: after a loud block the count is 0, and quiet blocks 1 to 11 are sent
// (counts 0 to 10 are not > 10); the 12th finds 11 > 10 and unkeys. Only a loud block resets the
// count.
CKeying::VoxStep CKeying::RunVox(float level) {
    const bool keyed = m_bKeyed.load();
    if (level >= m_fVoxLevel) {  // false for a level that is not a number: quiet
        m_nQuietCount = 0;
        return keyed ? VoxStep::Send : VoxStep::KeyAndSend;
    }
    if (!keyed) return VoxStep::Drop;
    if (m_nQuietCount > m_nOffDelay) return VoxStep::UnkeyAndDrop;
    ++m_nQuietCount;
    return VoxStep::Send;
}
