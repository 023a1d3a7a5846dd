#include "engine/mainout/RenderTaps.h"

#include "engine/tracks/Track.h"

#include <algorithm>

void StemTap::prepare (std::vector<int> ids, int numSamples)
{
    trackIds = std::move (ids);
    appliedGains.assign (trackIds.size(), 1.0f);
    buffer.setSize (std::max (2, 2 * (int) trackIds.size()), std::max (0, numSamples));
    buffer.clear();
}

void StemTap::startBlock (int numSamples) noexcept
{
    const int count = std::min (numSamples, buffer.getNumSamples());
    if (count > 0)
        buffer.clear (0, count);
}

void StemTap::capture (Track& track, int numSamples) noexcept
{
    const int count = std::min ({ numSamples, buffer.getNumSamples(), track.buffer.getNumSamples() });
    if (count <= 0)
        return;

    for (int stem = 0; stem < stemCount(); ++stem)
        if (trackIds[(size_t) stem] == track.id && 2 * stem + 1 < buffer.getNumChannels())
            track.mixSend (buffer.getWritePointer (2 * stem), buffer.getWritePointer (2 * stem + 1), count, 1.0f,
                           appliedGains[(size_t) stem], Track::SendSource::output);
}

void StemTap::captureStrip (int trackId, const float* left, const float* right, int numSamples) noexcept
{
    const int count = std::min (numSamples, buffer.getNumSamples());
    if (count <= 0 || left == nullptr || right == nullptr)
        return;

    for (int stem = 0; stem < stemCount(); ++stem)
        if (trackIds[(size_t) stem] == trackId && 2 * stem + 1 < buffer.getNumChannels())
        {
            juce::FloatVectorOperations::add (buffer.getWritePointer (2 * stem), left, count);
            juce::FloatVectorOperations::add (buffer.getWritePointer (2 * stem + 1), right, count);
        }
}

void TrackTap::prepare (int id, bool dryTrack, std::vector<int> playing, int numSamples)
{
    trackId = id;
    dry = dryTrack;
    playingIds = std::move (playing);
    std::sort (playingIds.begin(), playingIds.end());
    buffer.setSize (2, std::max (0, numSamples));
    buffer.clear();
}

bool TrackTap::plays (int id) const noexcept
{
    return std::binary_search (playingIds.begin(), playingIds.end(), id);
}

void TrackTap::capture (const Track& track, int numSamples) noexcept
{
    const int count = std::min ({ numSamples, buffer.getNumSamples(), track.numSamples,
                                  track.buffer.getNumSamples() });
    if (count <= 0 || buffer.getNumChannels() < 2 || track.buffer.getNumChannels() < 1)
        return;

    const int rightSource = track.buffer.getNumChannels() > 1 ? 1 : 0;
    buffer.copyFrom (0, 0, track.buffer, 0, 0, count);
    buffer.copyFrom (1, 0, track.buffer, rightSource, 0, count);
}

void captureUnmastered (juce::AudioBuffer<float>& tap, const juce::AudioBuffer<float>& main, int numSamples) noexcept
{
    if (numSamples <= 0 || tap.getNumChannels() < 2 || tap.getNumSamples() < numSamples || main.getNumChannels() < 2)
        return;

    if (main.hasBeenCleared())
    {
        if (! tap.hasBeenCleared())
            tap.clear (0, numSamples);
        return;
    }

    tap.copyFrom (0, 0, main, 0, 0, numSamples);
    tap.copyFrom (1, 0, main, 1, 0, numSamples);
}
