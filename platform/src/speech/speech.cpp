// The speech front end: voice tokens, WAV-file streams, voices and the
// in-process recogniser with its context and grammar. It checks what the
// caller hands in and leaves the sound itself to the selected engines.
//
//   Speak:      text --engine.synthesize(rate of the stream)--> WAV file
//   Dictation:  WAV file --engine.recognize(rate of the file)--> phrases
//               --> SPEI_RECOGNITION events, then SPEI_END_SR_STREAM
#include "hcyplat/speech.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string_view>
#include <vector>

#include "engine.h"
#include "hcyplat/virtual_sound.h"

namespace plat {
namespace {

constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT SPERR_ALREADY_INITIALIZED = static_cast<HRESULT>(0x80045002u);

// Sample rates a stream may be bound with for writing; IsMonoPcm16 refuses anything outside this
// inclusive range.
constexpr DWORD kMinRate = 1000;    // [Hz]
constexpr DWORD kMaxRate = 192000;  // [Hz]

// Runs one call's body; an escaping exception becomes E_FAIL.
template <class F>
HRESULT Guarded(F&& body) {
    // Return codes of the body pass through unchanged; only an escaping exception, such as a
    // failed allocation in the body, is turned into E_FAIL.
    try {
        return body();
    } catch (...) {
        return E_FAIL;
    }
}

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte decides the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
        // 11110xxx is 4. A continuation byte or 0xF8 and above in lead position gives 0.
        const std::size_t n = b < 0x80         ? 1
                              : (b >> 5) == 6  ? 2
                              : (b >> 4) == 14 ? 3
                              : (b >> 3) == 30 ? 4
                                               : 0;
        // This also refuses a sequence cut off by the end of the string.
        if (n == 0 || s.size() - i < n) return false;
        // Keeps the lead byte's payload bits: for n = 2, 0x7F >> 2 is 0x1F, the low five bits.
        std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            // Each continuation byte must be 10xxxxxx, and it adds six bits to the code point.
            if ((c >> 6) != 2) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // The smallest code point each length may encode. For example, C0 80 decodes to 0, which
        // is below 0x80, so it is refused as overlong.
        constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// Requires exactly one 16-bit channel with consistent derived fields; for example, 16000 Hz needs
// nBlockAlign 2 and nAvgBytesPerSec 32000.
bool IsMonoPcm16(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == 1 && f.wBitsPerSample == 16 &&
           f.nBlockAlign == 2 && f.nSamplesPerSec >= kMinRate && f.nSamplesPerSec <= kMaxRate &&
           f.nAvgBytesPerSec == f.nSamplesPerSec * 2;
}

// Derives the block size and byte rate from the channel count: 8000 Hz mono gives nBlockAlign 2
// and nAvgBytesPerSec 16000.
WAVEFORMATEX Pcm16(DWORD rate, unsigned short channels) {
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<unsigned short>(2 * channels);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Maps an errno from opening a file; errno 0 and any unlisted code end up as E_FAIL.
HRESULT FromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return STG_E_ACCESSDENIED;
    default: return E_FAIL;
    }
}

// A write to a bound file failed with `error`.
HRESULT FromWriteErrno(int error) {
    // A full disk or a file-size limit reads as a full medium; every other write failure is a
    // write fault.
    return error == ENOSPC || error == EFBIG || error == EDQUOT ? STG_E_MEDIUMFULL
                                                                : STG_E_WRITEFAULT;
}

}  // namespace

// ---- tokens and formats ----

HRESULT SpFindBestToken(const char* category, const char* requiredAttributes,
                        SpObjectToken* token) {
    // Only the voices category with a single Name= attribute is searched, and the voice must exist
    // in the engine selected for synthesis. The token records that engine's name so that SetVoice
    // can find the same engine again.
    return Guarded([&] {
        if (!category || !requiredAttributes || !token) return E_POINTER;
        constexpr std::string_view kName = "Name=";
        const std::string_view wanted(requiredAttributes);
        if (std::string_view(category) != SPCAT_VOICES || !wanted.starts_with(kName))
            return SPERR_NOT_FOUND;
        // For example, "Name=x" gives the name "x", and "Name=" alone gives an empty name, which
        // is refused.
        const std::string_view name = wanted.substr(kName.size());
        // One attribute only: a ';' would start another.
        if (name.empty() || name.find(';') != std::string_view::npos) return SPERR_NOT_FOUND;
        const speech::Engine& engine = speech::SelectedEngine(SpeechRole::Synthesis);
        if (!engine.findVoice(name)) return SPERR_NOT_FOUND;
        *token = SpObjectToken{engine.name, std::string(name)};
        return S_OK;
    });
}

