#include "dsp/mastering/MasteringChain.h"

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

    std::vector<float> sourceLeft (sampleRate), sourceRight (sampleRate);
    for (int n = 0; n < sampleRate; ++n)
    {
        const double t = (double) n / sampleRate;
        sourceLeft[(size_t) n] = (float) (0.6 * std::sin (6.2831853 * 110.0 * t) + 0.3 * std::sin (6.2831853 * 5000.0 * t));
        sourceRight[(size_t) n] = (float) (0.6 * std::sin (6.2831853 * 165.0 * t) + 0.3 * std::sin (6.2831853 * 7000.0 * t));
    }

    std::vector<float> left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        for (int start = 0; start < sampleRate; start += blockSize)
        {
            const int count = std::min (blockSize, sampleRate - start);
            std::copy_n (sourceLeft.begin() + start, count, left.begin());
            std::copy_n (sourceRight.begin() + start, count, right.begin());
            chain.process (left.data(), right.data(), count);
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }

    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (masteringChainStereo)->Unit (benchmark::kMillisecond);
