// hcyhost's run of the radios: the time line, keying by the files, --key
// and the schedules, what each radio hears, the status screen, and the
// closing reports.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hcyhost.h"

namespace hcyhost {
namespace {

// Reports each radio's own transmissions as the library announces them on
// the message window: 1 on the air, 0 off the air (repeats are dropped).
void DrainActivity(uintptr_t window, std::vector<Radio>& radios) {
    std::uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    while (hcyplatPeekWindowMessage(window, &message, &wParam, &lParam)) {
        if (message != WM_CLIENT_RADIO_ACTIVITY) continue;
        for (auto& r : radios) {
            if (static_cast<int>(wParam) != r.handle) continue;
            const int now = lParam ? 1 : 0;
            if (now == r.onAir) continue;
            r.onAir = now;
            std::printf("hcyhost: radio %d %s\n", r.number, now ? "on the air" : "off the air");
        }
    }
}

// Radio `r`'s strongest transmitter and the span, up to `t` [s], in which it
// stayed the strongest; others heard meanwhile are counted, not named.
void PrintStrongest(const Radio& r, double t) {
    if (!r.strongest) return;
    const auto& s = *r.strongest;
    std::printf(
        "hcyhost: radio %d heard %u.%u.%u.%u from %.2f to %.2f s, audio peak %.3f (its strongest "
        "transmitter then)\n",
        r.number, s[0], s[1], s[2], s[3], r.strongestSince, t, r.audioPeak);
}

// What radio `r` hears at time `t` [s].
void Listen(Radio& r, double t) {
    std::uint32_t now = 0;
    if (hcyGetRadioData(r.handle, RD_AUDIBLE_COUNT, &now) && now != r.audible) {
        std::printf("hcyhost: radio %d hears %u transmitter%s at %.2f s\n", r.number, now,
                    now == 1 ? "" : "s", t);
        if (now > r.audible) r.heard += static_cast<int>(now - r.audible);
        r.audible = now;
        r.mostAudible = std::max(r.mostAudible, now);
    }
    std::array<std::uint16_t, 4> id{};
    std::optional<std::array<std::uint16_t, 4>> strongest;
    if (hcyGetRadioData(r.handle, RD_STRONGEST_XMIT_ID, id.data())) strongest = id;
    if (strongest != r.strongest) {
        PrintStrongest(r, t);
        r.strongest = strongest;
        r.strongestSince = t;
        r.audioPeak = 0;
    }
    float level = 0;
    if (r.strongest && hcyGetRadioData(r.handle, RD_MAX_AUDIO_LEVEL, &level))
        r.audioPeak = std::max(r.audioPeak, level);
}

// Device data that reads as an int32 (the speech device's flags), 0 when
// refused.
int DeviceFlag(int device, int code) {
    std::int32_t value = 0;
    return hcyGetDeviceData(device, code, reinterpret_cast<intptr_t>(&value)) ? value : 0;
}

// Prints, once, what a transcribing speech device made of the last
// transmission that radio `number` heard; true when it printed.
bool PrintTranscription(int device, int number) {
    if (device <= 0 || !DeviceFlag(device, DEVDATA_SPEECH_RESULT_READY)) return false;
    char text[1024] = "";
    hcyGetDeviceData(device, DEVDATA_SPEECH_RESULT_TEXT, reinterpret_cast<intptr_t>(text));
    std::printf("hcyhost: radio %d transcribed \"%s\"\n", number, text);
    return true;
}

// The status dialog of one radio as the platform draws it in text, redrawn
// when it changes: on a terminal in the top rows, above the log lines,
// which scroll beneath it; one frame after another otherwise. Lines on
// standard input choose: "N" selects row N (from 1; 0: none) of the
// transmitter list, so that PDU Data and Model Results show that
// transmitter, and "rN" shows radio N's dialog. Where the dialogs are
// windows only "rN" is read: it opens radio N's window again once closed.
class StatusScreen {
public:
    StatusScreen(const std::vector<Radio>& radios, bool text)
        : m_radios(static_cast<int>(radios.size())), m_text(text) {
        for (const auto& r : radios) m_handles.push_back(r.handle);
        if (m_terminal && m_text) {
            winsize size{};
            if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
                m_rows = size.ws_row;
        }
    }
    ~StatusScreen() {
        if (m_frameRows)
            std::printf("\x1b[r\x1b[%d;1H\n", m_rows);  // the whole screen scrolls again
    }

