#include "dsp/BoardMaster.h"
#include "dsp/BoardMastering.h"
#include "dsp/BoardStrip.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int stripCount = 64;

std::vector<float> tone (double frequency, float amplitude)
{
    std::vector<float> x (blockSize);
    for (int i = 0; i < blockSize; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (6.283185307179586 * frequency * i / sampleRate);
    return x;
}

// Everything a strip can run switched on: drive, high-pass, EQ, compressor,
// both bells keyed by the strip before, sends.
void setBusyStrip (BoardStrip& strip)
{
    const auto set = [&] (const char* row, float value) { strip.settings.set (AnalogBoard::stripIndex (row), value); };
    set ("drive", 40.0f);
    set ("hpf", 80.0f);
    set ("lf", 3.0f);
    set ("lmf", -2.0f);
    set ("hmf", 2.0f);
    set ("hf", 1.5f);
    set ("compOn", 1.0f);
    set ("threshold", -24.0f);
    set ("deqOn", 1.0f);
    set ("deq2On", 1.0f);
    set ("sendPlate", -12.0f);
    set ("sendEcho", -18.0f);
    set ("pan", 0.3f);
}

// One 512-sample block of 64 strips, both phases, into the master's buses.
// "realtime_x" is seconds of audio per second of time.
void boardStrips (benchmark::State& state)
{
    std::vector<std::unique_ptr<BoardStrip>> strips;
    for (int s = 0; s < stripCount; ++s)
    {
        strips.push_back (std::make_unique<BoardStrip>());
        strips.back()->prepare (sampleRate, blockSize);
        setBusyStrip (*strips.back());
    }
    BoardMaster master;
    master.prepare (sampleRate, blockSize);
    const auto left = tone (220.0, 0.3f), right = tone (330.0, 0.3f);

    uint64_t serial = 0;
    for (auto _ : state)
    {
        ++serial;
        master.clearBuses (blockSize);
        for (auto& strip : strips)
            strip->process (left.data(), right.data(), blockSize, serial, false);
        for (size_t s = 0; s < strips.size(); ++s)
        {
            const auto& key = *strips[s == 0 ? 0 : s - 1];
            strips[s]->mixInto (master, key.keyLeft(), key.keyRight(), true, false);
        }
        benchmark::DoNotOptimize (master.busLeft (BoardMaster::mixBus));
    }

    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                       benchmark::Counter::kIsRate);
}

// One 512-sample block of the master section with the plate, echo, bus
// compressor and tape all running.
void boardMaster (benchmark::State& state)
{
    BoardMaster master;
    master.prepare (sampleRate, blockSize);
    const auto set = [&] (const char* row, float value) { master.settings.set (AnalogBoard::masterIndex (row), value); };
    set ("busOn", 1.0f);
    set ("tapeOn", 1.0f);
    set ("tapeHiss", 1.0f);
    master.clear();

    const auto left = tone (220.0, 0.3f), right = tone (330.0, 0.3f);
    std::vector<float> mainLeft (blockSize), mainRight (blockSize);

    for (auto _ : state)
    {
        master.clearBuses (blockSize);
        for (int bus = 0; bus < BoardMaster::busCount; ++bus)
        {
            std::copy (left.begin(), left.end(), master.busLeft (bus));
            std::copy (right.begin(), right.end(), master.busRight (bus));
        }
        std::fill (mainLeft.begin(), mainLeft.end(), 0.0f);
        std::fill (mainRight.begin(), mainRight.end(), 0.0f);
        master.process (mainLeft.data(), mainRight.data(), blockSize, 120.0, false);
        benchmark::DoNotOptimize (mainLeft.data());
    }

    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                       benchmark::Counter::kIsRate);
}

// One 512-sample block of the mastering section with the chain in, the
// bands compressing and the tape on, metering as the transport plays.
void boardMastering (benchmark::State& state)
{
    BoardMastering mastering;
    mastering.prepare (sampleRate, blockSize);
    const auto set = [&] (const char* row, float value) {
        mastering.settings.set (AnalogBoard::masteringIndex (row), value);
    };
    set ("on", 1.0f);
    set ("mbOn", 1.0f);
    set ("tapeOn", 1.0f);
    set ("eqMid", 2.0f);
    set ("limitGain", 6.0f);

    const auto left = tone (220.0, 0.3f), right = tone (330.0, 0.3f);
    std::vector<float> mainLeft (blockSize), mainRight (blockSize);
    bool first = true;

    for (auto _ : state)
    {
        std::copy (left.begin(), left.end(), mainLeft.begin());
        std::copy (right.begin(), right.end(), mainRight.begin());
        mastering.process (mainLeft.data(), mainRight.data(), blockSize, false, true, first);
        first = false;
        benchmark::DoNotOptimize (mainLeft.data());
    }

    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                       benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (boardStrips)->Unit (benchmark::kMicrosecond);
BENCHMARK (boardMaster)->Unit (benchmark::kMicrosecond);
BENCHMARK (boardMastering)->Unit (benchmark::kMicrosecond);
