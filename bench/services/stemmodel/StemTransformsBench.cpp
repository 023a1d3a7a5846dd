// The stem models' front and back end: the spectrogram and its inverse for one
// 7.8 s segment, and resampling a minute of stereo to 44100 Hz; "realtime" is
// seconds of audio handled per second.
#include "services/stemmodel/StemTransforms.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
std::vector<float> tone (size_t count, double rate)
{
    std::vector<float> out (count);
    for (size_t i = 0; i < count; ++i)
        out[i] = float (0.3 * std::sin (2.0 * 3.14159265358979 * 330.0 * double (i) / rate));
    return out;
}

void BM_StemSpectrogramAndInverse (benchmark::State& state)
{
    const auto left = tone (stems::segmentSamples, stems::modelRate), right = tone (stems::segmentSamples, stems::modelRate);
    std::vector<float> backLeft (left.size()), backRight (left.size());
    const StemFft fft;
    for (auto _ : state)
    {
        const auto spectrum = stemSpectrogram (fft, left.data(), right.data());
        addInverseSpectrogram (fft, spectrum.data(), backLeft.data(), backRight.data());
        benchmark::DoNotOptimize (backLeft.data());
    }
    state.counters["realtime"] = benchmark::Counter (double (state.iterations()) * stems::segmentSamples / stems::modelRate,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK (BM_StemSpectrogramAndInverse)->Unit (benchmark::kMillisecond);

void BM_ResampleTo44100PerMinuteOfStereo (benchmark::State& state)
{
    const double rate = double (state.range (0));
    const auto channel = tone (size_t (rate * 60.0), rate);
    for (auto _ : state)
        for (int c = 0; c < 2; ++c)
            benchmark::DoNotOptimize (resampleTo44100 (channel.data(), channel.size(), rate));
    state.counters["realtime"] = benchmark::Counter (double (state.iterations()) * 60.0, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_ResampleTo44100PerMinuteOfStereo)->Arg (48000)->Arg (22050)->Unit (benchmark::kMillisecond);
} // namespace
