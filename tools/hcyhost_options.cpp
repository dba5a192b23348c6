// hcyhost's command line: the help text, each option read and checked, and
// the checks of the options as a whole.
#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hcyhost.h"

namespace hcyhost {
namespace {

constexpr const char* kUsage =
    "usage: hcyhost [options]\n"
    "A simulator host on the Halcyra library: radios, or one interphone station, on\n"
    "sound cards, virtual (WAV files) or real.\n"
    "\n"
    "  --exercise N         DIS exercise id, 1 to 255 (default 1)\n"
    "  --port N             primary UDP port (default 3000)\n"
    "  --address A          destination address of the PDUs on both networks: a\n"
    "                       broadcast, multicast or host address (default 127.255.255.255)\n"
    "  --secondary-port N   open the secondary network's socket on UDP port N\n"
    "  --secondary-address A  destination on the secondary network (default: --address)\n"
    "  --ttl N              multicast time-to-live on both networks, 1 to 255 (default 25)\n"
    "  --network NAMES      the networks the radios send and hear on: a comma list of\n"
    "                       primary, secondary, loopback, signal-primary,\n"
    "                       signal-secondary (audio then goes only by the signal-*\n"
    "                       names) and hla; default: the library's\n"
    "  --radios N           radios on this host, 1 to 16 (default 1), each on a virtual\n"
    "                       sound card of its own (or two to a split card); radio i\n"
    "                       (from 1) tunes to --frequency + (i - 1) MHz\n"
    "  --card KIND          the radios' sound cards: plain (default: wave input),\n"
    "                       ds8 (DirectSound 8 capture) or split (a stereo card as two\n"
    "                       microphones: radio 1 on its left half, radio 2 on its\n"
    "                       right, and so on for the further radios; each radio\n"
    "                       speaks from its own channel of the microphone and is\n"
    "                       heard on its own channel of the speaker)\n"
    "  --frequency HZ       receive and transmit frequency [Hz] (default 30000000)\n"
    "  --model NAME         radio model: generic (default), secure (see --crypto),\n"
    "                       sincgars, 1008, raw-dis, intercom (hears exactly its\n"
    "                       frequency, at any distance), arc164, arc186, arc190 or\n"
    "                       scanner (hears every sender of its exercise on any\n"
    "                       frequency; what it hears shows only in its speaker file)\n"
    "  --channel N          model 1008's channel, 1 to 65519: radio i hears and sends\n"
    "                       on channel N + i - 1 (in place of --frequency)\n"
    "  --hear S,A,E,R       the one transmitter a raw-dis radio (listen-only) plays\n"
    "  --crypto SYSTEM,KEY  the radios' crypto system and key, 0 to 65535 each (secure,\n"
    "                       sincgars, arc164, arc186 and arc190); a secure radio plays the prompts "
    "of section Secure of\n"
    "                       Tervale.cfg in the working folder (NoCode<SYSTEM>Wav in\n"
    "                       place of audio on another key)\n"
    "  --power DBM          transmit power [dBm] (default: the radio's, 19.68)\n"
    "  --position LAT,LON,ALT  antenna position [deg, deg, m] (default 0,0,0)\n"
    "  --entity S,A,E       DIS site, application and entity; radio i is radio number i\n"
    "                       (default: generated)\n"
    "  --encoding NAME      pcm, mulaw, cvsd, cecom-cvsd or adpcm (default pcm)\n"
    "  --squelch LEVEL      squelch level, 0 to 1 (default: the radio's, 0.2)\n"
    "  --sound NAME         sound card: virtual (default), or a real back end such as\n"
    "                       alsa: the system's default microphone and speaker\n"
    "  --transmit FILE      radio 1's virtual microphone reads this 16-bit PCM WAV file;\n"
    "                       the radio is keyed while it plays (on a split card a stereo\n"
    "                       file, left for radio 1 and right for radio 2, both keyed)\n"
    "  --receive FILE       radio 1's virtual speaker writes what it hears to this WAV file\n"
    "                       (on a split card radio 1 left, radio 2 right)\n"
    "  --key S              key radio 1 (on a split card radios 1 and 2) for S seconds\n"
    "                       from the start (speak now)\n"
    "  --play FILE          a playback device plays this WAV file into radio 1 from the\n"
    "                       start, keying it: 16-bit PCM, mu-law, IBM CVSD or ADPCM,\n"
    "                       mono or stereo (left channel); files at twice the library\n"
    "                       rate or more are decimated\n"
    "  --record FILE        a WAV record radio (model 1106) records what radio 1 sends\n"
    "                       (its microphone while keyed, --play's file and --speak's\n"
    "                       text) to this 16-bit PCM WAV file from the start to the\n"
    "                       end of the run\n"
    "  --speak TEXT         a speech device speaks TEXT (UTF-8) into radio 1 from the\n"
    "                       start, keying it while it speaks; the run ends 1 s after\n"
    "                       (unless --seconds)\n"
    "  --voice NAME         the voice that --speak speaks with (default: the engine's)\n"
    "  --transcribe         radio 1 also hears through a speech device, which prints\n"
    "                       each transmission it heard as text: \"radio H transcribed\n"
    "                       \"TEXT\"\" (the speech engines: espeak-ng and pocketsphinx\n"
    "                       when built in, else the stub; HCY_SPEECH_ENGINE=stub for\n"
    "                       the stub); speech files go to the working folder\n"
    "  --schedule R,START,SECONDS[,PERIOD]\n"
    "                       key radio R from START for SECONDS [s], again every PERIOD\n"
    "                       [s]; its virtual microphone hears a tone (may be given again)\n"
    "  --epoch T            Unix time [s] that the start of --transmit, --key, --play,\n"
    "                       schedules, --seconds and reported times count from\n"
    "                       (default: when the host is ready)\n"
    "  --seconds S          how long to run (default: the transmission and 1 s, or 10 s)\n"
    "  --recv-timeout S     drop a silent transmitter after S to 2 S seconds (default 9)\n"
    "  --status             show each radio's status dialog: a window on the display\n"
    "                       (DISPLAY), else text at the top of the terminal (said\n"
    "                       where the display does not open), redrawn as it\n"
    "                       changes; typing N and Enter selects transmitter N of the\n"
    "                       list, rN and Enter shows radio N's dialog (again, once\n"
    "                       its window was closed)\n"
    "  --federation NAME    join this HLA federation: rti://127.0.0.1:PORT/NAME through\n"
    "                       the RTI's server on that port (hcyrtihub, or a real RTI's\n"
    "                       rtinode), a plain NAME through the local server on its\n"
    "                       default port, thread:///NAME in this process; the radios\n"
    "                       then send and hear on it as well as on the primary network\n"
    "                       (--network hla: on it alone)\n"
    "  --fed-file PATH      the federation's FED file (default: hcyRprFom10.fed beside\n"
    "                       hcyhost, or in ../share/halcyra from it)\n"
    "  --heartbeat S        heartbeat period [s] of radios and stations (default 3;\n"
    "                       0: none)\n"
    "  --help               this text\n"
    "\n"
    "Each radio says what it hears: \"radio H hears N transmitters at T s\", and\n"
    "whenever its strongest transmitter changes \"radio H heard S.A.E.R from T1 to\n"
    "T2 s, audio peak P (its strongest transmitter then)\" (H the radio's number,\n"
    "from 1; S.A.E.R the transmitter's site, application, entity and radio number,\n"
    "the strongest heard from T1 to T2; others heard meanwhile are counted, not\n"
    "named; P the largest audio level heard then). A radio that refuses its keying\n"
    "says why, \"radio H refused the keying: REASON\", and sends nothing.\n"
    "Ctrl-C (SIGINT) or SIGTERM ends the run: the radios unkey, the library\n"
    "closes and the terminal is restored; a second one ends the process at once.\n"
    "\n"
    "Interphone station, instead of the radios (--exercise, --entity, --network,\n"
    "--encoding but cecom-cvsd, --card but split, --transmit, --receive and --key\n"
    "apply to it):\n"
    "  --station N          be station number N, 1 to 65535\n"
    "  --dial M             go off hook and dial station M at the start\n"
    "  --answer             go off hook when rung\n"
    "  --hang-up S          hang up S seconds after the call is up\n"
    "  --close-device S     close the sound card S seconds after the call is up\n"
    "  --pause AT,S         the talk pauses for S seconds AT seconds in: the host\n"
    "                       posts the --transmit file (16 kHz mono) itself, through\n"
    "                       a data device, and posts nothing in the pause\n"
    "  --destroy S          destroy the station S seconds after the call is up\n"
    "The station talks (its sound card keyed) from the moment the call is up, for\n"
    "the --transmit file or --key seconds. It prints its call words whenever they\n"
    "change, \"station N dial tone D, caller C, busy B, ringback R at T s\", and\n"
    "\"station N in a call at T s\" once its dial request was answered or it\n"
    "answered its caller.\n";

// Reads one number and ends the process through Fail unless the whole text is a finite number
// within [low, high]. errno is cleared first because strtod only sets it, so an overflow such as
// "1e400" (ERANGE) is caught. An empty text leaves end at text, and "12x" leaves end at 'x'; both
// fail. The message gives the range with %g: "0" for --port becomes "bad value '0' for --port (1
// to 65535)".
double Number(const std::string& option, const char* text, double low, double high) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v) || v < low || v > high) {
        char range[64];
        std::snprintf(range, sizeof range, " (%g to %g)", low, high);
        Fail("bad value '" + std::string(text) + "' for " + option + range);
    }
    return v;
}

