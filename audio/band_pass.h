#pragma once
// The band-pass filter that devices apply to captured audio for radios that
// ask for it: 64 unwindowed taps (a sinc shifted to the band's centre), run
// as a stream over the last 63 samples it saw.
//
//   in  ...x[t-63] .. x[t-32] .. x[t]
//   out y[t] = sum over j of tap[63 - j] x x[t - 63 + j]   (centred on x[t-32])
//
// The output lags the input by 32 samples whatever the block lengths; a
// transmission starts from silence (Reset) and ends by running out the 32
// held-back samples (Drain), so that nothing of one transmission is heard
// in the next and none of its own end is lost.
//
// Not thread-safe: the owning device guards it with its own mutex.
#include <array>
#include <cstdint>

class CBandPassFilter {
public:
    static constexpr int kTaps = 64;  // k = -32 .. 31
    // Samples the output lags the input (the centre tap's distance from the
    // newest sample).
    static constexpr std::uint32_t kLag = 32;

    // Designs the taps for the band [low, high] at `rate` [Hz]; the history
    // is not touched. False (nothing changes) for a rate below 1 Hz or a
    // non-finite edge.
    bool Design(int rate, double low, double high);
    // Taps have been designed: before that the filter is not applied.
    bool IsDesigned() const { return m_bDesigned; }
    // Tap m belongs to k = m - 32.
    double Coefficient(int m) const { return m_coefficients[static_cast<std::size_t>(m)]; }

    // Filters `count` samples from `in` into `out` (which may be `in`).
    // Sums are truncated toward zero and saturated to 16 bits.
    void Filter(const std::int16_t* in, std::int16_t* out, std::uint32_t count);
    // Forgets what it saw: the next output starts from silence.
    void Reset();
    // The kLag samples still held back, run out by silence into `out`
    // (room for kLag); the history is silent afterwards. Returns the
    // samples written: 0 when nothing was filtered since the last Reset.
    std::uint32_t Drain(std::int16_t* out);

private:
    std::array<double, kTaps> m_coefficients{};
    bool m_bDesigned = false;
    // The last kTaps - 1 inputs, oldest first.
    std::array<std::int16_t, kTaps - 1> m_history{};
    bool m_bHolding = false;  // samples filtered since the last Reset
};
