#include "dsp/delay/DelayCore.h"
#include "dsp/dynamics/DuckerCore.h"
#include "dsp/dynamics/SweetenerCore.h"
#include "dsp/modulation/ChorusCore.h"
#include "dsp/modulation/PhaserCore.h"
#include "dsp/modulation/WahCore.h"
#include "dsp/reverb/NimbrelEngine.h"
#include "dsp/reverb/ReverbCore.h"
#include "dsp/synth/SynthFilter.h"
#include "dsp/synth/WaveBank.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// The delay, modulation, dynamics, reverb and synth kernels on 512-sample stereo
// blocks at 48 kHz. "realtime_x" is seconds of audio per second of time.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Block
{
    std::vector<float> left, right;
    Block() : left (blockSize), right (blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            left[(size_t) i] = 0.3f * (float) std::sin (0.05 * i);
            right[(size_t) i] = 0.3f * (float) std::sin (0.031 * i);
        }
    }
    // Keeps the feedback paths busy without letting them blow up.
    void refresh() noexcept
    {
        for (int i = 0; i < blockSize; ++i)
            left[(size_t) i] = 0.5f * left[(size_t) i] + 0.1f, right[(size_t) i] = 0.5f * right[(size_t) i] - 0.1f;
    }
};

void report (benchmark::State& state)
{
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate, benchmark::Counter::kIsRate);
}

void delayCore (benchmark::State& state)
{
    DelayCore delay;
    delay.prepare (sampleRate);
    Block b;
    float time = 12000.0f;
    for (auto _ : state)
    {
        b.refresh();
        time = time > 20000.0f ? 12000.0f : time + 50.0f; // gliding
        delay.process (b.left.data(), b.right.data(), blockSize, time, 0.6f, 0.5f, 1.0f, 5000.0f, 120.0f, 40.0f);
        benchmark::DoNotOptimize (b.left.data());
    }
    report (state);
}

void chorusCore (benchmark::State& state)
{
    ChorusCore chorus;
    chorus.prepare (sampleRate);
    Block b;
    for (auto _ : state)
    {
        b.refresh();
        chorus.process (b.left.data(), b.right.data(), blockSize, 0.4f, 0.7f, 0.5f);
        benchmark::DoNotOptimize (b.left.data());
    }
    report (state);
}

void phaserCore (benchmark::State& state)
{
    PhaserCore phaser;
    phaser.prepare (sampleRate);
    Block b;
    for (auto _ : state)
    {
        b.refresh();
        phaser.process (b.left.data(), b.right.data(), blockSize, 0.3f, 0.8f, 0.6f, 0.5f);
        benchmark::DoNotOptimize (b.left.data());
    }
    report (state);
}

void wahCore (benchmark::State& state)
{
    WahCore wah;
    wah.reset();
    Block b;
    for (auto _ : state)
    {
        b.refresh();
        wah.process (b.left.data(), b.right.data(), blockSize, 0.6f, 1.5f, 0.5f, 500.0f, 0.7f, 1.0f, sampleRate);
        benchmark::DoNotOptimize (b.left.data());
    }
    report (state);
}

void reverbCore (benchmark::State& state)
{
    const bool early = state.range (0) != 0;
    ReverbCore reverb;
    reverb.prepare (sampleRate, early);
    Block b;
    for (auto _ : state)
    {
        b.refresh();
        reverb.process (b.left.data(), b.right.data(), blockSize, 0.7f, 0.4f, 0.4f, 0.2f, 1.0f, -1.0f, 0.1f, 0.9f,
                        early ? 0.4f : 0.0f, 0.5f);
        benchmark::DoNotOptimize (b.left.data());
    }
    report (state);
}

// Every stage on.
void sweetenerCore (benchmark::State& state)
{
    SweetenerCore core;
    core.prepare (sampleRate);
    SweetenerSettings s;
    s.softenOn = s.peakOn = s.tameOn = s.roundOn = true;
    s.softenAmount = 0.5f, s.peakRatio = 4.0f, s.tameDepthDb = 6.0f, s.roundDrive = 0.4f, s.roundMix = 0.5f;
    Block b;
    for (auto _ : state)
    {
        b.refresh();
        core.process (b.left.data(), b.right.data(), blockSize, s);
        benchmark::DoNotOptimize (b.left.data());
    }
    report (state);
}

// Both bands keyed by a stereo side chain.
void duckerKeyed (benchmark::State& state)
{
    DuckerCore core;
    core.active = true;
    core.low.depthDb = 9.0f;
    core.high.depthDb = 6.0f;
    core.prepare (sampleRate);
    Block b, key;
    for (auto _ : state)
    {
        b.refresh();
        float* channels[2] = { b.left.data(), b.right.data() };
        const float* keys[2] = { key.left.data(), key.right.data() };
        core.process ({ 2, blockSize, channels }, { 2, blockSize, keys });
        benchmark::DoNotOptimize (b.left.data());
    }
    report (state);
}

// Nimbrel with shimmer and gate.
void nimbrelEngine (benchmark::State& state)
{
    NimbrelEngine engine;
    engine.settings.shimmer = true;
    engine.settings.gate = true;
    engine.settings.type = 5;
    engine.prepare (sampleRate);
    Block b;
    for (auto _ : state)
    {
        b.refresh();
        engine.process (b.left.data(), b.right.data(), blockSize);
        benchmark::DoNotOptimize (b.left.data());
    }
    report (state);
}

// One voice's filter for a block, per type.
void synthFilter (benchmark::State& state)
{
    SynthFilter filter;
    filter.sampleRate = (float) sampleRate;
    filter.type = (int) state.range (0);
    filter.prepareComb (4096);
    filter.reset();
    Block b;
    float cutoff = 400.0f;
    for (auto _ : state)
    {
        cutoff = cutoff > 8000.0f ? 400.0f : cutoff * 1.05f;
        filter.setup (cutoff, 0.7f);
        for (auto& x : b.left)
            x = filter.process (x) * 0.5f + 0.1f;
        benchmark::DoNotOptimize (b.left.data());
    }
    report (state);
}

void waveBankBuild (benchmark::State& state)
{
    for (auto _ : state)
    {
        WaveBank bank;
        bank.build();
        benchmark::DoNotOptimize (bank.samples().data());
    }
}
} // namespace

BENCHMARK (delayCore)->Unit (benchmark::kMicrosecond);
BENCHMARK (chorusCore)->Unit (benchmark::kMicrosecond);
BENCHMARK (phaserCore)->Unit (benchmark::kMicrosecond);
BENCHMARK (wahCore)->Unit (benchmark::kMicrosecond);
BENCHMARK (reverbCore)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (sweetenerCore)->Unit (benchmark::kMicrosecond);
BENCHMARK (duckerKeyed)->Unit (benchmark::kMicrosecond);
BENCHMARK (nimbrelEngine)->Unit (benchmark::kMicrosecond);
BENCHMARK (synthFilter)->DenseRange (0, 16)->Unit (benchmark::kMicrosecond);
BENCHMARK (waveBankBuild)->Unit (benchmark::kMillisecond);