    void Draw() {
        ReadInput();
        if (!m_text) return;
        const int n = hcyplatGetDialogText(m_shown, nullptr, 0);
        if (n < 0) return;
        std::vector<char> text(static_cast<std::size_t>(n) + 1);
        hcyplatGetDialogText(m_shown, text.data(), n + 1);
        char hint[160];
        std::snprintf(hint, sizeof hint,
                      "radio %d of %d: N Enter selects transmitter N, rN Enter shows radio N\n",
                      m_shown + 1, m_radios);
        const std::string frame = std::string(text.data()) + hint;
        if (frame == m_last) return;
        m_last = frame;
        const int lines = static_cast<int>(std::count(frame.begin(), frame.end(), '\n'));
        if (!m_terminal || lines + 3 > m_rows) {
            std::fputs(frame.c_str(), stdout);
        } else {
            if (lines != m_frameRows) {
                // What the screen shows scrolls away into the terminal's
                // history; then the top rows are kept for the frame and the
                // log lines scroll below it.
                m_frameRows = lines;
                std::printf("\x1b[%d;1H%s\x1b[%d;%dr\x1b[%d;1H", m_rows,
                            std::string(static_cast<std::size_t>(m_rows), '\n').c_str(), lines + 1,
                            m_rows, m_rows);
            }
            std::fputs(
                "\x1b"
                "7\x1b[H",
                stdout);  // save the cursor, go home
            for (std::size_t at = 0; at < frame.size();) {
                const std::size_t end = frame.find('\n', at);
                std::printf("%s\x1b[K\n", frame.substr(at, end - at).c_str());
                at = end + 1;
            }
            std::fputs(
                "\x1b"
                "8",
                stdout);  // back to the log lines
        }
        std::fflush(stdout);
    }

private:
    // Standard output is a terminal when it is one of the system's tty devices.
    static bool OutputIsTerminal() {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink("/proc/self/fd/1", ec).string();
        return !ec && (target.rfind("/dev/pts/", 0) == 0 || target.rfind("/dev/tty", 0) == 0);
    }

    void ReadInput() {
        // Read only what is there: a terminal hands over whole lines.
        pollfd in{STDIN_FILENO, POLLIN, 0};
        while (m_input && poll(&in, 1, 0) == 1) {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) m_input = false;
            if (got > 0) m_typed.append(buffer, static_cast<std::size_t>(got));
        }
        for (std::size_t end; (end = m_typed.find('\n')) != std::string::npos;) {
            const std::string line = m_typed.substr(0, end);
            m_typed.erase(0, end + 1);
            char* rest = nullptr;
            const bool radio = !line.empty() && line[0] == 'r';
            const long n = std::strtol(line.c_str() + (radio ? 1 : 0), &rest, 10);
            if (rest == line.c_str() + (radio ? 1 : 0) || *rest != '\0') continue;
            if (radio && n >= 1 && n <= m_radios) {
                m_shown = static_cast<int>(n) - 1;
                hcyShowRadioData(m_handles[static_cast<std::size_t>(m_shown)]);
            } else if (!radio && m_text)
                hcyplatChooseDialogRow(m_shown, static_cast<int>(n) - 1);
        }
    }

