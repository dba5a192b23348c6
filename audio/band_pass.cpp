#include "audio/band_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The constants the taps have always been computed with; finer values of pi
// would move the taps in their last digits.
constexpr double kPi = 3.141592654;
constexpr double kTwoPi = 6.283185308;

std::int16_t Saturate(double sum) {
    if (sum >= 32767.0) return 32767;
    if (sum <= -32768.0) return -32768;
    return static_cast<std::int16_t>(sum);  // truncates toward zero
}

}  // namespace

bool CBandPassFilter::Design(int rate, double low, double high) {
    if (rate < 1 || !std::isfinite(low) || !std::isfinite(high)) return false;
    const double bw = std::fabs(high - low);
    const double fc = (low + high) * 0.5;
    const double fs = static_cast<double>(rate);
    for (int k = -32; k < 32; ++k) {
        double h;
        if (k == 0) {
            h = 2.0 * bw / fs;
        } else {
            h = 2.0 * std::sin(kPi * k * bw / fs) * std::cos(kTwoPi * k * fc / fs) / (kPi * k);
        }
        m_coefficients[static_cast<std::size_t>(k + 32)] = h;
    }
    m_bDesigned = true;
    return true;
}

void CBandPassFilter::Filter(const std::int16_t* in, std::int16_t* out, std::uint32_t count) {
    constexpr std::size_t kHeld = kTaps - 1;
    // Output t uses the kHeld inputs before t and x[t]: the window slides
    // over the history first, then over the block itself.
    std::array<std::int16_t, 2 * kHeld> edge{};  // history, then the block's start
    std::copy(m_history.begin(), m_history.end(), edge.begin());
    const std::size_t n = count;
    const std::size_t head = std::min(n, kHeld);
    std::copy(in, in + head, edge.begin() + kHeld);
    // The block's last kHeld inputs become the next history; kept before
    // `out` may overwrite `in`.
    std::array<std::int16_t, kHeld> next;
    if (n >= kHeld) {
        std::copy(in + n - kHeld, in + n, next.begin());
    } else {
        std::copy(edge.begin() + n, edge.begin() + n + kHeld, next.begin());
    }
    auto tap = [&](std::size_t j) {
        return m_coefficients[static_cast<std::size_t>(kTaps - 1 - j)];
    };
    // Outputs whose window lies in the block (written from the end, and
    // before the others, so that an in-place filter still reads the inputs
    // it needs).
    for (std::size_t t = n; t-- > head;) {
        double sum = 0.0;
        for (std::size_t j = 0; j < kTaps; ++j) sum += tap(j) * in[t - kHeld + j];
        out[t] = Saturate(sum);
    }
    // Outputs whose window reaches into the history.
    for (std::size_t t = 0; t < head; ++t) {
        double sum = 0.0;
        for (std::size_t j = 0; j < kTaps; ++j) sum += tap(j) * edge[t + j];
        out[t] = Saturate(sum);
    }
    m_history = next;
    m_bHolding = m_bHolding || n > 0;
}

void CBandPassFilter::Reset() {
    m_history.fill(0);
    m_bHolding = false;
}

std::uint32_t CBandPassFilter::Drain(std::int16_t* out) {
    if (!m_bHolding) return 0;
    const std::array<std::int16_t, kLag> silence{};
    Filter(silence.data(), out, kLag);
    Reset();
    return kLag;
}
