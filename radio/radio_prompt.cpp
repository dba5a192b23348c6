/*
 * Plays a looping WAV through a timer player whose chunks this object, as the player's sink,
 * forwards to the radio's WriteLocalSource. Notification is off, so StopLocalSource has nothing to
 * do.
 */
#include "radio/radio_prompt.h"

#include "audio/timer_wav_player.h"
#include "base/library.h"
#include "radio/radio_model.h"

CRadioPrompt::CRadioPrompt(CRadioModel& radio)
    : m_radio(radio), m_player(std::make_shared<CTimerWavPlayer>()) {
    m_player->SetSink(this);
    m_player->SetLoop(true);
    m_player->SetNotify(false);
}

CRadioPrompt::~CRadioPrompt() { Stop(); }

// A prompt that fails says so in one wording, whatever the step.
bool CRadioPrompt::Play(const std::string& path, const CReceive* record) {
    // The transmitter is set before playing so that IsPlayingFor can match it.
    m_player->SetTransmitter(record);
    // A nonzero result from the player means the file plays.
    if (m_player->Play(path.c_str(), 0) != 0) return true;
    hcy::Library().SetErrorf("Could not play %s: %s.", path.c_str(), Failure().c_str());
    return false;
}

std::string CRadioPrompt::Failure() const { return m_player->GetFailure(); }

bool CRadioPrompt::PlayIfIdle(const std::string& path, const CReceive* record) {
    // A player already playing is left as it is, and false comes back with no error set.
    return !m_player->IsPlaying() && Play(path, record);
}

void CRadioPrompt::Stop() { m_player->Stop(); }

void CRadioPrompt::WriteLocalSource(const std::int16_t* samples, std::uint32_t bytes,
                                    std::uint32_t sampleRate) {
    m_radio.WriteLocalSource(samples, bytes, sampleRate);
}