    const int m_radios;
    const bool m_text;  // drawn here, else windows
    std::vector<int> m_handles;
    const bool m_terminal = OutputIsTerminal();
    int m_rows = 24;      // of the terminal
    int m_frameRows = 0;  // kept for the frame at the top (0: none yet)
    bool m_input = true;  // standard input not yet at its end
    int m_shown = 0;      // the dialog shown: radio m_shown + 1's
    std::string m_typed;  // input up to its next line end
    std::string m_last;
};

// A radio that refuses its keying (a secure radio without a key, a
// frequency outside its band) sends nothing; the library names it in the
// last error, which no success clears. The settings never change here, so a
// refusal left standing is the same one again.
bool Refused(Radio& r, const std::string& before) {
    const std::string error = hcyGetLastError();
    const std::string prefix = "HCY ERROR: ";
    const std::string mine = prefix + "Radio " + std::to_string(r.handle) + ": ";
    r.refused = error.rfind(mine, 0) == 0 && (error != before || r.refused);
    if (r.refused)
        std::printf("hcyhost: radio %d refused the keying: %s\n", r.number,
                    error.c_str() + prefix.size());
    return r.refused;
}

// Radio `number`'s schedules at `t` [s]: whether one keys it, and when that
// may change next (infinity: never).
struct Scheduled {
    bool due = false;
    double next = Timeline::kDone;
};
Scheduled SchedulesAt(const std::vector<Schedule>& schedules, int number, double t) {
    Scheduled now;
    for (const auto& k : schedules) {
        if (k.radio != number) continue;
        now.due = now.due || k.Keyed(t);
        now.next = std::min(now.next, k.NextChange(t));
    }
    return now;
}

// Seconds [s] since --epoch (negative before it), or 0 without one.
double SinceEpoch(const Options& o) {
    if (!o.epoch) return 0.0;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - *o.epoch;
}

constexpr double kFileTail = 0.2;  // a file's radio stays keyed past the file's end [s]

// One run of the radios on the time line: radio 1 (and its partner on a
// split card) keyed from the start by the --transmit file, --key, the
// playback or the speech device; the other radios by their schedules; what
// each radio hears, its status and the transcriptions read at every step.
class RadiosRun {
public:
    RadiosRun(const Options& o, const RunPlan& plan, std::vector<Radio>& radios,
              const Devices& devices, const Library& library)
        : m_o(o),
          m_radios(radios),
          m_first(radios.front()),
          m_devices(devices),
          m_window(library.window),
          m_statusText(library.statusText),
          m_keySeconds(plan.keySeconds),
          m_runSeconds(plan.runSeconds),
          m_line(SinceEpoch(o)) {}

    int Run() {
        if (m_line.Now() < -1)
            std::printf("hcyhost: waiting %.1f s for the --epoch %.3f to come\n", -m_line.Now(),
                        *m_o.epoch);
        // --key and --transmit key radio 1 (and its partner on a split card)
        // from the time line's start, --play radio 1 alone.
        const bool keyFirst =
            m_o.key || !m_o.transmitFile.empty() || m_devices.player > 0 || m_devices.speaker > 0;
        const bool pair = m_o.card == "split" && m_devices.player < 0;
        m_firstKeyed = keyFirst ? std::min<std::size_t>(pair ? 2 : 1, m_radios.size()) : 0;
        if (keyFirst) m_line.WaitUntil(0);
        if (!Start()) return 1;
        AddSchedules();
        if (m_o.status) m_status.emplace(m_radios, m_statusText);
        m_line.Run(
            m_runSeconds, [this](double t) { WatchDevices(t); },
            [this](double t) { ReportRadios(t); });
        return Finish();
    }

private:
    // The recording, the microphone file, the playback and the speech
    // device started, and radio 1 keyed; false when the file would not play.
    bool Start() {
        if (m_devices.recorder > 0) {
            std::int32_t create = 0;
            std::uint32_t recording = 0;
            hcySetRadioData(m_devices.recorder, RD_WAV_RECORD_START,
                            reinterpret_cast<intptr_t>(&create));
            hcyGetRadioData(m_devices.recorder, RD_WAV_RECORDING, &recording);
            Check(recording == 1, "recording to --record's file");
        }
        // The microphone is read only while capturing: the file's first
        // sample is the first one captured after keying.
        if (!m_o.transmitFile.empty() &&
            !hcyplatSetInputWavFile(&m_first.microphone, m_o.transmitFile.c_str(), 0)) {
            std::fprintf(stderr, "hcyhost: cannot play '%s'\n", m_o.transmitFile.c_str());
            hcyExit();
            return false;
        }
        const std::string errorBefore = hcyGetLastError();
        // The playback device keys its radio while the file plays and
        // unkeys it at the end of the file.
        if (m_devices.player > 0)
            Check(hcyStartPlayback(m_devices.player,
                                   reinterpret_cast<intptr_t>(m_o.playFile.c_str()), 0),
                  "hcyStartPlayback");
        if (m_devices.speaker > 0)
            Speak(errorBefore);
        else
            KeyFirst(errorBefore);
        return true;
    }

