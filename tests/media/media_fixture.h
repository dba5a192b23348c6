#pragma once
// Shared by the media tests: the sound tests' fixture, WAV files written
// byte by byte, and a radio that records its playback notices.
#include <cstdint>
#include <vector>

#include "audio/audio_fixture.h"
#include "wav/wav_fixture.h"

namespace hcytest {

// A radio that also records the playback notices it gets, after which PTT
// call they came.
class NoticedRadio : public RecordingRadio {
public:
    int OnPlaybackDone(std::uint32_t source) override {
        notices.push_back({source, Ptt().size()});
        return 1;
    }
    struct Notice {
        std::uint32_t source;
        std::size_t afterPtt;  // PTT calls made before it
    };
    std::vector<Notice> notices;  // the notifying thread's; read once it is done
};

}  // namespace hcytest
