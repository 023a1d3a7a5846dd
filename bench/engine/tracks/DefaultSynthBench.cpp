#include "engine/tracks/Track.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Starts `voices` notes on a prepared instrument track that has no instrument
// of its own, so its default synth holds them from then on.
void holdNotes (Track& track, const Transport& transport, int voices)
{
    juce::MidiBuffer chord;
    for (int i = 0; i < voices; ++i)
        chord.addEvent (juce::MidiMessage::noteOn (1, 48 + i, 0.8f), 0);

    track.render (chord, nullptr, 0, false, transport, nullptr, blockSize, false, false);
}

void reportRate (benchmark::State& state)
{
    const auto samples = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) samples);
    // Seconds of audio rendered per second of work: above 1 keeps up with the device.
    state.counters["realtime ratio"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

// The whole track render (MIDI player, MIDI FX, default synth, ramp, inserts)
// with the given number of held voices.
void defaultSynthTrackRender (benchmark::State& state)
{
    Track track (1, Track::instrumentKind, 0);
    track.prepare (sampleRate, blockSize);
    Transport transport;
    holdNotes (track, transport, (int) state.range (0));
    const juce::MidiBuffer noMidi;

    for (auto _ : state)
    {
        track.render (noMidi, nullptr, 0, false, transport, nullptr, blockSize, false, false);
        benchmark::DoNotOptimize (track.buffer.getReadPointer (0));
    }

    reportRate (state);
}

// The synthesiser alone, as the track runs it.
void defaultSynthVoices (benchmark::State& state)
{
    Track track (1, Track::instrumentKind, 0);
    track.prepare (sampleRate, blockSize);
    Transport transport;
    holdNotes (track, transport, (int) state.range (0));
    juce::AudioBuffer<float> out (2, blockSize);
    const juce::MidiBuffer noMidi;

    for (auto _ : state)
    {
        out.clear();
        track.defaultSynth.renderNextBlock (out, noMidi, 0, blockSize);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    reportRate (state);
}
} // namespace

BENCHMARK (defaultSynthTrackRender)->Arg (1)->Arg (16);
BENCHMARK (defaultSynthVoices)->Arg (16);
