#include "plugins/clap/WclapPlugin.h"
#include "plugins/vst/Vst3Plugin.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

struct Signal
{
    explicit Signal (int size) : left ((size_t) size), right ((size_t) size), outL ((size_t) size), outR ((size_t) size)
    {
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.5f * (float) std::sin (0.0576 * (double) i);
    }

    std::vector<float> left, right, outL, outR;
};

// A native CLAP (the test module's gain effect) taking 1024 queued events a
// block: parameter changes from automation and notes from the block's MIDI.
// "realtime_x" is seconds of audio per second of time; "events/s" how many
// events the host hands over.
void wclapPluginProcessWithEvents (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    juce::String error;
    auto plugin = createNativeClapPlugin (juce::String (VELMOR_TEST_CLAP_DIR) + "/velmor-test.clap", {}, error);
    if (plugin == nullptr || ! plugin->prepare (sampleRate, block))
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    Signal signal (block);
    juce::MidiBuffer midi;
    midi.ensureSize (1024 * 8);
    for (int i = 0; i < 1024 - 256; ++i)
    {
        const auto at = i * block / (1024 - 256);
        midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, 36 + (i / 2) % 64, (juce::uint8) 100)
                                  : juce::MidiMessage::noteOff (1, 36 + (i / 2) % 64),
                       at);
    }

    for (auto _ : state)
    {
        for (int i = 0; i < 256; ++i)
        {
            int hint = 0;
            plugin->setParamFromAutomation (10, hint, (i % 100) / 100.0);
        }
        plugin->process (signal.left.data(), signal.right.data(), signal.outL.data(), signal.outR.data(), block, midi, nullptr);
        benchmark::DoNotOptimize (signal.outL.data());
    }

    const auto seconds = (double) state.iterations() * block / sampleRate;
    state.counters["realtime_x"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
    state.counters["events/s"] = benchmark::Counter ((double) state.iterations() * 1024, benchmark::Counter::kIsRate);
}
BENCHMARK (wclapPluginProcessWithEvents)->RangeMultiplier (2)->Range (32, 1024);

// A VST3 plugin (ZamComp) through Vst3Plugin::process, beside the same
// plugin's bare instance called directly: the wrapper's cost is the gap.
void vst3PluginProcess (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto block = (int) state.range (0);
    const bool bare = state.range (1) != 0;

    juce::String error;
    auto plugin = createVst3Plugin ("/usr/lib/vst3/ZamComp.vst3", {}, error);
    if (plugin == nullptr || ! plugin->prepare (sampleRate, block))
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    Signal signal (block);
    juce::MidiBuffer midi;
    auto& instance = plugin->hostedInstance();
    juce::AudioBuffer<float> buffer (std::max (2, instance.getTotalNumOutputChannels()), block);

    for (auto _ : state)
    {
        if (bare)
        {
            buffer.copyFrom (0, 0, signal.left.data(), block);
            instance.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        else
        {
            plugin->process (signal.left.data(), signal.right.data(), signal.outL.data(), signal.outR.data(), block, midi, nullptr);
            benchmark::DoNotOptimize (signal.outL.data());
        }
    }

    state.SetLabel (bare ? "bare instance" : "Vst3Plugin");
    const auto seconds = (double) state.iterations() * block / sampleRate;
    state.counters["realtime_x"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}
BENCHMARK (vst3PluginProcess)->ArgsProduct ({ { 64, 256, 1024 }, { 0, 1 } });
} // namespace
