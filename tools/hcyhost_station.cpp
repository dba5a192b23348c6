// hcyhost's interphone station, in place of the radios.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "hcyhost.h"

namespace hcyhost {
namespace {

// With --pause the host posts the speech itself: 1024 samples at a time, at
// real time, and nothing in the pause.
constexpr std::size_t kBlock = 1024;
constexpr double kPostRate = 16000;  // the data device's [Hz]
constexpr double kFileTail = 0.2;    // a file's talk stays keyed past the file's end [s]

int CreateStation(const Options& o, int device) {
    const int station = hcyCreateInterphone(*o.station, static_cast<std::uint16_t>(o.site),
                                            static_cast<std::uint16_t>(o.application),
                                            static_cast<std::uint16_t>(o.entity), 0);
    Check(station > 0, "hcyCreateInterphone");
    Check(hcySetExerciseID(station, static_cast<std::uint32_t>(o.exercise)), "hcySetExerciseID");
    Check(hcySetEncoding(station, o.encoding), "hcySetEncoding");
    if (o.network) Check(hcySetNetwork(station, *o.network), "hcySetNetwork");
    // A new station is silent: it plays its callers at full volume here.
    Check(hcySetMasterVolume(station, 1.0f), "hcySetMasterVolume");
    Check(hcySetComRadioRecv(station, device, 0, 1), "hcySetComRadioRecv");
    return station;
}

// The speech that --pause posts: the --transmit file's samples.
std::vector<std::int16_t> ReadSpeech(const std::string& path) {
    const WavAudio wav = ReadWav(path);
    if (wav.byteRate != 2 * kPostRate || wav.channels != 1)
        Fail("--pause needs a 16 kHz mono --transmit file");
    std::vector<std::int16_t> speech(wav.bytes.size() / 2);
    std::memcpy(speech.data(), wav.bytes.data(), speech.size() * 2);
    return speech;
}

// An interphone station on the sound card: dials or answers as told, talks
// once the call is up and reports its call words. The host sees only the
// four words, so "in a call" is read from them: after a dial, ringback (or
// busy) that clears with the station still off hook; after answering, the
// caller word that clears. What comes at a time in the call (the end of the
// talk, its pause, the hang-up, the sound card closed, the station
// destroyed) is counted from the call's start, a new call's afresh.
class StationRun {
public:
    StationRun(const Options& o, int handle, int device, int talker, const hcyplat_guid& microphone,
               double talkSeconds, std::vector<std::int16_t> speech)
        : m_o(o),
          m_number(*o.station),
          m_handle(handle),
          m_device(device),
          m_talker(talker),
          m_microphone(microphone),
          m_talkSeconds(talkSeconds),
          m_speech(std::move(speech)) {}

    int Run(double runSeconds) {
        if (m_o.dial) {
            Check(hcyInterphoneSetHook(m_handle, 0), "hcyInterphoneSetHook");
            Check(hcyInterphoneDial(m_handle, *m_o.dial), "hcyInterphoneDial");
            m_onHook = false;
            m_dialed = true;
            std::printf("hcyhost: station %d dials %d\n", m_number, *m_o.dial);
        }
        m_line.Run(
            runSeconds, [this](double t) { Watch(t); }, [](double) {});
        if (m_failed) return 1;
        if (m_keyed && m_device) hcySetRadioPTT(m_talker, 0, 0);
        if (m_device) hcyCloseAudioDevice(m_device);
        std::printf("hcyhost: station %d made %d call%s, ended %s\n", m_number, m_calls,
                    m_calls == 1 ? "" : "s",
                    !m_alive   ? "destroyed"
                    : m_onHook ? "on hook"
                               : "off hook");
        return StopSignal() ? 128 + StopSignal() : 0;
    }

private:
    // Before the step's events: the call words, and the speech due.
    void Watch(double t) {
        if (m_alive) FollowWords(t);
        if (m_failed) return;
        if (m_keyed && m_o.pause) PostSpeech(t);
    }

    void FollowWords(double t) {
        std::uint32_t w[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) hcyGetRadioData(m_handle, ICS_DATA_DIAL_TONE + i, &w[i]);
        if (m_firstWords || !std::equal(w, w + 4, m_words)) {
            std::printf(
                "hcyhost: station %d dial tone %u, caller %u, busy %u, ringback %u at %.2f s\n",
                m_number, w[0], w[1], w[2], w[3], t);
            std::copy(w, w + 4, m_words);
            m_firstWords = false;
        }
        const bool quiet = !w[0] && !w[1] && !w[2] && !w[3];
        if (m_o.answer && m_onHook && w[1]) {
            Check(hcyInterphoneSetHook(m_handle, 0), "hcyInterphoneSetHook");
            m_onHook = false;
            m_answered = true;
            std::printf("hcyhost: station %d answers %u\n", m_number, w[1]);
        }
        if ((m_dialed && (w[2] || w[3])) || (m_answered && w[1])) m_awaited = true;
        if (!m_inCall && !m_onHook && m_awaited && quiet) {
            CallUp(t);
            if (m_failed) return;
        }
        if (m_inCall && w[0]) {
            m_inCall = false;
            std::printf("hcyhost: station %d call ended at %.2f s\n", m_number, t);
        }
    }

