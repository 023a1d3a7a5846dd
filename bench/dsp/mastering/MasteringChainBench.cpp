#include "dsp/mastering/MasteringChain.h"

#include "support/StereoSecond.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int blockSize = 512;

// One second of stereo audio through the whole mastering chain per
// iteration, every stage working (low cut, five EQ bands, glue compressor,
// drive, width, limiter, trim), in audio blocks. "realtime_x" is seconds of
// audio mastered per second of time.
void masteringChainStereo (benchmark::State& state)
{
    MasteringSettings settings;
    settings.inputDb = 2.0f;
    settings.lowCutHz = 30.0f;
    settings.lowDb = 2.0f;
    settings.lowMidDb = -1.5f;
    settings.midDb = 1.0f;
    settings.presenceDb = 2.0f;
    settings.airDb = 3.0f;
    settings.glue = { -18.0f, 2.0f, 25.0f, 200.0f, 6.0f, 2.0f, 1.0f, true };
    settings.driveDb = 4.0f;
    settings.width = 1.2f;
    settings.ceilingDb = -1.0f;
    settings.outputDb = -0.5f;

    MasteringChain chain;
    chain.prepare (sampleRate);
    chain.setSettings (settings);

    const bench_support::StereoSecond source (sampleRate, 0.6, 110.0, 165.0, 0.3, 5000.0, 7000.0);
    source.run (state, blockSize, [&] (float* left, float* right, int count) { chain.process (left, right, count); });
}
} // namespace

BENCHMARK (masteringChainStereo)->Unit (benchmark::kMillisecond);
