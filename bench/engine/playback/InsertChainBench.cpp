#include "engine/playback/InsertChain.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int blockSize = 512;

// A plain stereo gain with offset, enough to give the chain real work per insert.
class BenchGainPlugin : public testing_support::BarePlugin
{
public:
    void process (const float* inL, const float* inR, float* outL, float* outR,
                  int numSamples, juce::MidiBuffer&, const clap_event_transport*) override
    {
        // Settles at 0.5 rather than decaying into denormals over many blocks.
        juce::FloatVectorOperations::multiply (outL, inL, 0.5f, numSamples);
        juce::FloatVectorOperations::multiply (outR, inR, 0.5f, numSamples);
        juce::FloatVectorOperations::add (outL, 0.25f, numSamples);
        juce::FloatVectorOperations::add (outR, 0.25f, numSamples);
    }
};

void fill (InsertChain& chain, int inserts)
{
    chain.prepare (blockSize);

    for (int id = 1; id <= inserts; ++id)
    {
        chain.insert (testing_support::makeSlot (id, std::make_unique<BenchGainPlugin>()), -1);
    }
}

// Steady playback through a chain of N inserts.
void insertChainSteady (benchmark::State& state)
{
    InsertChain chain;
    fill (chain, (int) state.range (0));
    std::vector<float> left (blockSize, 0.5f), right (blockSize, 0.5f);
    juce::MidiBuffer midi;
    clap_event_transport transport {};

    for (auto _ : state)
    {
        chain.process (left.data(), right.data(), blockSize, midi, &transport);
        benchmark::DoNotOptimize (left.data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

// The worst case: every insert crossfading in every block.
void insertChainCrossfading (benchmark::State& state)
{
    InsertChain chain;
    fill (chain, (int) state.range (0));
    std::vector<float> left (blockSize, 0.5f), right (blockSize, 0.5f);
    juce::MidiBuffer midi;
    clap_event_transport transport {};

    for (auto _ : state)
    {
        for (auto& slot : chain.slots)
            slot->bypassed.store (! slot->bypassed.load());

        chain.process (left.data(), right.data(), blockSize, midi, &transport);
        benchmark::DoNotOptimize (left.data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

BENCHMARK (insertChainSteady)->Arg (1)->Arg (4)->Arg (16);
BENCHMARK (insertChainCrossfading)->Arg (1)->Arg (4)->Arg (16);