// Only the 8 kHz 16-bit mono value is converted; every other format gives E_INVALIDARG and leaves
// *waveFormat untouched.
HRESULT SpConvertStreamFormatEnum(SPSTREAMFORMAT format, WAVEFORMATEX* waveFormat) {
    if (!waveFormat) return E_POINTER;
    if (format != SPSF_8kHz16BitMono) return E_INVALIDARG;
    *waveFormat = Pcm16(8000, 1);
    return S_OK;
}

// ---- streams ----

struct SpStream::Impl {
    // When bound for writing, this is the format the caller gave; when bound for reading, it is
    // the one derived from the file's header.
    WAVEFORMATEX format;
    std::shared_ptr<vsnd::WavFileSink> sink;      // bound for writing
    std::shared_ptr<vsnd::WavFileSource> source;  // bound for reading
    // The strerror text of the latest failed write. Each later failure overwrites it, and neither
    // success nor Close clears it.
    std::string writeError;                       // the system's reason
};

// Impl is held by a shared_ptr, so the stream that SpVoice::SetOutput keeps is used through the
// same Impl as the caller's stream.
SpStream::SpStream() : impl_(std::make_shared<Impl>()) {}

HRESULT SpStream::BindToFile(const char* path, SPFILEMODE mode, const WAVEFORMATEX* format) {
    return Guarded([&] {
        if (!path) return E_POINTER;
        // A stream binds only once; Close releases the binding so that it can be bound again.
        if (impl_->sink || impl_->source) return SPERR_ALREADY_INITIALIZED;
        if (mode == SPFM_CREATE_ALWAYS) {
            if (!format) return SPERR_FORMAT_NOT_SPECIFIED;
            if (!IsMonoPcm16(*format)) return SPERR_UNSUPPORTED_FORMAT;
            // Cleared first so that a Create failure that sets no errno maps to E_FAIL rather than
            // to a stale code.
            errno = 0;
            auto sink = vsnd::WavFileSink::Create(path);
            if (!sink) return FromErrno(errno);
            // The header goes out now: the file is a complete, empty WAV file.
            sink->Write(nullptr, 0, vsnd::MixFormat{format->nSamplesPerSec, 1});
            // If the header write fails, the sink is dropped with this scope and the stream stays
            // unbound.
            if (const int error = sink->WriteError()) {
                impl_->writeError = std::strerror(error);
                return FromWriteErrno(error);
            }
            impl_->format = *format;
            impl_->sink = std::move(sink);
            return S_OK;
        }
        // Any mode other than create-always and read-only is refused.
        if (mode != SPFM_OPEN_READONLY) return SPERR_INVALID_FLAGS;
        std::error_code ec;
        // A missing path and a directory both give file-not-found before the WAV parser runs; a
        // file the parser rejects counts as an unsupported format.
        if (!std::filesystem::is_regular_file(path, ec)) return STG_E_FILENOTFOUND;
        auto source = vsnd::WavFileSource::Open(path, false);
        if (!source) return SPERR_UNSUPPORTED_FORMAT;
        const vsnd::MixFormat file = source->FileFormat();
        const WAVEFORMATEX fileFormat =
            Pcm16(file.rate, static_cast<unsigned short>(file.channels));
        // A format from the caller must match the file in tag, bit depth, channel count and rate;
        // other fields are not compared. With no format given, the file's own format is taken.
        if (format && (format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16 ||
                       format->nChannels != fileFormat.nChannels ||
                       format->nSamplesPerSec != fileFormat.nSamplesPerSec))
            return SPERR_UNSUPPORTED_FORMAT;
        impl_->format = fileFormat;
        impl_->source = std::move(source);
        return S_OK;
    });
}

// Anything sharing this Impl sees the stream unbound afterwards, so a voice whose output it was
// gets SPERR_UNINITIALIZED from Speak.
HRESULT SpStream::Close() {
    impl_->sink.reset();
    impl_->source.reset();
    return S_OK;
}

std::string SpStream::GetWriteError() const { return impl_->writeError; }

// ---- voices ----

