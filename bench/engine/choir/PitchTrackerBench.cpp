#include "engine/choir/PitchTracker.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int blockSize = 256;  // the choir feeds the tracker one chunk at a time

// A sung vowel gliding around A3: harmonics falling with their number, raised
// near 700 Hz, with a slow vibrato so the analysis never sees one fixed period.
std::vector<float> vocalTone()
{
    std::vector<float> samples ((size_t) sampleRate, 0.0f);
    constexpr double twoPi = 6.283185307179586476925;
    double phase = 0.0;

    for (int n = 0; n < sampleRate; ++n)
    {
        const double t = (double) n / sampleRate;
        const double frequency = 220.0 * std::pow (2.0, 0.3 * std::sin (twoPi * 5.5 * t) / 12.0);
        phase += twoPi * frequency / sampleRate;

        double sample = 0.0;
        for (int k = 1; k <= 12; ++k)
        {
            const double f = frequency * k;
            const double formant = 1.0 + 2.0 * std::exp (-std::pow ((f - 700.0) / 250.0, 2.0));
            sample += 0.2 * formant / k * std::sin (k * phase);
        }

        samples[(size_t) n] = (float) sample;
    }

    return samples;
}

// The tracker of one choir track: one second of a 48 kHz vocal per
// iteration, fed in the choir's 256-sample chunks. "realtime_x" is seconds
// of vocal analysed per second of time: how many choir tracks' trackers one
// core could keep up with.
void pitchTrackerPerChoirTrack (benchmark::State& state)
{
    const auto vocal = vocalTone();
    PitchTracker tracker;
    tracker.prepare (sampleRate);
    int64_t position = 0;

    for (auto _ : state)
    {
        for (int done = 0; done < sampleRate; done += blockSize)
        {
            tracker.push (vocal.data() + done, blockSize, position);
            position += blockSize;
        }

        benchmark::DoNotOptimize (tracker.result (tracker.resultCount() - 1));
    }

    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    state.SetItemsProcessed (state.iterations() * sampleRate);
}
} // namespace

BENCHMARK (pitchTrackerPerChoirTrack)->Unit (benchmark::kMillisecond);
