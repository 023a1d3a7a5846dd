#include "engine/choir/ChoirVoice.h"

#include <algorithm>
#include <cmath>

namespace
{
// The generator of POSIX drand48: a 48-bit linear congruence.
constexpr uint64_t multiplier = 25214903917ull;  // 0x5DEECE66D
constexpr uint64_t increment = 11;
constexpr uint64_t mask48 = (uint64_t (1) << 48) - 1;

constexpr float twoPi = 6.28318530717958647692f;
} // namespace

ChoirVoice::ChoirVoice (int voiceIndex)
    : index (voiceIndex),
      generator ((uint64_t) ((int64_t) voiceIndex * 7919 + 17) & mask48),
      stretcher ((int32_t) (voiceIndex + 1000))
{
    detune = (2.0f * random() - 1.0f) * 0.4f;
    baseDelay = random() * 22.0f + 4.0f;
    vibratoRate = random() * 1.4f + 4.6f;
    vibratoPhase = random() * twoPi;
    pitchTarget = 2.0f * random() - 1.0f;
    timingTarget = 2.0f * random() - 1.0f;
}

ChoirVoice::~ChoirVoice() = default;

float ChoirVoice::random() noexcept
{
    generator = (generator * multiplier + increment) & mask48;

    // Bits 16..47, as a fraction of 2^32, kept below 1 after rounding to float.
    const auto fraction = (double) (generator >> 16) / 4294967296.0;
    return std::min ((float) fraction, 0.9999999f);
}

int ChoirVoice::delayRingLength (double sampleRate) noexcept
{
    const auto needed = (int64_t) ringHeadroom + (int64_t) (0.1 * std::max (0.0, sampleRate));
    int64_t length = 1;

    while (length <= needed && length < (int64_t (1) << 30))
        length <<= 1;

    return (int) length;
}

void ChoirVoice::prepare (double sampleRate, int latency)
{
    output.assign ((size_t) outputSamples, 0.0f);
    delayLine.assign ((size_t) delayRingLength (sampleRate), 0.0f);
    writeIndex = 0;
    currentDelay = -1.0f;

    stretcher.configure (1, blockSamplesFor (sampleRate), intervalSamplesFor (sampleRate), true);

    // One pass over silence, so that the first real chunk finds every part of
    // the engine touched; then back to rest.
    std::vector<float> silence ((size_t) std::max (std::max (0, latency), outputSamples), 0.0f);
    const float* inputs[] = { silence.data() };
    float* outputs[] = { output.data() };

    stretcher.seek (inputs, std::max (0, latency));
    stretcher.process (inputs, outputSamples, outputs, outputSamples);
    stretcher.reset();
    std::fill (output.begin(), output.end(), 0.0f);

    fresh = true;
    prepared = true;
}