struct SpVoice::Impl {
    // Starts as the engine selected for synthesis; SetVoice may switch it to the engine a token
    // names.
    const speech::Engine* engine = nullptr;
    std::string voice;  // "" : the engine's default
    SpStream output;
    // Supplies the stream numbers, so the first Speak call reports 1. The count rises once a
    // request passes validation, even if synthesis or the write then fails.
    ULONG streams = 0;  // requests spoken so far
};

SpVoice::SpVoice() : impl_(std::make_shared<Impl>()) {
    impl_->engine = &speech::SelectedEngine(SpeechRole::Synthesis);
}

// A null token returns to the engine's default voice but keeps whichever engine an earlier token
// chose.
HRESULT SpVoice::SetVoice(const SpObjectToken* token) {
    return Guarded([&] {
        if (!token) {
            impl_->voice.clear();
            return S_OK;
        }
        const speech::Engine* engine = speech::FindEngine(token->engine);
        // An engine without a synthesize function cannot speak, so it is refused like an unknown
        // voice.
        if (!engine || !engine->synthesize || !engine->findVoice(token->name))
            return SPERR_NOT_FOUND;
        impl_->engine = engine;
        impl_->voice = token->name;
        return S_OK;
    });
}

HRESULT SpVoice::SetOutput(const SpStream& stream) {
    // Only a stream bound for writing can serve as an output.
    if (!stream.impl_->sink) return SPERR_UNINITIALIZED;
    impl_->output = stream;
    return S_OK;
}

HRESULT SpVoice::Speak(const char* text, DWORD flags, ULONG* streamNumber) {
    return Guarded([&] {
        if (!text) return E_POINTER;
        const bool xml = (flags & SPF_IS_XML) != 0;
        // Only the two XML flags are allowed, and never both together; flags 0 and SPF_IS_NOT_XML
        // alone both mean plain text.
        if ((flags & ~DWORD{SPF_IS_XML | SPF_IS_NOT_XML}) != 0 || (xml && (flags & SPF_IS_NOT_XML)))
            return SPERR_INVALID_FLAGS;
        SpStream::Impl& out = *impl_->output.impl_;
        if (!out.sink) return SPERR_UNINITIALIZED;
        if (!IsUtf8(text)) return E_INVALIDARG;
        if (streamNumber) *streamNumber = impl_->streams + 1;
        ++impl_->streams;
        std::vector<std::int16_t> samples;
        // The engine synthesises at the output stream's rate, so the samples match the format the
        // file was bound with.
        const HRESULT hr = impl_->engine->synthesize(
            speech::SynthesisRequest{text, impl_->voice, xml, out.format.nSamplesPerSec}, samples);
        // A failing HRESULT from the engine is passed on, and nothing is written to the file.
        if (hr < 0) return hr;
        out.sink->Write(samples.data(), samples.size(),
                        vsnd::MixFormat{out.format.nSamplesPerSec, 1});
        if (const int error = out.sink->WriteError()) {
            out.writeError = std::strerror(error);
            return FromWriteErrno(error);
        }
        return S_OK;
    });
}

// ---- dictation ----

struct SpInprocRecognizer::Impl {
    const speech::Engine* engine = nullptr;
    SpStream input;
    // Set only after a successful recognition; SetInput clears it so that a new input is
    // recognised.
    bool done = false;  // the input has been recognised
};

struct SpRecoContext::Impl {
    std::shared_ptr<SpInprocRecognizer::Impl> recognizer;
    // A mask of wanted event ids; event id is wanted when bit 1ull << id is set.
    ULONGLONG interest = 0;
    // Filled by SetDictationState and drained from the front by GetEvents.
    std::deque<SPEVENT> events;
};

struct SpRecoGrammar::Impl {
    std::shared_ptr<SpRecoContext::Impl> context;
    bool dictation = false;
};

HRESULT SpRecoResult::GetText(std::string* text) const {
    if (!text) return E_POINTER;
    return Guarded([&] {
        *text = text_;
        return S_OK;
    });
}

SpInprocRecognizer::SpInprocRecognizer() : impl_(std::make_shared<Impl>()) {
    impl_->engine = &speech::SelectedEngine(SpeechRole::Recognition);
}

HRESULT SpInprocRecognizer::SetInput(const SpStream& stream) {
    if (!stream.impl_->source) return SPERR_UNINITIALIZED;
    impl_->input = stream;
    impl_->done = false;
    return S_OK;
}