// Always returns at least one part, with one part per comma plus one: "" gives {""}, "a,,b" gives
// {"a", "", "b"}, and "1,2," ends with an empty part. When find returns npos, comma - start is
// huge, so substr takes the rest of the text.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// Each part is parsed before the count is checked. A bad part, including an empty one from a
// doubled or trailing comma, therefore fails with the range message first. Only well-formed lists
// reach the count check: "1,2" with count 3 gives "'1,2' for --position needs 3 values".
std::vector<double> Numbers(const std::string& option, const char* text, std::size_t count,
                            double low, double high) {
    std::vector<double> values;
    for (const auto& part : Split(text)) values.push_back(Number(option, part.c_str(), low, high));
    if (values.size() != count)
        Fail("'" + std::string(text) + "' for " + option + " needs " + std::to_string(count) +
             " values");
    return values;
}

// The entry of `table` that `name` names, or null.
template <typename T, std::size_t N>
const std::pair<const char*, T>* Named(const std::pair<const char*, T> (&table)[N],
                                       const std::string& name) {
    // Linear search with an exact, case-sensitive comparison. If a name appeared twice, the first
    // entry would win.
    for (const auto& entry : table)
        if (name == entry.first) return &entry;
    return nullptr;
}

// Builds a bit mask from the comma list by ORing each named flag, so "primary,primary" is the same
// as "primary". An empty text splits into one empty name and fails as the unknown network ''.
std::uint32_t NetworkFlags(const std::string& text) {
    static constexpr std::pair<const char*, std::uint32_t> kNames[] = {
        {"primary", NET_PRIMARY},
        {"secondary", NET_SECONDARY},
        {"loopback", NET_LOOPBACK},
        {"signal-primary", NET_SIGNAL_PRIMARY},
        {"signal-secondary", NET_SIGNAL_SECONDARY},
        {"hla", NET_HLA},
    };
    std::uint32_t flags = 0;
    for (const auto& name : Split(text)) {
        const auto* found = Named(kNames, name);
        if (!found) Fail("unknown network '" + name + "' in --network");
        flags |= found->second;
    }
    return flags;
}

