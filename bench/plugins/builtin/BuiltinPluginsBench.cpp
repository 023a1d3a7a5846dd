#include "plugins/builtin/DuckerAndSweetenerPlugins.h"
#include "plugins/builtin/DynamicsAndEqPlugins.h"
#include "plugins/builtin/MasteringPlugin.h"
#include "plugins/builtin/Nimbrel5Plugin.h"
#include "plugins/builtin/TimeAndModulationPlugins.h"
#include "plugins/internal/InternalPlugin.h"
#include "support/StereoSecond.h"

#include <benchmark/benchmark.h>

#include <memory>

// The built-in effects and the instrument wrapper per 512-sample stereo block
// at 48 kHz, every stage on; "realtime_x" is seconds of audio per second of time.
namespace
{
constexpr int rate = 48000;
constexpr int blockSize = 512;

const bench_support::StereoSecond& signal()
{
    static const bench_support::StereoSecond second (rate, 0.5, 110.0, 165.0, 0.2, 2500.0, 3100.0);
    return second;
}

void runPlugin (benchmark::State& state, Plugin& plugin, const clap_event_transport* transport = nullptr)
{
    plugin.prepare (rate, blockSize);
    juce::MidiBuffer midi;
    signal().run (state, blockSize, [&] (float* left, float* right, int n) {
        plugin.process (left, right, left, right, n, midi, transport);
    });
}

void EqSixBands (benchmark::State& state)
{
    EqPlugin eq;
    eq.setValueById (1, 60.0);
    for (int id : { 3, 5, 8, 11 })
        eq.setValueById (id, 4.0);
    eq.setValueById (12, 12000.0);
    runPlugin (state, eq);
}
BENCHMARK (EqSixBands);

void CompressorKeyed (benchmark::State& state)
{
    CompressorPlugin compressor;
    compressor.setValueById (9, 1.0);
    compressor.prepare (rate, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            compressor.sidechain.setSample (c, i, (float) std::sin (i * 0.01));
    runPlugin (state, compressor);
}
BENCHMARK (CompressorKeyed);

void Limiter (benchmark::State& state)
{
    LimiterPlugin limiter;
    limiter.setValueById (1, 12.0);
    runPlugin (state, limiter);
}
BENCHMARK (Limiter);

void MasteringEveryStage (benchmark::State& state)
{
    MasteringPlugin mastering;
    for (int id : { 3, 5, 7, 9, 11 })
        mastering.setValueById (id, 2.0);
    mastering.setValueById (2, 40.0);
    mastering.setValueById (14, -20.0);
    mastering.setValueById (18, 6.0);
    mastering.setValueById (19, 130.0);
    mastering.setValueById (22, -1.0);
    mastering.setValueById (MasteringPlugin::loudnessChangeId, 3.0);
    mastering.setListen (false, true);
    runPlugin (state, mastering);
}
BENCHMARK (MasteringEveryStage);

void DelayTempoSynced (benchmark::State& state)
{
    DelayPlugin delay;
    clap_event_transport transport {};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
    transport.tempo = 128.0;
    runPlugin (state, delay, &transport);
}
BENCHMARK (DelayTempoSynced);

void AutoWah (benchmark::State& state)
{
    AutoWahPlugin wah;
    wah.setValueById (5, 60.0);
    runPlugin (state, wah);
}
BENCHMARK (AutoWah);

void Phaser (benchmark::State& state)
{
    PhaserPlugin phaser;
    runPlugin (state, phaser);
}
BENCHMARK (Phaser);

void Chorus (benchmark::State& state)
{
    ChorusPlugin chorus;
    chorus.setValueById (4, -3.0);
    runPlugin (state, chorus);
}
BENCHMARK (Chorus);

void DuckerKeyed (benchmark::State& state)
{
    DuckerPlugin ducker;
    ducker.prepare (rate, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            ducker.sidechain.setSample (c, i, 0.5f * (float) std::sin (i * 0.13));
    runPlugin (state, ducker);
}
BENCHMARK (DuckerKeyed);

void SweetenerEveryStage (benchmark::State& state)
{
    SweetenerPlugin sweetener;
    runPlugin (state, sweetener);
}
BENCHMARK (SweetenerEveryStage);

void Nimbrel5ShimmerAndGate (benchmark::State& state)
{
    Nimbrel5Plugin reverb;
    reverb.setValueById (10, 1.0);
    reverb.setValueById (14, 1.0);
    runPlugin (state, reverb);
}
BENCHMARK (Nimbrel5ShimmerAndGate);

// A stereo processor that passes its input: the wrapper's own cost.
class PassThrough : public juce::AudioProcessor
{
public:
    PassThrough()
        : juce::AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
    }
    const juce::String getName() const override { return "Pass"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

void InternalPluginPassThrough (benchmark::State& state)
{
    InternalPlugin plugin (std::make_unique<PassThrough>(), PluginInfo { "velmor.builtin.pass", "Pass", "Velmor", "1.0.0", {} }, 1, {});
    runPlugin (state, plugin);
}
BENCHMARK (InternalPluginPassThrough);
} // namespace
