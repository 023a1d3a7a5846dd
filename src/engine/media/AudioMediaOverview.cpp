#include "engine/media/AudioMedia.h"

#include <cmath>

namespace
{
// value × 127, rounded to the nearest integer (ties to even, the default
// rounding mode) and limited to -127..127.
int8_t toPeakByte (float value) noexcept
{
    const double scaled = std::nearbyint ((double) value * 127.0);
    return (int8_t) juce::jlimit (-127.0, 127.0, scaled);
}
} // namespace

void appendPeakPairs (const juce::AudioBuffer<float>& buffer, int startFrame, int frames,
                      int framesPerPair, std::vector<int8_t>& out)
{
    const int channels = buffer.getNumChannels();
    const int end = juce::jmin (startFrame + juce::jmax (0, frames), buffer.getNumSamples());

    if (framesPerPair < 1 || channels < 1)
        return;

    for (int runStart = juce::jmax (0, startFrame); runStart < end; runStart += framesPerPair)
    {
        const int runEnd = juce::jmin (end, runStart + framesPerPair);

        // Both start at 0, so a run entirely above zero still has 0 as its
        // minimum and the page draws it from the centre line.
        float highest = 0.0f;
        float lowest = 0.0f;

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* samples = buffer.getReadPointer (ch);
            for (int i = runStart; i < runEnd; ++i)
            {
                const float s = samples[i];
                if (s > highest)
                    highest = s;
                if (s < lowest)
                    lowest = s;
            }
        }

        out.push_back (toPeakByte (highest));
        out.push_back (toPeakByte (lowest));
    }
}

std::vector<int8_t> makeOverview (const juce::AudioBuffer<float>& buffer)
{
    constexpr int framesPerPair = 64;
    const int frames = buffer.getNumSamples();

    std::vector<int8_t> overview;
    overview.reserve ((size_t) ((frames + framesPerPair - 1) / framesPerPair) * 2);
    appendPeakPairs (buffer, 0, frames, framesPerPair, overview);
    return overview;
}