    // The speech device speaks the text into its file first (the call
    // returns then), then keys the radio while it plays the file out.
    void Speak(const std::string& errorBefore) {
        const int speaker = m_devices.speaker;
        Check(hcyPostDataDevice(speaker, reinterpret_cast<intptr_t>(m_o.speakText.c_str()),
                                static_cast<int>(m_o.speakText.size() + 1)),
              "hcyPostDataDevice");
        if (DeviceFlag(speaker, DEVDATA_VOICE_NOT_FOUND))
            std::printf("hcyhost: no voice '%s': the default voice speaks\n", m_o.voice.c_str());
        if (DeviceFlag(speaker, DEVDATA_SPEAK_FAILED))
            std::printf("hcyhost: the speech device could not speak the text\n");
        m_speaking = DeviceFlag(speaker, DEVDATA_KEYED) != 0;
        if (m_speaking && Refused(m_first, errorBefore)) m_speaking = false;
        if (m_speaking) std::printf("hcyhost: radio %d speaking\n", m_first.number);
        if (!m_speaking && !m_o.seconds) m_runSeconds = m_line.Now() + 1;
    }

    // Keys the radios keyed from the start (the playback device keys its
    // own), and unkeys them when the file or --key ends.
    void KeyFirst(const std::string& errorBefore) {
        const bool byPtt = m_devices.player < 0;
        for (std::size_t i = 0; i < m_firstKeyed; ++i) {
            Radio& r = m_radios[i];
            const std::string before = byPtt ? hcyGetLastError() : errorBefore;
            if (byPtt) Check(hcySetRadioPTT(r.device, 1, r.channel), "hcySetRadioPTT");
            Refused(r, before);
            r.keyed = true;
            r.keyedAt = m_line.Now();
        }
        const double end = m_first.keyedAt + m_keySeconds + (m_o.key ? 0 : kFileTail);
        for (std::size_t i = 0; i < m_firstKeyed; ++i)
            m_line.Once(end, [this, i](double t) { Unkey(m_radios[i], t); });
    }

    // Each further radio with a schedule is keyed and unkeyed as its
    // schedules change.
    void AddSchedules() {
        for (std::size_t i = m_firstKeyed; i < m_radios.size(); ++i) {
            const double first =
                SchedulesAt(m_o.schedules, m_radios[i].number, -Timeline::kDone).next;
            if (first < Timeline::kDone)
                m_line.Add(first, [this, i](double t) { return FollowSchedules(m_radios[i], t); });
        }
    }

    double FollowSchedules(Radio& r, double t) {
        const Scheduled now = SchedulesAt(m_o.schedules, r.number, t);
        if (now.due && !r.keyed)
            Key(r, t);
        else if (!now.due && r.keyed)
            Unkey(r, t);
        return now.next;
    }

    void Key(Radio& r, double t) {
        const std::string before = hcyGetLastError();
        Check(hcySetRadioPTT(r.device, 1, r.channel), "hcySetRadioPTT");
        Refused(r, before);
        r.keyed = true;
        r.keyedAt = t;
    }

    void Unkey(Radio& r, double t) {
        hcySetRadioPTT(r.device, 0, r.channel);
        r.keyed = false;
        if (r.refused) return;  // it sent nothing, and said so at the keying
        if (static_cast<std::size_t>(&r - m_radios.data()) < m_firstKeyed)
            std::printf("hcyhost: radio %d sent %.2f s of audio\n", r.number, m_keySeconds);
        else
            std::printf("hcyhost: radio %d keyed from %.2f to %.2f s\n", r.number, r.keyedAt, t);
    }

    // Before the step's events: the end of the speech (the run ends 1 s
    // later, unless --seconds) and a transcription.
    void WatchDevices(double t) {
        if (m_speaking && !DeviceFlag(m_devices.speaker, DEVDATA_KEYED)) {
            m_speaking = false;
            std::printf("hcyhost: radio %d spoke until %.2f s\n", m_first.number, t);
            if (!m_o.seconds) m_runSeconds = t + 1;
        }
        m_transcriptions += PrintTranscription(m_devices.transcriber, m_first.number);
    }

