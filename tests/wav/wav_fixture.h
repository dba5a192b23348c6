#pragma once
// WAV files written byte by byte, so that the readers meet files they did
// not write, and a file size limit that stands for a full disk. Shared by
// the tests of the WAV primitives and of what reads or writes WAV files.
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hcytest {

using Samples = std::vector<std::int16_t>;

inline std::string U16(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
inline std::string U32(std::uint32_t v) {
    return U16(std::uint16_t(v)) + U16(std::uint16_t(v >> 16));
}

// A chunk: tag, size (the body's unless given) and body, padded to an even
// size.
inline std::string Chunk(const std::string& tag, const std::string& body, std::int64_t size = -1) {
    std::string c = tag + U32(size < 0 ? std::uint32_t(body.size()) : std::uint32_t(size)) + body;
    if (body.size() % 2) c += '\0';
    return c;
}

struct Fmt {
    std::uint16_t tag = 1, channels = 1;
    std::uint32_t rate = 16000;
    std::int64_t byteRate = -1;  // -1: rate x channels x 2
    std::uint16_t bits = 16;
    std::string extra = {};   // bytes after the 16
    std::int64_t align = -1;  // -1: channels x 2
};
inline std::string FmtChunk(const Fmt& f) {
    const std::uint32_t byteRate =
        f.byteRate < 0 ? f.rate * f.channels * 2u : std::uint32_t(f.byteRate);
    const auto align = std::uint16_t(f.align < 0 ? f.channels * 2 : f.align);
    return Chunk("fmt ", U16(f.tag) + U16(f.channels) + U32(f.rate) + U32(byteRate) + U16(align) +
                             U16(f.bits) + f.extra);
}
// The 24 bytes after the 16 of an extensible format block: valid bits,
// channel mask, and the subformat GUID of `tag`.
inline std::string Extensible(std::uint16_t validBits, std::uint16_t tag) {
    return U16(22) + U16(validBits) + U32(0) + U16(tag) +
           std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
}
inline std::string Riff(const std::string& chunks) {
    return "RIFF" + U32(std::uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}
inline std::string SampleBytes(const Samples& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}
// The canonical 44-byte layout around `data`.
inline std::string Wav(const std::string& data, const Fmt& f = {}) {
    return Riff(FmtChunk(f) + Chunk("data", data));
}
// n samples counting up from `first` (wrapping at 16 bits).
inline Samples Ramp(std::size_t n, int first = 0) {
    Samples s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = std::int16_t(first + int(i));
    return s;
}
inline Samples FromBytes(const std::string& bytes) {
    Samples s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// The process may write files up to `bytes` long while it lives (a full
// disk, the same for every run); a write past it fails with EFBIG. SIGXFSZ
// keeps its default action: a write the library leaves to it ends the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

}  // namespace hcytest
