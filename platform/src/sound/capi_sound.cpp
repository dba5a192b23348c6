// The C face of the virtual sound system for hosts: thin wrappers over
// hcyplat/virtual_sound.h that check their pointers, each inside one error
// boundary (plat::CBoundary).
#include <cstring>

#include "hcyplat/dsound.h"
#include "hcyplat/hcyplatform.h"
#include "hcyplat/thread_boundary.h"
#include "hcyplat/virtual_sound.h"

namespace {

using namespace plat::vsnd;

// ToGuid and FromGuid copy bytes between the two GUID types, which relies on their sizes matching.
static_assert(sizeof(hcyplat_guid) == sizeof(plat::GUID));

// Precondition: `g` is not null; every caller checks first.
plat::GUID ToGuid(const hcyplat_guid* g) {
    plat::GUID out;
    std::memcpy(&out, g, sizeof out);
    return out;
}

// A null `out` is ignored, so hosts may pass no GUID buffer.
void FromGuid(const plat::GUID& g, hcyplat_guid* out) {
    if (out) std::memcpy(out, &g, sizeof g);
}

int Result(bool ok) { return ok ? 1 : 0; }

}  // namespace

extern "C" {

using plat::CBoundary;
using plat::CBoundaryVoid;

// Returns the endpoint's index, or -1 for negative channels or a failed creation. Rate 0 means
// 16000 Hz and channels 0 mean two; the GUID is written only on success.
int hcyplatCreateOutputEndpoint(const char* description, uint32_t rate, int channels,
                                hcyplat_guid* guid) {
    return CBoundary("calling hcyplatCreateOutputEndpoint", -1, [&] {
        OutputEndpointConfig c;
        if (description) c.description = description;
        c.format.rate = rate == 0 ? 16000 : rate;
        // Checked after the rate is filled in but before any endpoint is made.
        if (channels < 0) return -1;
        c.format.channels = channels == 0 ? 2 : static_cast<unsigned>(channels);
        const EndpointId id = CreateOutputEndpoint(c);
        if (id.index >= 0) FromGuid(id.guid, guid);
        return id.index;
    });
}

// Both the GUID and the waveInId outputs are optional.
int hcyplatCreateInputEndpoint(const char* description, hcyplat_guid* guid, uint32_t* waveInId) {
    return CBoundary("calling hcyplatCreateInputEndpoint", -1, [&] {
        InputEndpointConfig c;
        if (description) c.description = description;
        const EndpointId id = CreateInputEndpoint(c);
        FromGuid(id.guid, guid);
        if (waveInId) *waveInId = id.waveInId;
        return id.index;
    });
}

void hcyplatRemoveSoundEndpoints(void) {
    CBoundaryVoid("calling hcyplatRemoveSoundEndpoints", [] { RemoveAllEndpoints(); });
}

// A null name gives 0 without asking for any backend.
int hcyplatUseSoundBackend(const char* name) {
    return CBoundary("calling hcyplatUseSoundBackend", 0,
                     [&] { return Result(name && UseBackend(name)); });
}

int hcyplatSetOutputWavFile(const hcyplat_guid* output, const char* path) {
    return CBoundary("calling hcyplatSetOutputWavFile", 0, [&] {
        if (!output || !path) return 0;
        const plat::GUID g = ToGuid(output);
        MixFormat f;
        // The mix format is not used further; asking for it makes an unknown GUID fail before any
        // WAV sink is created.
        if (!GetMixFormat(g, &f)) return 0;
        auto sink = WavFileSink::Create(path);
        return Result(sink && SetSink(g, sink));
    });
}

int hcyplatSetOutputMemory(const hcyplat_guid* output) {
    return CBoundary("calling hcyplatSetOutputMemory", 0, [&] {
        return Result(output && SetSink(ToGuid(output), std::make_shared<MemorySink>()));
    });
}

int hcyplatSetOutputNull(const hcyplat_guid* output) {
    return CBoundary("calling hcyplatSetOutputNull", 0, [&] {
        return Result(output && SetSink(ToGuid(output), std::make_shared<NullSink>()));
    });
}

// Returns -1 for a null GUID, a negative count, null samples with a positive count, or an endpoint
// whose sink is not a MemorySink; `samples` may be null only when `maxFrames` is 0.
int hcyplatReadOutputMemory(const hcyplat_guid* output, int16_t* samples, int maxFrames) {
    return CBoundary("calling hcyplatReadOutputMemory", -1, [&] {
        if (!output || maxFrames < 0 || (!samples && maxFrames > 0)) return -1;
        auto memory = std::dynamic_pointer_cast<MemorySink>(GetSink(ToGuid(output)));
        if (!memory) return -1;
        const auto taken = memory->Take(static_cast<std::size_t>(maxFrames));
        if (!taken.empty()) std::memcpy(samples, taken.data(), taken.size() * sizeof(int16_t));
        const unsigned channels = memory->Format().channels;
        // Divides the number of samples taken by the sink's channel count to give the frames
        // returned.
        return static_cast<int>(taken.size() / channels);
    });
}

int hcyplatSetInputWavFile(const hcyplat_guid* input, const char* path, int loop) {
    return CBoundary("calling hcyplatSetInputWavFile", 0, [&] {
        if (!input || !path) return 0;
        // Any nonzero `loop` repeats the file.
        auto source = WavFileSource::Open(path, loop != 0);
        return Result(source && SetSource(ToGuid(input), source));
    });
}

int hcyplatSetInputSilence(const hcyplat_guid* input) {
    return CBoundary("calling hcyplatSetInputSilence", 0, [&] {
        return Result(input && SetSource(ToGuid(input), std::make_shared<SilenceSource>()));
    });
}

int hcyplatSetInputTone(const hcyplat_guid* input, double hz, double amplitude) {
    return CBoundary("calling hcyplatSetInputTone", 0, [&] {
        // Written as negated ranges so a NaN frequency or amplitude fails the check; 0 to 100000
        // Hz and 0 to 32767 are accepted.
        if (!input || !(hz >= 0.0 && hz <= 100000.0) || !(amplitude >= 0.0 && amplitude <= 32767.0))
            return 0;
        return Result(SetSource(ToGuid(input), std::make_shared<ToneSource>(hz, amplitude)));
    });
}

int hcyplatGetStreamStart(const hcyplat_guid* endpoint, double* seconds) {
    return CBoundary("calling hcyplatGetStreamStart", 0, [&] {
        std::uint64_t us = 0;
        if (!endpoint || !seconds || !StreamStart(ToGuid(endpoint), &us)) return 0;
        *seconds = static_cast<double>(us) / 1e6;
        return 1;
    });
}

int hcyplatPumpOutput(const hcyplat_guid* output, uint32_t frames) {
    return CBoundary("calling hcyplatPumpOutput", 0,
                     [&] { return Result(output && PumpOutput(ToGuid(output), frames)); });
}

int hcyplatPumpInput(const hcyplat_guid* input, uint32_t frames) {
    return CBoundary("calling hcyplatPumpInput", 0,
                     [&] { return Result(input && PumpInput(ToGuid(input), frames)); });
}

void* hcyplatCreateDirectSound(const hcyplat_guid* output) {
    return CBoundary(
        "calling hcyplatCreateDirectSound", static_cast<void*>(nullptr), [&]() -> void* {
            // A null output passes a null GUID pointer instead of an all-zero GUID.
            const plat::GUID g = output ? ToGuid(output) : plat::GUID{};
            plat::LPDIRECTSOUND ds;
            if (plat::DirectSoundCreate(output ? &g : nullptr, &ds, nullptr) != plat::DS_OK)
                return nullptr;
            // The handle goes back through hcyplatReleaseSoundHandle.
            return plat::GiveHostHandle(ds);
        });
}

void* hcyplatCreatePrimaryBuffer(void* directSound, uint32_t rate, int channels) {
    return CBoundary(
        "calling hcyplatCreatePrimaryBuffer", static_cast<void*>(nullptr), [&]() -> void* {
            const plat::LPDIRECTSOUND ds = plat::DirectSoundOfHostHandle(directSound);
            // One to 32 channels; a handle that does not name a DirectSound object gives null.
            if (!ds || channels < 1 || channels > 32) return nullptr;
            plat::DSBUFFERDESC desc;
            desc.dwFlags = plat::DSBCAPS_PRIMARYBUFFER;
            plat::LPDIRECTSOUNDBUFFER primary;
            if (ds->CreateSoundBuffer(&desc, &primary, nullptr) != plat::DS_OK || !primary)
                return nullptr;
            plat::WAVEFORMATEX format{};
            format.wFormatTag = plat::WAVE_FORMAT_PCM;
            format.nChannels = static_cast<unsigned short>(channels);
            format.nSamplesPerSec = rate;
            format.wBitsPerSample = 16;
            // Sixteen-bit samples take two bytes per channel: at 48000 Hz stereo, 4-byte frames
            // and 192000 bytes per second.
            format.nBlockAlign = static_cast<unsigned short>(2 * channels);
            format.nAvgBytesPerSec = format.nBlockAlign * rate;
            if (primary->SetFormat(&format) != plat::DS_OK) return nullptr;
            return plat::GiveHostHandle(primary);
        });
}

void hcyplatReleaseSoundHandle(void* handle) {
    // Takes the handle back from the host.
    CBoundaryVoid("calling hcyplatReleaseSoundHandle", [&] { plat::TakeBackHostHandle(handle); });
}

}  // extern "C"
