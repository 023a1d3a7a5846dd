#include "engine/feeds/CueBeeps.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
struct Tone
{
    double hz;
    int startMs;
    int lengthMs;
};

struct Pattern
{
    std::array<Tone, 3> tones;
    int count;
};

constexpr std::array<Pattern, CueBeeps::patternCount> patterns { {
    { { { { 587.3, 0, 90 }, { 784.0, 120, 110 }, {} } }, 2 },
    { { { { 987.8, 0, 120 }, {}, {} } }, 1 },
    { { { { 784.0, 0, 70 }, { 987.8, 90, 70 }, { 1318.5, 180, 130 } } }, 3 },
    { { { { 880.0, 0, 110 }, { 880.0, 200, 110 }, {} } }, 2 },
    { { { { 440.0, 0, 150 }, { 329.6, 190, 220 }, {} } }, 2 },
} };

int64_t msToSamples (int ms, double rate)
{
    return (int64_t) ((double) ms * rate / 1000.0);
}
} // namespace

void CueBeeps::cancel() noexcept
{
    requested.store (0);
    pattern = 0;
    sounding.store (false);
}

void CueBeeps::mix (float* left, float* right, int n, double rate) noexcept
{
    if (const int asked = requested.exchange (0); asked > 0)
    {
        pattern = std::min (asked, patternCount);
        position = 0;
        phase = 0.0;
    }

    if (pattern == 0 || left == nullptr || ! (rate > 0.0) || n <= 0)
    {
        sounding.store (false);
        return;
    }

    sounding.store (true);

    const auto& tones = patterns[(size_t) pattern - 1];
    const int64_t fade = std::max<int64_t> (1, (int64_t) (rate * 6.0 / 1000.0));
    constexpr double twoPi = 6.283185307179586476925286766559;

    for (int i = 0; i < n; ++i)
    {
        const int64_t p = position + i;

        for (int t = 0; t < tones.count; ++t)
        {
            const auto& tone = tones.tones[(size_t) t];
            const int64_t start = msToSamples (tone.startMs, rate);
            const int64_t length = msToSamples (tone.lengthMs, rate);

            if (p < start || p >= start + length)
                continue;

            if (p == start)
                phase = 0.0;

            const int64_t d = p - start;
            const int64_t ramp = std::min (d, length - d - 1);
            const double gain = ramp < fade ? (double) ramp / (double) fade : 1.0;
            const auto sample = (float) (std::sin (phase) * gain * 0.18);

            left[i] += sample;
            if (right != nullptr)
                right[i] += sample;

            phase += twoPi * tone.hz / rate;
        }
    }

    position += n;

    const auto& last = tones.tones[(size_t) tones.count - 1];
    if (position >= msToSamples (last.startMs, rate) + msToSamples (last.lengthMs, rate))
    {
        pattern = 0;
        sounding.store (false);
    }
}