// Whether the system resolves `name` to an IPv4 address, as the library
// will (a name it cannot resolve leaves the PDUs without a destination).
bool ResolvesToIpv4(const std::string& name) {
    // The AF_INET hint limits the lookup to IPv4 results. A name that resolves only to IPv6
    // therefore counts as unresolvable, matching what the library will be able to use.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // found starts null and is freed only when getaddrinfo filled it. Both a zero return and a
    // non-null list are required for success.
    const bool ok = getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found;
    if (found) freeaddrinfo(found);
    return ok;
}

// The radio models and the encodings by the names --model and --encoding
// take.
constexpr std::pair<const char*, std::uint16_t> kModels[] = {
    {"generic", RADIO_TYPE_GENERIC},   {"secure", RADIO_TYPE_SECURE},
    {"sincgars", RADIO_TYPE_SINCGARS}, {"1008", RADIO_TYPE_MODEL1008},
    {"raw-dis", RADIO_TYPE_RAW_DIS},   {"intercom", RADIO_TYPE_INTERCOM},
    {"arc164", RADIO_TYPE_ARC164},     {"arc186", RADIO_TYPE_ARC186},
    {"arc190", RADIO_TYPE_ARC190},     {"scanner", RADIO_TYPE_SCANNER},
};
// The table that ReadEncoding searches; a name not listed here fails as an unknown encoding.
constexpr std::pair<const char*, int> kEncodings[] = {
    {"pcm", ENCODING_PCM16},   {"mulaw", ENCODING_MULAW},
    {"cvsd", ENCODING_CVSD},   {"cecom-cvsd", ENCODING_CECOM_CVSD},
    {"adpcm", ENCODING_ADPCM},
};

