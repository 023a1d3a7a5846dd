#include "dsp/loudness/LoudnessMeter.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <vector>

// One second of stereo audio at 48000 Hz per iteration, fed in blocks of
// 4096 frames: the loudness meter (with the true-peak meter beside it, as the
// mastering assistant runs them) and libebur128 doing the same work.
// "realtime_x" is seconds of audio measured per second of time.
namespace
{
constexpr int rate = 48000;
constexpr int blockSize = 4096;

struct Second
{
    Second() : left ((size_t) rate), right ((size_t) rate), interleaved ((size_t) (2 * rate))
    {
        for (int n = 0; n < rate; ++n)
        {
            left[(size_t) n] = (float) (0.4 * std::sin (0.0571 * n) + 0.1 * std::sin (0.7 * n));
            right[(size_t) n] = (float) (0.3 * std::sin (0.0313 * n + 1.0));
            interleaved[(size_t) (2 * n)] = left[(size_t) n];
            interleaved[(size_t) (2 * n + 1)] = right[(size_t) n];
        }
    }
    std::vector<float> left, right, interleaved;
};

void loudnessMeter (benchmark::State& state)
{
    const Second audio;
    const bool withPeak = state.range (0) != 0;
    LoudnessMeter meter;
    meter.prepare (rate);
    TruePeakMeter peaks;
    peaks.reset();

    for (auto _ : state)
    {
        for (int start = 0; start < rate; start += blockSize)
        {
            const int n = std::min (blockSize, rate - start);
            meter.process (audio.left.data() + start, audio.right.data() + start, n);
            if (withPeak)
                peaks.process (audio.left.data() + start, audio.right.data() + start, n);
        }
    }
    benchmark::DoNotOptimize (meter.integratedLoudness());
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (loudnessMeter)->Arg (0)->Arg (1)->ArgName ("truePeak")->Unit (benchmark::kMicrosecond);

void libebur128 (benchmark::State& state)
{
    const Second audio;
    const bool withPeak = state.range (0) != 0;
    auto* meter = ebur128_init (2, rate, EBUR128_MODE_I | (withPeak ? EBUR128_MODE_TRUE_PEAK : 0));

    for (auto _ : state)
        for (int start = 0; start < rate; start += blockSize)
            ebur128_add_frames_float (meter, audio.interleaved.data() + 2 * start,
                                      (size_t) std::min (blockSize, rate - start));

    double lufs = 0.0;
    ebur128_loudness_global (meter, &lufs);
    benchmark::DoNotOptimize (lufs);
    ebur128_destroy (&meter);
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (libebur128)->Arg (0)->Arg (1)->ArgName ("truePeak")->Unit (benchmark::kMicrosecond);
} // namespace
