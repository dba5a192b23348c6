// hcyhost's parts: the options, the set-up phases, the time line, the
// radios' run and the interphone station's (each in a file of its own), and
// main, which calls them in turn.
#pragma once
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "halcyra/halcyra.h"
#include "hcyplat/hcyplatform.h"

namespace hcyhost {

constexpr int kMaxRadios = 16;
constexpr double kRadioSpacing = 1e6;  // between the radios' frequencies [Hz]
constexpr double kToneHz = 700.0;      // what a scheduled microphone hears
constexpr double kToneAmplitude = 8000.0;

// Radio r (from 1) keyed from `start` for `seconds`, again every `period`
// (0: once) [s].
struct Schedule {
    int radio;
    double start, seconds, period;
    bool Keyed(double t) const {
        if (t < start) return false;
        const double into = period > 0 ? std::fmod(t - start, period) : t - start;
        return into < seconds;
    }
    // The first time after `t` [s] at which Keyed changes (infinity: never).
    double NextChange(double t) const {
        if (t < start) return start;
        const double into = period > 0 ? std::fmod(t - start, period) : t - start;
        if (into < seconds) return t - into + seconds;
        return period > 0 ? t - into + period : std::numeric_limits<double>::infinity();
    }
};

struct Options {
    int exercise = 1;
    int port = 3000;
    std::string address = "127.255.255.255";
    int secondaryPort = 0;
    std::string secondaryAddress;
    std::optional<int> ttl;
    std::optional<std::uint32_t> network;
    int radios = 1;
    std::string card = "plain";
    double frequency = 30e6;
    std::uint16_t model = RADIO_TYPE_GENERIC;
    std::optional<double> power;
    double latitude = 0, longitude = 0, altitude = 0;
    int site = 0, application = 0, entity = 0;
    int encoding = ENCODING_PCM16;
    std::optional<double> squelch;
    std::optional<std::pair<int, int>> crypto;  // system, key
    std::optional<int> channel;                 // of model 1008
    std::optional<std::array<int, 4>> hear;     // the raw DIS radio's transmitter
    std::string sound = "virtual";
    std::string federation;
    std::string fedFile;
    std::string transmitFile;
    std::string playFile;
    std::string speakText;
    std::string voice;
    bool transcribe = false;
    std::string receiveFile;
    std::string recordFile;
    std::optional<double> key;
    std::vector<Schedule> schedules;
    std::optional<double> epoch;
    std::optional<double> seconds;
    std::optional<double> recvTimeout;
    bool status = false;
    std::optional<double> heartbeat;
    std::optional<int> station;
    std::optional<int> dial;
    bool answer = false;
    std::optional<double> hangUp, closeDevice, destroy;  // [s] into the call
    std::optional<std::pair<double, double>> pause;      // [s] into the talk, [s]
};

// hcyhost_options.cpp: the command line, checked as a whole (a wrong one
// ends the process with 2 and a message).
Options Parse(int argc, char** argv);
[[noreturn]] void Fail(const std::string& message);

// One radio on a sound card (of its own, or a half of a split card), and
// what it hears.
struct Radio {
    int number = 0;  // from 1, as the help and every line name it
    int handle = 0;
    int device = 0;
    int channel = 0;  // the half of a split card (8 left, 9 right), else 0
    hcyplat_guid speaker{}, microphone{};
    std::uint32_t waveIn = 0xFFFFFFFFu;  // the default input
    bool keyed = false;
    bool refused = false;  // its last keying, with the library's reason
    double keyedAt = 0;
    int onAir = 0;  // as the library last announced it
    // Transmitters heard: how many now, at most, and in all.
    std::uint32_t audible = 0, mostAudible = 0;
    int heard = 0;
    // The strongest transmitter now heard, since when and its loudest audio.
    std::optional<std::array<std::uint16_t, 4>> strongest;
    double strongestSince = 0;
    float audioPeak = 0;
};

// How long the radios transmit and the host runs [s].
struct RunPlan {
    double keySeconds = 0;  // radio 1 keyed (the file, --key), 0: not
    double runSeconds = 0;  // the run, before speech lengthens or ends it
};

// The library once started: its message window, the radios' networks and
// whether the status dialogs are drawn here as text.
struct Library {
    uintptr_t window = 0;
    std::optional<std::uint32_t> network;
    bool statusText = false;
};

// Radio 1's devices besides its sound card (each 0 or less: none).
struct Devices {
    int player = -1, speaker = -1, transcriber = -1, recorder = 0;
};

// hcyhost_setup.cpp: the set-up phases, in the order main runs them. A
// failed library call ends the process with 1 and the library's text.
void Check(int ok, const char* what);
// SIGINT and SIGTERM end the run (a second one ends the process at once):
// the signal taken, or 0.
void CatchStopSignals();
int StopSignal();
void PrintPlatformReports();
// The audio bytes of a WAV file, with its byte rate and channels; no byte
// rate when the file is not one.
struct WavAudio {
    std::vector<unsigned char> bytes;
    std::uint32_t byteRate = 0;
    std::uint16_t channels = 0;
};
WavAudio ReadWav(const std::string& path);
RunPlan PlanRun(const Options& o);
bool MakeSoundCards(const Options& o, std::vector<Radio>& radios);
Library StartLibrary(const Options& o, const char* argv0);
int OpenCard(const std::string& kind, const Radio& r, bool virtualCard);
bool WireRadios(const Options& o, std::vector<Radio>& radios, std::optional<std::uint32_t> network);
// Once the radios' status dialogs are open: whether the platform draws them
// as text (no display, or one that did not open), which hcyhost then shows.
bool StatusDrawnAsText();
Devices OpenDevices(const Options& o, const Radio& first);
void PrintListening(const Options& o, const std::vector<Radio>& radios);

// hcyhost_timeline.cpp: the run's time line, in seconds [s] from its start
// (negative before it), and the events that happen at given times on it.
// Run steps it every 20 ms until its end or a stop signal: first `before`
// (what the host reads each step), then, in the order they were added, the
// events whose time has come, then `after`, then the platform's reports.
class Timeline {
public:
    static constexpr double kDone = std::numeric_limits<double>::infinity();
    // An event's action, done at the step `t` [s]: when it is due again, or
    // kDone. An event due again keeps its place in the order.
    using Action = std::function<double(double t)>;
    using Step = std::function<void(double t)>;

    // Starts now, `late` [s] past the time line's start.
    explicit Timeline(double late = 0);
    double Now() const;
    // Waits until `at` [s], or a stop signal.
    void WaitUntil(double at) const;
    // `action` at the first step at or after `at` [s].
    void Add(double at, Action action);
    void Once(double at, std::function<void(double t)> action);
    // Drops every event (from `before`, not from an event).
    void Clear();
    // Ends Run at once: nothing more of the step that asked.
    void Stop();
    // Steps until `end` [s], which a step may move.
    void Run(const double& end, const Step& before, const Step& after);

private:
    struct Event {
        double at;  // [s]
        Action action;
    };
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    const double m_late;  // [s]
    std::vector<Event> m_events;
    bool m_stopped = false;
};

// hcyhost_run.cpp: keys, listens and reports until the run's end, then
// closes the devices and the library. The process's exit code.
int RunRadios(const Options& o, const RunPlan& plan, std::vector<Radio>& radios,
              const Devices& devices, const Library& library);

// hcyhost_station.cpp: an interphone station in place of the radios.
int RunStation(const Options& o, int device, const hcyplat_guid& microphone, double talkSeconds,
               double runSeconds);

}  // namespace hcyhost