// An option's value as given, read as the option reads it: a number in a
// range, or a comma list of them (a bad one ends the process, naming the
// option and the range).
struct Value {
    // Refers to Parse's local copy of the option's name, which lives only while that option's read
    // function runs. text points into argv.
    const std::string& option;
    const char* text;

    double Real(double low, double high) const { return Number(option, text, low, high); }
    // Checks the range as a real number and then casts, so any fraction is dropped: "--port
    // 3000.7" gives 3000. Only ReadCrypto and ReadSchedule refuse fractions explicitly.
    int Int(double low, double high) const { return static_cast<int>(Real(low, high)); }
    std::vector<double> Reals(std::size_t count, double low, double high) const {
        return Numbers(option, text, count, low, high);
    }
};

// The value is stored before it is checked. On a bad kind, Fail ends the process, so the stored
// value is never used.
void ReadCard(Options& o, const Value& v) {
    o.card = v.text;
    if (o.card != "plain" && o.card != "ds8" && o.card != "split")
        Fail("unknown card '" + o.card + "'");
}

void ReadModel(Options& o, const Value& v) {
    const auto* found = Named(kModels, v.text);
    if (!found) Fail("unknown model '" + std::string(v.text) + "'");
    o.model = found->second;
}

void ReadEncoding(Options& o, const Value& v) {
    const auto* found = Named(kEncodings, v.text);
    if (!found) Fail("unknown encoding '" + std::string(v.text) + "'");
    o.encoding = found->second;
}

// Reals only bounds each value to ±1e8. Latitude and longitude then get their own limits: "91,0,0"
// passes Reals but fails here. Altitude keeps the wide bound.
void ReadPosition(Options& o, const Value& v) {
    const auto p = v.Reals(3, -1e8, 1e8);
    if (std::fabs(p[0]) > 90 || std::fabs(p[1]) > 180)
        Fail("position out of range: " + std::string(v.text));
    o.latitude = p[0], o.longitude = p[1], o.altitude = p[2];
}

// Three values from 0 to 65535; fractions are dropped by the casts.
void ReadEntity(Options& o, const Value& v) {
    const auto e = v.Reals(3, 0, 65535);
    o.site = static_cast<int>(e[0]), o.application = static_cast<int>(e[1]),
    o.entity = static_cast<int>(e[2]);
}

// Refuses fractions, unlike the other integer options: "3.5,1" fails here even though 3.5 is
// within range.
void ReadCrypto(Options& o, const Value& v) {
    const auto c = v.Reals(2, 0, 65535);
    if (c[0] != std::trunc(c[0]) || c[1] != std::trunc(c[1]))
        Fail("bad value '" + std::string(v.text) + "' for --crypto");
    o.crypto = {static_cast<int>(c[0]), static_cast<int>(c[1])};
}

