#include "dsp/Stft.h"

#include <algorithm>
#include <cmath>

void Stft::writeInput (int channel, int count, const float* samples) noexcept
{
    if (count <= 0 || historyLength <= 0)
        return;

    // Only the newest inputLength samples can stay in the ring.
    const auto skip = std::max (0, count - historyLength);
    auto* ring = input.rings.data() + (size_t) channel * (size_t) historyLength;
    auto position = (input.writePosition + skip) % historyLength;

    for (int i = skip; i < count; ++i)
    {
        // Audio from outside may hold NaN or infinity; it enters as silence
        // so that it cannot poison the spectra that later frames build on.
        const auto sample = samples[i];
        ring[position] = std::isfinite (sample) ? sample : 0.0f;
        if (++position == historyLength)
            position = 0;
    }
}

void Stft::moveInput (int count) noexcept
{
    if (count > 0 && historyLength > 0)
        input.writePosition = (int) (((long long) input.writePosition + count) % historyLength);
}

void Stft::analyse (int channel, int samplesInPast) noexcept
{
    const auto L = (long long) historyLength;
    auto start = ((long long) input.writePosition - block - samplesInPast) % L;
    if (start < 0)
        start += L;

    const auto* ring = input.rings.data() + (size_t) channel * (size_t) historyLength;
    const auto* window = analysisWindowValues.data();
    auto* time = timeBuffer.data();
    const auto a = analysisMax;
    auto position = (int) start;

    std::fill (time + (block - a), time + (size - a), 0.0f);

    // The frame's origin is the window's maximum: what lies before it wraps
    // to the end of the frame with its sign flipped (the half-bin transform
    // is antiperiodic, so this is a plain time shift).
    for (int k = 0; k < block; ++k)
    {
        const auto value = window[k] * ring[position];
        if (k >= a)
            time[k - a] = value;
        else
            time[size - a + k] = -value;

        if (++position == historyLength)
            position = 0;
    }

    transform.forward (time, spectrum (channel));
}

void Stft::addFrameProducts (int start) noexcept
{
    const auto shift = synthesisMax - analysisMax;
    auto* products = output.products.data();
    const auto scale = (float) size;

    for (int i = 0; i < block; ++i)
    {
        const auto a = i - shift;
        if (a >= 0 && a < block)
            products[(start + i) % block] += analysisWindowValues[(size_t) a] * synthesisWindowValues[(size_t) i] * scale;
    }
}

void Stft::synthesise (int channel) noexcept
{
    if (channel == 0)
        addFrameProducts (output.readPosition);

    auto* time = timeBuffer.data();
    transform.inverse (spectrum (channel), time);

    const auto* window = synthesisWindowValues.data();
    auto* ring = output.rings.data() + (size_t) channel * (size_t) block;
    const auto s = synthesisMax;
    auto position = output.readPosition;

    for (int k = 0; k < block; ++k)
    {
        ring[position] += k >= s ? window[k] * time[k - s] : -(window[k] * time[size - s + k]);
        if (++position == block)
            position = 0;
    }
}

float Stft::readOutput (int channel) const noexcept
{
    const auto position = (size_t) output.readPosition;
    return output.rings[(size_t) channel * (size_t) block + position] / output.products[position];
}

void Stft::addOutput (int channel, int count, const float* samples) noexcept
{
    auto* ring = output.rings.data() + (size_t) channel * (size_t) block;
    const auto* products = output.products.data();
    auto position = output.readPosition;

    for (int i = 0; i < std::min (count, block); ++i)
    {
        ring[position] += samples[i] * products[position];
        if (++position == block)
            position = 0;
    }
}

void Stft::moveOutput (int count) noexcept
{
    if (count <= 0 || block <= 0)
        return;

    auto position = output.readPosition;
    for (int i = 0; i < std::min (count, block); ++i)
    {
        for (int c = 0; c < synthesisChannels; ++c)
            output.rings[(size_t) c * (size_t) block + (size_t) position] = 0.0f;
        output.products[(size_t) position] = 1.0e-30f;

        if (++position == block)
            position = 0;
    }

    output.readPosition = (int) (((long long) output.readPosition + count) % block);
}