// The context shares the recogniser's Impl, so a later SetInput on the recogniser also applies to
// contexts already made.
HRESULT SpInprocRecognizer::CreateRecoContext(SpRecoContext* context) {
    if (!context) return E_POINTER;
    return Guarded([&] {
        context->impl_ = std::make_shared<SpRecoContext::Impl>();
        context->impl_->recognizer = impl_;
        return S_OK;
    });
}

HRESULT SpRecoContext::CreateGrammar(SpRecoGrammar* grammar) {
    if (!grammar) return E_POINTER;
    // A context that CreateRecoContext has not filled has no Impl.
    if (!impl_) return SPERR_UNINITIALIZED;
    return Guarded([&] {
        grammar->impl_ = std::make_shared<SpRecoGrammar::Impl>();
        grammar->impl_->context = impl_;
        return S_OK;
    });
}

HRESULT SpRecoContext::SetInterest(ULONGLONG interest) {
    if (!impl_) return SPERR_UNINITIALIZED;
    impl_->interest = interest;
    return S_OK;
}

// Never waits: it reports at once S_OK if events are queued and S_FALSE if none are, whatever the
// timeout.
HRESULT SpRecoContext::WaitForNotifyEvent(DWORD /*timeoutMs*/) {
    if (!impl_) return SPERR_UNINITIALIZED;
    return impl_->events.empty() ? S_FALSE : S_OK;
}

HRESULT SpRecoContext::GetEvents(ULONG count, SPEVENT* events, ULONG* fetched) {
    if (!impl_) return SPERR_UNINITIALIZED;
    if ((count > 0 && !events) || !fetched) return E_POINTER;
    ULONG n = 0;
    for (; n < count && !impl_->events.empty(); ++n) {
        events[n] = std::move(impl_->events.front());
        impl_->events.pop_front();
    }
    *fetched = n;
    // Returns S_FALSE when the queue runs out first: asking for 4 with 2 queued moves 2, sets
    // *fetched to 2 and returns S_FALSE, while count 0 returns S_OK.
    return n == count ? S_OK : S_FALSE;
}

HRESULT SpRecoGrammar::LoadDictation() {
    if (!impl_) return SPERR_UNINITIALIZED;
    impl_->dictation = true;
    return S_OK;
}

HRESULT SpRecoGrammar::UnloadDictation() {
    if (!impl_) return SPERR_UNINITIALIZED;
    impl_->dictation = false;
    return S_OK;
}

HRESULT SpRecoGrammar::SetDictationState(SPRULESTATE state) {
    // Dictation must be loaded first, including for a request to deactivate it.
    if (!impl_ || !impl_->dictation) return SPERR_UNINITIALIZED;
    // Dictation runs to the end of the input at once: nothing is left to stop.
    if (state != SPRS_ACTIVE) return S_OK;
    return Guarded([&] {
        SpRecoContext::Impl& context = *impl_->context;
        SpInprocRecognizer::Impl& recognizer = *context.recognizer;
        const auto& source = recognizer.input.impl_->source;
        if (!source) return SPERR_UNINITIALIZED;
        // An input already recognised produces no further events until SetInput binds one again.
        if (recognizer.done) return S_OK;
        const vsnd::MixFormat mono{source->FileFormat().rate, 1};
        // The buffer holds one sample per frame of the file, read as mono at the file's own rate.
        std::vector<std::int16_t> samples(source->FileFrames());
        source->Read(samples.data(), samples.size(), mono);
        std::vector<std::string> phrases;
        const HRESULT hr = recognizer.engine->recognize(samples, mono.rate, phrases);
        if (hr < 0) return hr;
        // Set only after the engine succeeds, so a failed recognition can be tried again with the
        // same input.
        recognizer.done = true;
        auto queue = [&](SPEVENTENUM id, std::shared_ptr<const SpRecoResult> result) {
            // Events outside the context's interest mask are dropped rather than queued.
            if ((context.interest & (1ull << id)) != 0)
                context.events.push_back(SPEVENT{id, std::move(result)});
        };
        // One SPEI_RECOGNITION event is queued per phrase, in the engine's order, followed by
        // SPEI_END_SR_STREAM with no result.
        for (std::string& p : phrases)
            queue(SPEI_RECOGNITION, std::make_shared<const SpRecoResult>(std::move(p)));
        queue(SPEI_END_SR_STREAM, nullptr);
        return S_OK;
    });
}

}  // namespace plat