// Site, application, entity and radio number of the one transmitter a raw-dis radio plays, each 0
// to 65535 with fractions dropped.
void ReadHear(Options& o, const Value& v) {
    const auto h = v.Reals(4, 0, 65535);
    o.hear = {static_cast<int>(h[0]), static_cast<int>(h[1]), static_cast<int>(h[2]),
              static_cast<int>(h[3])};
}

// The pause's start and length, each from 0 to 86400 s.
void ReadPause(Options& o, const Value& v) {
    const auto p = v.Reals(2, 0, 86400);
    o.pause = {p[0], p[1]};
}

// The text is split once here to count its values, so a wrong count fails with a message naming
// the expected form. Reals then checks the range and the count again. That form has three values,
// or four when a period is given.
void ReadSchedule(Options& o, const Value& v) {
    const std::string text = v.text;
    const std::size_t count = Split(text).size();
    if (count != 3 && count != 4) Fail("--schedule needs R,START,SECONDS[,PERIOD]");
    const auto s = v.Reals(count, 0, 86400);
    // Without a fourth value the period is 0, which Schedule treats as keying once.
    const Schedule k{static_cast<int>(s[0]), s[1], s[2], count == 4 ? s[3] : 0};
    // The 0 to 86400 range still admits 0 and fractions. "0,…" fails on radio < 1, and "1.5,0,1"
    // casts to 1, which differs from 1.5, so it fails too. Whether the radio exists is checked in
    // CheckTogether, after every option is read, because --radios may come later on the line.
    if (k.radio < 1 || k.radio != s[0]) Fail("bad radio in --schedule " + text);
    // Example: "2,5,3,10" keys radio 2 from 5 s for 3 s, every 10 s. "2,5,3,3" fails because the
    // period does not exceed the keying time.
    if (k.seconds <= 0 || (k.period > 0 && k.period <= k.seconds))
        Fail("--schedule " + text + " needs SECONDS > 0 and a PERIOD longer than SECONDS");
    o.schedules.push_back(k);
}

// Each option: its name, and the field its value fills with the range it
// takes; a switch (no value) sets its flag instead. A name not among them
// is unknown, even as the last argument.
struct Option {
    // Matched exactly against the argument, after Parse has already ruled out anything not
    // starting with "--".
    const char* name;
    // Null for a switch; Parse then sets flag instead and takes no value.
    void (*read)(Options& o, const Value& v);
    bool Options::*flag = nullptr;
};

