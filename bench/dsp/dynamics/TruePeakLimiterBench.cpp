#include "dsp/dynamics/TruePeakLimiter.h"

#include "support/StereoSecond.h"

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

    const bench_support::StereoSecond source (sampleRate, 1.5, 110.0, 165.0, 0.5, 7000.0, 9000.0);
    source.run (state, blockSize, [&] (float* left, float* right, int count) { limiter.process (left, right, count); });
}
} // namespace

BENCHMARK (truePeakLimiterStereo)->Unit (benchmark::kMillisecond);
