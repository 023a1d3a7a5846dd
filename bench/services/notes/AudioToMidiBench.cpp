// Audio to MIDI: resampling a minute of stereo to the note model's 22050 Hz,
// the note model's transcription and the drum detector on a minute of audio;
// "realtime" is seconds of audio handled per second.
#include "services/notes/AudioToMidi.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
const AudioToMidi::Progress keepGoing = [] (double) { return true; };

std::vector<float> notesAndHits (double rate, double seconds)
{
    std::vector<float> out (size_t (rate * seconds));
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double (i) / rate;
        const double beat = std::fmod (t, 0.5);
        out[i] = float (0.3 * std::sin (2.0 * 3.14159265358979 * 220.0 * (1 + std::floor (t / 2.0)) * t) * std::exp (-beat * 4.0));
    }
    return out;
}

void BM_AudioToMidiResamplePerMinuteOfStereo (benchmark::State& state)
{
    const auto channel = notesAndHits (44100.0, 60.0);
    for (auto _ : state)
        for (int c = 0; c < 2; ++c)
            benchmark::DoNotOptimize (AudioToMidi::resample (channel, 44100.0, AudioToMidi::noteRate, keepGoing));
    state.counters["realtime"] = benchmark::Counter (double (state.iterations()) * 60.0, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_AudioToMidiResamplePerMinuteOfStereo)->Unit (benchmark::kMillisecond);

void BM_NoteModelTranscriptionPerMinute (benchmark::State& state)
{
    if (AudioToMidi::runtimeProblem().isNotEmpty())
    {
        state.SkipWithError (AudioToMidi::runtimeProblem().toRawUTF8());
        return;
    }
    const auto samples = notesAndHits (AudioToMidi::noteRate, 60.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (AudioToMidi::transcribe (samples, keepGoing));
    state.counters["realtime"] = benchmark::Counter (double (state.iterations()) * 60.0, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_NoteModelTranscriptionPerMinute)->Unit (benchmark::kMillisecond)->Iterations (2);

void BM_DrumHitsPerMinute (benchmark::State& state)
{
    const auto samples = notesAndHits (44100.0, 60.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (AudioToMidi::drumHits (samples, 44100.0));
    state.counters["realtime"] = benchmark::Counter (double (state.iterations()) * 60.0, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_DrumHitsPerMinute)->Unit (benchmark::kMillisecond);
} // namespace