    // The call is up at `t` [s]: the station talks, and the call's events
    // count from now.
    void CallUp(double t) {
        m_inCall = true;
        m_awaited = false;
        ++m_calls;
        m_callUp = t;
        std::printf("hcyhost: station %d in a call at %.2f s\n", m_number, t);
        if (m_talkSeconds > 0 && m_device) {
            if (!m_o.transmitFile.empty() && !m_o.pause &&
                !hcyplatSetInputWavFile(&m_microphone, m_o.transmitFile.c_str(), 0)) {
                std::fprintf(stderr, "hcyhost: cannot play '%s'\n", m_o.transmitFile.c_str());
                m_failed = true;
                m_line.Stop();
                return;
            }
            Check(hcySetRadioPTT(m_talker, 1, 0), "hcySetRadioPTT");
            m_keyed = true;
        }
        AddCallEvents(t);
    }

    void AddCallEvents(double up) {
        m_line.Clear();
        const double pause = m_o.pause ? m_o.pause->second : 0;
        if (m_o.pause)
            m_line.Once(up + m_o.pause->first, [this](double t) {
                if (!m_keyed || m_paused) return;
                m_paused = true;
                std::printf("hcyhost: station %d pauses at %.2f s\n", m_number, t);
            });
        const double tail = m_o.transmitFile.empty() ? 0 : kFileTail;
        m_line.Once(up + m_talkSeconds + pause + tail, [this](double) {
            if (!m_keyed) return;
            if (m_device) hcySetRadioPTT(m_talker, 0, 0);
            m_keyed = false;
            std::printf("hcyhost: station %d sent %.2f s of audio\n", m_number, m_talkSeconds);
        });
        if (m_o.hangUp) m_line.Once(up + *m_o.hangUp, [this](double t) { HangUp(t); });
        if (m_o.closeDevice)
            m_line.Once(up + *m_o.closeDevice, [this](double t) { CloseDevice(t); });
        if (m_o.destroy) m_line.Once(up + *m_o.destroy, [this](double t) { Destroy(t); });
    }

    // The speech due at `t` [s], from the call's start less the pause; the
    // last block when the whole is due.
    void PostSpeech(double t) {
        const double into = t - m_callUp;
        const double spoken = into - std::clamp(into - m_o.pause->first, 0.0, m_o.pause->second);
        const std::size_t due =
            std::min(m_speech.size(), static_cast<std::size_t>(spoken * kPostRate));
        while (m_posted < due && (due - m_posted >= kBlock || due == m_speech.size())) {
            const std::size_t n = std::min(kBlock, due - m_posted);
            hcyPostDataDevice(m_talker, reinterpret_cast<intptr_t>(m_speech.data() + m_posted),
                              static_cast<int>(n * 2));
            m_posted += n;
        }
    }

    void HangUp(double t) {
        if (!m_alive || !m_inCall) return;
        Check(hcyInterphoneSetHook(m_handle, 1), "hcyInterphoneSetHook");
        m_onHook = true;
        m_inCall = false;
        std::printf("hcyhost: station %d hangs up at %.2f s\n", m_number, t);
    }

    void CloseDevice(double t) {
        if (!m_device) return;
        Check(hcyCloseAudioDevice(m_device), "hcyCloseAudioDevice");
        m_device = 0;
        m_keyed = false;
        std::printf("hcyhost: station %d closed its sound card at %.2f s\n", m_number, t);
    }

    void Destroy(double t) {
        if (!m_alive) return;
        Check(hcyDestroyInterphone(m_handle), "hcyDestroyInterphone");
        m_alive = false;
        std::printf("hcyhost: station %d destroyed at %.2f s\n", m_number, t);
    }

    const Options& m_o;
    const int m_number;  // the station's, as --station gives it
    const int m_handle;
    int m_device;        // the sound card, 0 once closed
    const int m_talker;  // what it talks through: the sound card, or --pause's data device
    const hcyplat_guid& m_microphone;
    const double m_talkSeconds;
    const std::vector<std::int16_t> m_speech;  // --pause's, 16 kHz
    std::size_t m_posted = 0;                  // of m_speech [samples]
    Timeline m_line;
    std::uint32_t m_words[4] = {0, 0, 0, 0};  // as last printed
    bool m_firstWords = true;                 // none printed yet
    bool m_onHook = true, m_dialed = false, m_answered = false, m_awaited = false;
    bool m_inCall = false, m_keyed = false, m_alive = true, m_paused = false;
    bool m_failed = false;  // the microphone file would not play
    int m_calls = 0;
    double m_callUp = 0;  // the last call's start [s]
};

}  // namespace

int RunStation(const Options& o, int device, const hcyplat_guid& microphone, double talkSeconds,
               double runSeconds) {
    const int station = CreateStation(o, device);
    std::vector<std::int16_t> speech;
    int talker = device;
    if (o.pause) {
        speech = ReadSpeech(o.transmitFile);
        talker = hcyOpenDataDeviceSimple(1);
        Check(talker > 0, "hcyOpenDataDeviceSimple");
    }
    Check(hcySetComRadioXmit(station, talker, 1), "hcySetComRadioXmit");
    std::printf("hcyhost: station %d (handle %d), exercise %d, port %d\n", *o.station, station,
                o.exercise, o.port);
    std::printf("hcyhost: station %d listening on port %d\n", *o.station, o.port);
    std::fflush(stdout);
    // The time line starts here.
    StationRun run(o, station, device, talker, microphone, talkSeconds, std::move(speech));
    return run.Run(runSeconds);
}

}  // namespace hcyhost
