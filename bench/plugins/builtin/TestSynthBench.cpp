#include "dsp/synth/WaveBank.h"
#include "plugins/builtin/TestSynth.h"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>
#include <vector>

// The default synth per 512-sample block at 48 kHz, one second of audio per
// iteration ("realtime_x" is seconds of audio per second of time), and the
// wavetable bank's build.
namespace
{
constexpr int rate = 48000;
constexpr int blockSize = 512;

void runSynth (benchmark::State& state, std::initializer_list<std::pair<int, double>> values, int notes, int filter)
{
    TestSynth synth;
    for (const auto& [id, value] : values)
        synth.setValueById (id, value);
    synth.setValueById (12, filter);
    synth.setValueById (23, 100);
    synth.prepare (rate, blockSize);
    std::vector<float> left (blockSize), right (blockSize);
    juce::MidiBuffer midi, none;
    for (int n = 0; n < notes; ++n)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + 3 * n, (juce::uint8) 100), 0);
    synth.process (nullptr, nullptr, left.data(), right.data(), blockSize, midi, nullptr);

    for (auto _ : state)
    {
        for (int start = 0; start < rate; start += blockSize)
            synth.process (nullptr, nullptr, left.data(), right.data(), blockSize, none, nullptr);
        benchmark::DoNotOptimize (left.data());
    }
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

// Sixteen voices of seven unison, oversampled drive, all six effects on; run
// with the Acid (17), Ladder (12) and Formant (13) filters.
void SynthWorstCase (benchmark::State& state)
{
    runSynth (state,
              { { 62, 7 }, { 8, 100 }, { 4, 16 }, { 9, 50 }, { 10, 30 }, { 34, 70 }, { 146, 0 }, { 35, 50 }, { 42, 50 },
                { 48, 50 }, { 47, 50 }, { 53, 50 }, { 57, 40 }, { 61, 40 }, { 130, 0 }, { 97, 1 }, { 86, 50 } },
              16, (int) state.range (0));
}
BENCHMARK (SynthWorstCase)->Arg (17)->Arg (12)->Arg (13);

// Eight notes of two oscillators, three unison voices, a 24 dB low pass, chorus and reverb.
void SynthTypical (benchmark::State& state)
{
    runSynth (state, { { 4, 3 }, { 8, 60 }, { 62, 3 }, { 35, 30 }, { 61, 20 } }, 8, 4);
}
BENCHMARK (SynthTypical);

void SynthWaveBankBuild (benchmark::State& state)
{
    for (auto _ : state)
    {
        WaveBank bank;
        bank.build();
        benchmark::DoNotOptimize (bank.samples().data());
    }
}
BENCHMARK (SynthWaveBankBuild)->Unit (benchmark::kMillisecond);
} // namespace
