#include "dsp/dynamics/TruePeakLimiter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int blockSize = 512;

// One second of loud stereo audio through the limiter per iteration, in
// audio blocks. "realtime_x" is seconds of audio limited per second of time.
void truePeakLimiterStereo (benchmark::State& state)
{
    TruePeakLimiter limiter;
    limiter.prepare (sampleRate);
    limiter.setParameters (-1.0f, 80.0f);

    std::vector<float> sourceLeft (sampleRate), sourceRight (sampleRate);
    for (int n = 0; n < sampleRate; ++n)
    {
        const double t = (double) n / sampleRate;
        sourceLeft[(size_t) n] = (float) (1.5 * std::sin (6.2831853 * 110.0 * t) + 0.5 * std::sin (6.2831853 * 7000.0 * t));
        sourceRight[(size_t) n] = (float) (1.5 * std::sin (6.2831853 * 165.0 * t) + 0.5 * std::sin (6.2831853 * 9000.0 * t));
    }

    std::vector<float> left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        for (int start = 0; start < sampleRate; start += blockSize)
        {
            const int count = std::min (blockSize, sampleRate - start);
            std::copy_n (sourceLeft.begin() + start, count, left.begin());
            std::copy_n (sourceRight.begin() + start, count, right.begin());
            limiter.process (left.data(), right.data(), count);
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }

    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (truePeakLimiterStereo)->Unit (benchmark::kMillisecond);
