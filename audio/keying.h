#pragma once
// The keying of one microphone: a mono device's, each half of a split card's
// and each channel of a multi-channel card's. It lists the radios and
// interphones that transmit what the microphone captures (not owned), knows
// whether it is keyed and whether the host's push-to-talk holds it, and runs
// its voice-operated keying over each captured block:
//
//   block level >= VOX level  --> KeyAndSend (unkeyed) or Send; quiet count 0
//   quiet block, unkeyed      --> Drop
//   quiet block, keyed        --> Send, counted, until the count has passed
//                                 the off delay [blocks]; then UnkeyAndDrop
//
// The device that owns it chooses the source word it keys with, decides
// when capture runs and calls everything here under its own mutex; only
// IsKeyed may be read from any thread.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

class CRadioModel;
class CICSModel;

class CKeying {
public:
    enum class VoxStep { Send, KeyAndSend, Drop, UnkeyAndDrop };
    static constexpr int kDefaultOffDelay = 10;  // [blocks]

    explicit CKeying(float voxLevel = 0.0f) : m_fVoxLevel(voxLevel) {}
    // Copies (a channel list grows by copying) take the keyed flag's value.
    CKeying(const CKeying& other);
    CKeying& operator=(const CKeying& other);

    // Transmit lists. An item already listed is not added again: the last
    // error then says `duplicate`, when given, and the call returns false.
    // A removal calls `release` (its unkeying) on a listed item before it
    // goes, and says whether it was listed.
    const std::vector<CRadioModel*>& Radios() const { return m_radios; }
    const std::vector<CICSModel*>& Interphones() const { return m_interphones; }
    bool AddRadio(CRadioModel* radio, const char* duplicate);
    bool AddInterphone(CICSModel* interphone, const char* duplicate);
    template <class Release>
    bool RemoveRadio(CRadioModel* radio, Release&& release) {
        return Unlist(m_radios, radio, release);
    }
    template <class Release>
    bool RemoveInterphone(CICSModel* interphone, Release&& release) {
        return Unlist(m_interphones, interphone, release);
    }
    bool Carries(const void* radioOrInterphone) const;
    // Keys (on) or unkeys every listed radio and interphone with `word`.
    void KeyListed(int on, std::uint32_t word) const;
    // Empties both lists; nothing is unkeyed.
    void ClearLists();

    // Keyed: the radios and interphones listed were keyed by this unit.
    bool IsKeyed() const { return m_bKeyed.load(); }
    void SetKeyed(bool on) { m_bKeyed = on; }
    bool IsPttHeld() const { return m_bPttHeld; }
    void SetPttHeld(bool on) { m_bPttHeld = on; }
    // Not keyed any more, push-to-talk let go.
    void Unkeyed() { m_bKeyed = m_bPttHeld = false; }

    // Voice-operated keying. SetVoxOn returns true when VOX went off on a
    // unit that VOX alone keyed (push-to-talk not held): the device then
    // unkeys it.
    bool IsVoxOn() const { return m_bVoxOn; }
    bool SetVoxOn(bool on);
    float VoxLevel() const { return m_fVoxLevel; }
    void SetVoxLevel(float level) { m_fVoxLevel = level; }
    int VoxOffDelay() const { return m_nOffDelay; }
    void SetVoxOffDelay(int blocks) { m_nOffDelay = blocks; }
    // VOX off at level 0 with the default off delay (an input opened or
    // closed); the keying stays.
    void ResetVox();
    // One block of `level` (the RMS level / 100; a level that is not a
    // number is quiet): what the device does with it (diagram above).
    VoxStep RunVox(float level);

private:
    template <class T, class Release>
    static bool Unlist(std::vector<T*>& list, T* item, Release& release) {
        const auto at = std::find(list.begin(), list.end(), item);
        if (at == list.end()) return false;
        release(item);
        list.erase(at);
        return true;
    }

    std::vector<CRadioModel*> m_radios;
    std::vector<CICSModel*> m_interphones;
    std::atomic<bool> m_bKeyed{false};
    bool m_bPttHeld = false;  // keyed by the host's push-to-talk
    bool m_bVoxOn = false;
    float m_fVoxLevel;
    int m_nQuietCount = 0;               // [blocks] quiet since the last loud one
    int m_nOffDelay = kDefaultOffDelay;  // [blocks]
};
