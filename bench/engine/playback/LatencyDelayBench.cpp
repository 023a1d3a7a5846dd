#include "engine/playback/LatencyDelay.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int blockSize = 512;

// One stereo line at a steady delay, a new block stamp every block.
void latencyDelayStereo (benchmark::State& state)
{
    LatencyDelay line;
    line.prepare();
    std::vector<float> left (blockSize, 0.5f), right (blockSize, 0.25f);
    const auto delay = (int) state.range (0);
    int64_t stamp = 0;

    for (auto _ : state)
    {
        line.process (left.data(), right.data(), blockSize, delay, ++stamp);
        benchmark::DoNotOptimize (left.data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

// A delay that changes every block, as when a plugin's latency moves.
void latencyDelayChanging (benchmark::State& state)
{
    LatencyDelay line;
    line.prepare();
    std::vector<float> left (blockSize, 0.5f), right (blockSize, 0.25f);
    int64_t stamp = 0;

    for (auto _ : state)
    {
        const auto delay = 64 + (int) (stamp % 8) * 1000;
        line.process (left.data(), right.data(), blockSize, delay, ++stamp);
        benchmark::DoNotOptimize (left.data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

// 32767 is the longest delay, which takes the sample-by-sample path.
BENCHMARK (latencyDelayStereo)->Arg (0)->Arg (100)->Arg (4096)->Arg (32000)->Arg (LatencyDelay::maxDelay);
BENCHMARK (latencyDelayChanging);
