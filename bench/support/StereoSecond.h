#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

// One second of a two-tone stereo signal (a low tone and a high one on each
// side), and the loop that feeds it block by block through a processor
// working in place, counting seconds of audio per second of time as
// "realtime_x".
namespace bench_support
{
struct StereoSecond
{
    // Each side: level x sin(low) + highLevel x sin(high), at the rate.
    StereoSecond (int rate, double level, double lowLeft, double lowRight, double highLevel, double highLeft,
                  double highRight)
        : left ((size_t) rate), right ((size_t) rate)
    {
        for (int n = 0; n < rate; ++n)
        {
            const double t = (double) n / rate;
            left[(size_t) n] = (float) (level * std::sin (6.2831853 * lowLeft * t) + highLevel * std::sin (6.2831853 * highLeft * t));
            right[(size_t) n] = (float) (level * std::sin (6.2831853 * lowRight * t) + highLevel * std::sin (6.2831853 * highRight * t));
        }
    }

    // process (left, right, count) runs in place on each block.
    template <typename Process>
    void run (benchmark::State& state, int blockSize, Process&& process) const
    {
        const int length = (int) left.size();
        std::vector<float> blockLeft ((size_t) blockSize), blockRight ((size_t) blockSize);

        for (auto _ : state)
        {
            for (int start = 0; start < length; start += blockSize)
            {
                const int count = std::min (blockSize, length - start);
                std::copy_n (left.begin() + start, count, blockLeft.begin());
                std::copy_n (right.begin() + start, count, blockRight.begin());
                process (blockLeft.data(), blockRight.data(), count);
            }
            benchmark::DoNotOptimize (blockLeft.data());
            benchmark::ClobberMemory();
        }

        state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    }

    std::vector<float> left, right;
};
} // namespace bench_support
