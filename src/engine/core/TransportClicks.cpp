// The metronome's sound: a short sine burst per click, 1500 Hz for the first
// beat of a bar and 1000 Hz for the others. Clicks are delayed by the
// engine's latency compensation so they land with the song the listener
// hears; a delayed click waits in `pendingClicks` for a later block.

#include "engine/core/Transport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double clickSeconds = 0.06;
constexpr double attackSeconds = 0.0004;
constexpr double decaySeconds = 0.01;
constexpr double accentHz = 1500.0;
constexpr double beatHz = 1000.0;
constexpr float accentLevel = 0.5f;
constexpr float beatLevel = 0.32f;
} // namespace

void Transport::startClick (bool accent) noexcept
{
    if (! (sampleRate > 0.0))
        return;

    clickSamplesLeft = (int32_t) (sampleRate * clickSeconds);
    clickTime = 0.0;
    clickPhase = 0.0;
    clickPhaseStep = juce::MathConstants<double>::twoPi * (accent ? accentHz : beatHz) / sampleRate;
    clickAmplitude = (accent ? accentLevel : beatLevel) * blockMetronomeVolume;
}

void Transport::renderClicks (float* left, float* right, int32_t numSamples)
{
    const int32_t n = std::max (0, numSamples);
    const int32_t delay = clickDelayOff ? 0 : std::max (0, clickDelay);

    // Queue the block's clicks in offset order; a click goes after those
    // at the same offset, so clicks keep the order they were made in.
    for (int32_t i = 0; i < clickCount; ++i)
    {
        if (pendingClickCount >= maxClicks)
            break;

        const Click click { (int32_t) std::min<int64_t> ((int64_t) clicks[(size_t) i].offset + delay,
                                                         std::numeric_limits<int32_t>::max()),
                            clicks[(size_t) i].accent };

        int32_t at = pendingClickCount;

        while (at > 0 && pendingClicks[(size_t) at - 1].offset > click.offset)
        {
            pendingClicks[(size_t) at] = pendingClicks[(size_t) at - 1];
            --at;
        }

        pendingClicks[(size_t) at] = click;
        ++pendingClickCount;
    }

    clickCount = 0;

    if (pendingClickCount == 0 && clickSamplesLeft <= 0)
        return;

    if (right == left)
        right = nullptr;

    int32_t next = 0;
    const double secondsPerSample = sampleRate > 0.0 ? 1.0 / sampleRate : 0.0;

    for (int32_t k = 0; k < n; ++k)
    {
        while (next < pendingClickCount && pendingClicks[(size_t) next].offset <= k)
            startClick (pendingClicks[(size_t) next++].accent);

        if (clickSamplesLeft <= 0)
        {
            // Silent: jump to the next click in this block, if any.
            if (next >= pendingClickCount || pendingClicks[(size_t) next].offset >= n)
                break;

            k = pendingClicks[(size_t) next].offset - 1;
            continue;
        }

        const double t = clickTime;
        const auto value = (float) ((1.0 - std::exp (-t / attackSeconds)) * std::exp (-t / decaySeconds)
                                    * clickAmplitude * std::sin (clickPhase));

        if (left != nullptr)
            left[k] += value;

        if (right != nullptr)
            right[k] += value;

        --clickSamplesLeft;
        clickPhase += clickPhaseStep;
        clickTime += secondsPerSample;
    }

    // Clicks due in later blocks move up by this block; the rest sounded.
    int32_t kept = 0;

    for (int32_t i = 0; i < pendingClickCount; ++i)
    {
        if (pendingClicks[(size_t) i].offset >= n)
        {
            pendingClicks[(size_t) kept] = pendingClicks[(size_t) i];
            pendingClicks[(size_t) kept].offset -= n;
            ++kept;
        }
    }

    pendingClickCount = kept;
}
