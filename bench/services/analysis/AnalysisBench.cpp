#include "services/analysis/BeatTracking.h"
#include "services/analysis/PitchAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 22050.0;
constexpr double longest = 720.0;

// A recording at the analysis's limit: a chord of three tones with a noise
// burst on every beat at 120 bpm.
const std::vector<float>& recording()
{
    static const std::vector<float> samples = []
    {
        std::vector<float> x ((size_t) (longest * rate));
        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double t = (double) i / rate;
            const double sinceBeat = std::fmod (t, 0.5);
            x[i] = (float) (0.2 * (std::sin (2 * M_PI * 261.63 * t) + std::sin (2 * M_PI * 329.63 * t) + std::sin (2 * M_PI * 392.0 * t))
                            + 0.5 * std::exp (-sinceBeat * 40.0) * noise (random));
        }
        return x;
    }();
    return samples;
}

// Seconds of audio per second of work are the real-time ratio.
void setRealTime (benchmark::State& state)
{
    state.counters["audioSecondsPerSecond"] = benchmark::Counter (longest * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void onsetFeatures720 (benchmark::State& state)
{
    const auto& samples = recording();
    Analysis::OnsetFeatures features;
    for (auto _ : state)
        benchmark::DoNotOptimize (Analysis::onsetFeatures (samples, {}, 0.0, 1.0, features));
    setRealTime (state);
}
BENCHMARK (onsetFeatures720)->Unit (benchmark::kMillisecond);

void pitchFeatures720 (benchmark::State& state)
{
    const auto& samples = recording();
    Analysis::PitchFeatures features;
    for (auto _ : state)
        benchmark::DoNotOptimize (Analysis::pitchFeatures (samples, {}, 0.0, 1.0, features));
    setRealTime (state);
}
BENCHMARK (pitchFeatures720)->Unit (benchmark::kMillisecond);

// The coarse and fine grid search over the whole 720 s, ±3 % around 120 bpm.
void fitBeatGrid720 (benchmark::State& state)
{
    Analysis::OnsetFeatures features;
    Analysis::onsetFeatures (recording(), {}, 0.0, 1.0, features);
    const auto smoothed = Analysis::gaussianSmooth (features.onset, 1.5);
    const int last = (int) smoothed.size() - 1;
    for (auto _ : state)
        benchmark::DoNotOptimize (Analysis::fitBeatGrid (smoothed, Analysis::framesPerMinute / 120.0, 0.03, 0, last));
    setRealTime (state);
}
BENCHMARK (fitBeatGrid720)->Unit (benchmark::kMillisecond);
} // namespace