using V = const Value&;  // keeps each row on one line
// Each name appears once, so find_if's first match is the only match. Giving an option again
// overwrites its field, except --schedule, which appends another schedule, and the switches, which
// just set true again.
constexpr Option kOptions[] = {
    {"--exercise", [](Options& o, V v) { o.exercise = v.Int(1, 255); }},
    {"--port", [](Options& o, V v) { o.port = v.Int(1, 65535); }},
    {"--address", [](Options& o, V v) { o.address = v.text; }},
    {"--secondary-port", [](Options& o, V v) { o.secondaryPort = v.Int(1, 65535); }},
    {"--secondary-address", [](Options& o, V v) { o.secondaryAddress = v.text; }},
    {"--ttl", [](Options& o, V v) { o.ttl = v.Int(1, 255); }},
    {"--network", [](Options& o, V v) { o.network = NetworkFlags(v.text); }},
    {"--radios", [](Options& o, V v) { o.radios = v.Int(1, kMaxRadios); }},
    {"--card", ReadCard},
    {"--frequency", [](Options& o, V v) { o.frequency = v.Real(1, 1e12); }},
    {"--model", ReadModel},
    {"--channel", [](Options& o, V v) { o.channel = v.Int(1, 65535 - kMaxRadios); }},
    {"--hear", ReadHear},
    {"--crypto", ReadCrypto},
    {"--power", [](Options& o, V v) { o.power = v.Real(-300, 300); }},
    {"--position", ReadPosition},
    {"--entity", ReadEntity},
    {"--encoding", ReadEncoding},
    {"--squelch", [](Options& o, V v) { o.squelch = v.Real(0, 1); }},
    {"--sound", [](Options& o, V v) { o.sound = v.text; }},
    {"--transmit", [](Options& o, V v) { o.transmitFile = v.text; }},
    {"--receive", [](Options& o, V v) { o.receiveFile = v.text; }},
    {"--key", [](Options& o, V v) { o.key = v.Real(0.1, 86400); }},
    {"--play", [](Options& o, V v) { o.playFile = v.text; }},
    {"--record", [](Options& o, V v) { o.recordFile = v.text; }},
    {"--speak", [](Options& o, V v) { o.speakText = v.text; }},
    {"--voice", [](Options& o, V v) { o.voice = v.text; }},
    {"--transcribe", nullptr, &Options::transcribe},
    {"--schedule", ReadSchedule},
    {"--epoch", [](Options& o, V v) { o.epoch = v.Real(0, 1e11); }},
    {"--seconds", [](Options& o, V v) { o.seconds = v.Real(0.1, 86400); }},
    {"--recv-timeout", [](Options& o, V v) { o.recvTimeout = v.Real(0.25, 3600); }},
    {"--status", nullptr, &Options::status},
    {"--heartbeat", [](Options& o, V v) { o.heartbeat = v.Real(0, 3600); }},
    {"--federation", [](Options& o, V v) { o.federation = v.text; }},
    {"--fed-file", [](Options& o, V v) { o.fedFile = v.text; }},
    {"--station", [](Options& o, V v) { o.station = v.Int(1, 65535); }},
    {"--dial", [](Options& o, V v) { o.dial = v.Int(1, 65535); }},
    {"--answer", nullptr, &Options::answer},
    {"--hang-up", [](Options& o, V v) { o.hangUp = v.Real(0, 86400); }},
    {"--close-device", [](Options& o, V v) { o.closeDevice = v.Real(0, 86400); }},
    {"--pause", ReadPause},
    {"--destroy", [](Options& o, V v) { o.destroy = v.Real(0, 86400); }},
};