    // After the step's events: what the radios sent and hear, and the
    // status dialog.
    void ReportRadios(double t) {
        DrainActivity(m_window, m_radios);
        for (auto& r : m_radios) Listen(r, t);
        if (m_status) m_status->Draw();
    }

    // Unkeys, reports, closes the devices and the library; the exit code.
    int Finish() {
        const double end = m_line.Now();
        m_status.reset();  // the terminal as it was
        if (StopSignal())
            std::printf("hcyhost: stopped by %s at %.2f s\n",
                        StopSignal() == SIGINT ? "SIGINT" : "SIGTERM", end);
        for (auto& r : m_radios)
            if (r.keyed) Unkey(r, end);
        DrainActivity(m_window, m_radios);
        for (auto& r : m_radios) Listen(r, end);
        PrintStreamStarts();
        AwaitTranscription();
        StopRecording();
        Close();
        for (auto& r : m_radios) {
            // A transmission still heard at the end is reported as heard so far.
            PrintStrongest(r, end);
            std::printf("hcyhost: radio %d heard %d transmission%s, at most %u at once\n", r.number,
                        r.heard, r.heard == 1 ? "" : "s", r.mostAudible);
        }
        return StopSignal() ? 128 + StopSignal() : 0;
    }

    // When the first sample of each WAV file was captured or played.
    void PrintStreamStarts() const {
        double firstSample = 0;
        if (!m_o.transmitFile.empty() && hcyplatGetStreamStart(&m_first.microphone, &firstSample))
            std::printf("hcyhost: microphone file started at %.6f s\n", firstSample);
        if (!m_o.receiveFile.empty() && hcyplatGetStreamStart(&m_first.speaker, &firstSample))
            std::printf("hcyhost: speaker file started at %.6f s\n", firstSample);
    }

    // The recogniser works on after a transmission has ended: a heard one
    // whose text has not come yet is waited for, at most 30 s.
    void AwaitTranscription() {
        const int transcriber = m_devices.transcriber;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!PrintTranscription(transcriber, m_first.number) && transcriber > 0 &&
               m_first.heard > m_transcriptions && std::chrono::steady_clock::now() < until &&
               !StopSignal())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    void StopRecording() const {
        if (m_devices.recorder <= 0) return;
        std::uint32_t ms = 0;
        hcySetRadioData(m_devices.recorder, RD_WAV_RECORD_STOP, 0);
        hcyGetRadioData(m_devices.recorder, RD_WAV_RECORD_LENGTH, &ms);
        std::printf("hcyhost: recorded %.2f s to %s\n", ms / 1000.0, m_o.recordFile.c_str());
    }

    // The devices, the sound cards and the library.
    void Close() const {
        if (m_devices.player > 0) hcyClosePlaybackDevice(m_devices.player);
        for (int device : {m_devices.speaker, m_devices.transcriber})
            if (device > 0) hcyCloseDataDevice(device);
        const bool split = m_o.card == "split";
        for (std::size_t i = 0; i < m_radios.size(); ++i) {
            if (split && i % 2 == 1) continue;  // the left half's radio closes the card
            if (split)
                hcyCloseSplitDevice(m_radios[i].device);
            else
                hcyCloseAudioDevice(m_radios[i].device);
        }
        hcyExit();
        hcyplatDestroyWindow(m_window);
        PrintPlatformReports();
    }

    const Options& m_o;
    std::vector<Radio>& m_radios;
    Radio& m_first;
    const Devices m_devices;
    const uintptr_t m_window;
    const bool m_statusText;
    const double m_keySeconds;  // radio 1 keyed from the start [s]
    double m_runSeconds;        // the run's end [s]: the speech's end moves it
    Timeline m_line;
    std::size_t m_firstKeyed = 0;  // radios keyed from the start
    bool m_speaking = false;
    int m_transcriptions = 0;
    std::optional<StatusScreen> m_status;
};

}  // namespace

int RunRadios(const Options& o, const RunPlan& plan, std::vector<Radio>& radios,
              const Devices& devices, const Library& library) {
    return RadiosRun(o, plan, radios, devices, library).Run();
}

}  // namespace hcyhost
