#include "dsp/Stretcher.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int blockSize = 512; // a live owner's audio block
constexpr double ratio = 1.5;  // output / input

// One second of stereo output per iteration, stretched 1.5 times, in audio
// blocks. "realtime_x" is seconds of audio made per second of time: how many
// such streams one core could keep up with.
void stretcherStereo (benchmark::State& state)
{
    const auto split = state.range (0) != 0;
    const auto shifted = state.range (1) != 0;

    Stretcher stretcher (12345);
    stretcher.configure (2, (int) (sampleRate * 0.12), (int) (sampleRate * 0.03), split);
    if (shifted)
    {
        stretcher.setPitch (std::pow (2.0f, 3.0f / 12.0f));
        stretcher.setFormant (1.0f, true);
    }

    const auto inputLength = (int) (sampleRate / ratio) + blockSize;
    std::vector<float> left ((size_t) inputLength), right ((size_t) inputLength);
    for (int n = 0; n < inputLength; ++n)
    {
        const auto t = (double) n / sampleRate;
        left[(size_t) n] = (float) (0.3 * std::sin (6.2831853 * 220.0 * t) + 0.1 * std::sin (6.2831853 * 1234.0 * t));
        right[(size_t) n] = (float) (0.3 * std::sin (6.2831853 * 330.0 * t + 1.0) + 0.1 * std::sin (6.2831853 * 2345.0 * t));
    }

    std::vector<float> outLeft (blockSize), outRight (blockSize);
    float* outputs[] = { outLeft.data(), outRight.data() };

    for (auto _ : state)
    {
        int consumed = 0;
        for (int done = 0; done < sampleRate; done += blockSize)
        {
            const auto count = std::min (blockSize, sampleRate - done);
            const auto inputEnd = (int) std::lround ((done + count) / ratio);
            const float* inputs[] = { left.data() + consumed, right.data() + consumed };
            stretcher.process (inputs, inputEnd - consumed, outputs, count);
            consumed = inputEnd;
        }
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
    }

    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    state.SetItemsProcessed (state.iterations() * sampleRate);
}
} // namespace

// {split computation, pitch +3 semitones with formant compensation}
BENCHMARK (stretcherStereo)
    ->ArgNames ({ "split", "pitchFormant" })
    ->Args ({ 1, 0 })
    ->Args ({ 1, 1 })
    ->Args ({ 0, 0 })
    ->Unit (benchmark::kMillisecond);