// The options as a whole: those that exclude or need each other, and
// names that must resolve.
void CheckTogether(const Options& o) {
    // Checks run in this order, and the first that fails ends the process, so only one message is
    // ever printed.
    if (o.sound != "virtual" && (!o.transmitFile.empty() || !o.receiveFile.empty()))
        Fail("--transmit and --receive need the virtual sound card");
    // A split card carries two radios, so a real back end allows up to two radios with --card
    // split and one otherwise.
    const int perCard = o.card == "split" ? 2 : 1;
    if (o.sound != "virtual" && (o.radios > perCard || !o.schedules.empty()))
        Fail("more than one card and --schedule need the virtual sound card");
    // Counts the keying sources given; key is an optional, so bool(o.key) tests whether it was
    // given. Two or more fail.
    if (int(bool(o.key)) + int(!o.transmitFile.empty()) + int(!o.playFile.empty()) +
            int(!o.speakText.empty()) >
        1)
        Fail("--key, --transmit, --play and --speak each key the radio: give one");
    if (!o.voice.empty() && o.speakText.empty()) Fail("--voice needs --speak");
    for (const auto& k : o.schedules) {
        // Catches schedules naming a radio beyond --radios, which ReadSchedule could not know.
        if (k.radio > o.radios)
            Fail("--schedule keys radio " + std::to_string(k.radio) + " of " +
                 std::to_string(o.radios));
        // --key and --transmit key radio 1, and also radio 2 on a split card, so a schedule may
        // not key any of those radios. --play and --speak key only radio 1, hence the narrower
        // check below.
        if (k.radio <= perCard && (o.key || !o.transmitFile.empty()))
            Fail("--schedule keys radio " + std::to_string(k.radio) +
                 ", which --key or --transmit keys");
        if (k.radio == 1 && (!o.playFile.empty() || !o.speakText.empty()))
            Fail("--schedule keys radio 1, which --play or --speak keys");
    }
    // Both addresses are resolved; an empty one, which is the default for the secondary, is
    // skipped.
    for (const auto& [name, address] :
         {std::pair{"--address", o.address}, {"--secondary-address", o.secondaryAddress}})
        if (!address.empty() && !ResolvesToIpv4(address))
            Fail("cannot resolve " + std::string(name) + " '" + address + "' to an IPv4 address");
    // The secondary socket opens only with a port, so an address alone would have nowhere to send.
    if (!o.secondaryAddress.empty() && o.secondaryPort == 0)
        Fail("--secondary-address needs --secondary-port");
    // These are optionals and tested by presence, so "--hang-up 0" still counts as a station
    // option.
    const bool stationOnly =
        o.dial || o.answer || o.hangUp || o.closeDevice || o.destroy || o.pause;
    if (stationOnly && !o.station)
        Fail("--dial, --answer, --hang-up, --close-device, --destroy and --pause need --station");
    if (o.pause && o.transmitFile.empty()) Fail("--pause needs --transmit");
    // Any option that only the radios use; with --station any of them fails. A model other than
    // generic counts, even when given without --crypto.
    const bool radiosOnly = o.radios > 1 || !o.schedules.empty() || o.model != RADIO_TYPE_GENERIC ||
                            o.card == "split" || !o.playFile.empty() || o.status ||
                            !o.federation.empty() || !o.recordFile.empty() ||
                            !o.speakText.empty() || o.transcribe || o.crypto;
    if (o.station && radiosOnly)
        Fail(
            "--station stands for the radios: no --radios, --model, --crypto, --schedule, "
            "--play, --record, --speak, --transcribe, --status, --federation or --card split");
    // NET_HLA is tested as a bit, so "--network primary,hla" also needs --federation.
    if (o.network && (*o.network & NET_HLA) && o.federation.empty())
        Fail("--network hla needs --federation: the radios would hear and send on nothing");
    if (!o.fedFile.empty() && o.federation.empty()) Fail("--fed-file needs --federation");
    // Both directions are checked: --channel without model 1008 fails, and model 1008 without
    // --channel fails.
    if (o.channel.has_value() != (o.model == RADIO_TYPE_MODEL1008))
        Fail("--model 1008 tunes by --channel, and only it: give both or neither");
    if (o.hear.has_value() != (o.model == RADIO_TYPE_RAW_DIS))
        Fail(
            "--model raw-dis hears the one transmitter --hear names, and only it: give both or "
            "neither");
    // The station exclusion has no effect in practice, because a station given --crypto has
    // already failed the radiosOnly check above.
    constexpr std::uint16_t kSecure[] = {RADIO_TYPE_SECURE, RADIO_TYPE_SINCGARS, RADIO_TYPE_ARC164,
                                         RADIO_TYPE_ARC186, RADIO_TYPE_ARC190};
    if (o.crypto && !o.station &&
        std::find(std::begin(kSecure), std::end(kSecure), o.model) == std::end(kSecure))
        Fail("--crypto needs a secure model: secure, sincgars, arc164, arc186 or arc190");
    if (o.station && o.encoding == ENCODING_CECOM_CVSD)
        Fail("an interphone station has no cecom-cvsd encoding");
}

}  // namespace

// Writes the message and a pointer to --help to stderr, then exits with 2. std::exit runs static
// destructors and atexit handlers but no destructors of locals.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "hcyhost: %s\n%s", message.c_str(), "Try 'hcyhost --help'.\n");
    std::exit(2);
}

// Reads left to right, one argument per option or two when it takes a value. --help or -h wins
// only if it comes before any bad argument, since a bad one ends the process first.
Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        // Bare values and single-dash options other than -h fail here, before the table is
        // searched.
        if (a.rfind("--", 0) != 0) Fail("unexpected argument '" + a + "'");
        const auto* option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                          [&](const Option& k) { return a == k.name; });
        if (option == std::end(kOptions)) Fail("unknown option '" + a + "'");
        if (option->flag) {
            o.*option->flag = true;
            continue;
        }
        // Taken whatever it looks like: "--speak --key" speaks the text "--key", and an option
        // with a value as the last argument fails here.
        if (i + 1 >= argc) Fail("missing value for " + a);
        option->read(o, Value{a, argv[++i]});
    }
    // Runs only after every option is read, so the checks do not depend on the order in which
    // options were given.
    CheckTogether(o);
    return o;
}

}  // namespace hcyhost
