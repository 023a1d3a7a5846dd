#include "engine/AudioEngine.h"
#include "engine/core/Levels.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The song's outputs and the studio's defaults: tidying the lists, the audition
// and headphones outputs, the tracks' outputs and buses, and publishing it all
// for the audio thread. Message thread.

namespace
{
constexpr int maxNameLength = 40;
constexpr int maxOutputChannel = 1023;

juce::String tidyName (const juce::String& name, const juce::String& whenEmpty)
{
    const auto tidied = name.trim().substring (0, maxNameLength);
    return tidied.isEmpty() ? whenEmpty : tidied;
}

int tidyRight (int channel) noexcept
{
    return channel < 0 ? -1 : std::min (channel, maxOutputChannel);
}

float tidyVolume (float volumeDb) noexcept
{
    return std::isfinite (volumeDb) ? juce::jlimit (Levels::silentDb, Levels::maxDb, volumeDb) : 0.0f;
}

bool idTaken (const std::vector<Output>& list, int id)
{
    return std::any_of (list.begin(), list.end(), [id] (const Output& output) { return output.id == id; });
}
} // namespace

//==============================================================================
std::vector<Input> AudioEngine::defaultInputs()
{
    return { Input { "Input L+R", 0, 1, {} }, Input { "Input L", 0, -1, {} }, Input { "Input R", 1, -1, {} } };
}

std::vector<Output> AudioEngine::defaultOutputs()
{
    return { Output { 0, "Main", 0, 1, false, 0.0f, false } };
}

int AudioEngine::clampChannel (int channel) noexcept
{
    return juce::jlimit (0, maxOutputChannel, channel);
}

std::vector<Output> AudioEngine::tidyOutputs (std::vector<Output> list, int& nextId, std::map<int, int>* idMap)
{
    std::vector<Output> result;
    result.reserve ((size_t) OutputRouting::maxSubs + 1);

    // Main: the last entry that claims id 0, else the default.
    Output main = defaultOutputs().front();
    for (const auto& entry : list)
        if (entry.id == 0)
            main = entry;

    main.name = tidyName (main.name, "Main");
    main.left = clampChannel (main.left);
    main.right = tidyRight (main.right);
    main.mainMix = false;
    main.volume = 0.0f;
    main.mute = false;
    result.push_back (std::move (main));

    // The next id starts above every id the list holds. Ids come from
    // outside; the sum stays in 64 bits and the id within int.
    int64_t next = nextId < 2 ? 1 : nextId;
    for (const auto& entry : list)
        next = std::max (next, (int64_t) entry.id + 1);
    next = std::min (next, (int64_t) std::numeric_limits<int>::max());

    // A fresh id is one no output of the result has. Only ids near the top of
    // the range can meet one; past the top the search starts again from 1,
    // where at most 33 outputs always leave a free id.
    const auto takeId = [&next, &result]
    {
        constexpr int64_t top = std::numeric_limits<int>::max();
        auto candidate = next;

        while (idTaken (result, (int) candidate))
            candidate = candidate < top ? candidate + 1 : 1;

        next = candidate < top ? candidate + 1 : candidate;
        return (int) candidate;
    };

    for (auto& entry : list)
    {
        if ((int) result.size() > OutputRouting::maxSubs)
            break;

        if (entry.id == 0)
            continue;  // Main's candidates; the last one became Main

        if (entry.id < 0)
        {
            const auto fresh = takeId();
            if (idMap != nullptr)
                idMap->emplace (entry.id, fresh);
            entry.id = fresh;
        }
        else if (idTaken (result, entry.id))
        {
            entry.id = takeId();
        }

        entry.name = tidyName (entry.name, "Sub " + juce::String ((int) result.size()));
        entry.left = clampChannel (entry.left);
        entry.right = tidyRight (entry.right);
        entry.volume = tidyVolume (entry.volume);
        result.push_back (std::move (entry));
    }

    nextId = (int) next;
    return result;
}

//==============================================================================
void AudioEngine::setStudioIO (std::vector<Input> studioIns, std::vector<Output> studioOuts, int auditionId)
{
    studioInputs = tidyInputs (std::move (studioIns));

    int next = 1;
    std::map<int, int> idMap;
    studioOutputs = tidyOutputs (std::move (studioOuts), next, &idMap);

    if (const auto mapped = idMap.find (auditionId); mapped != idMap.end())
        auditionId = mapped->second;

    studioAuditionOutput = idTaken (studioOutputs, auditionId) ? auditionId : 0;
}

void AudioEngine::useStudioIO()
{
    inputs = studioInputs;
    outputs = studioOutputs;
    auditionOutput = hasOutput (studioAuditionOutput) ? studioAuditionOutput : 0;

    int highest = 0;
    for (const auto& output : outputs)
        highest = std::max (highest, output.id);
    nextOutputId = highest < std::numeric_limits<int>::max() ? highest + 1 : highest;

    for (auto& track : tracks)
        if (track != nullptr)
        {
            updateInputRouting (*track);
            if (! hasOutput (track->output))
                track->output = 0;
        }

    publishOutputs();
}

void AudioEngine::setOutputs (std::vector<Output> list, std::optional<int> auditionId)
{
    std::map<int, int> idMap;
    outputs = tidyOutputs (std::move (list), nextOutputId, &idMap);

    if (auditionId.has_value())
    {
        const auto mapped = idMap.find (*auditionId);
        auditionOutput = mapped != idMap.end() ? mapped->second : *auditionId;
    }

    for (auto& track : tracks)
        if (track != nullptr && ! hasOutput (track->output))
            track->output = 0;

    if (! hasOutput (auditionOutput))
        auditionOutput = 0;

    if (! hasOutput (liveOutput))
        liveOutput = 0;

    publishOutputs();

    // Each output has its own alignment delay lines.
    planLatencies();
}

void AudioEngine::setOutputVolume (int outputId, float volumeDb)
{
    const auto index = subIndexOf (outputId);
    if (index < 0)
        return;

    const auto volume = tidyVolume (volumeDb);
    outputs[(size_t) index + 1].volume = volume;
    subOutputVolumes[(size_t) index].store (volume);
}

void AudioEngine::setOutputMute (int outputId, bool muted)
{
    const auto index = subIndexOf (outputId);
    if (index < 0)
        return;

    outputs[(size_t) index + 1].mute = muted;
    subOutputMutes[(size_t) index].store (muted);
}

void AudioEngine::setAuditionOutput (int outputId)
{
    auditionOutput = hasOutput (outputId) ? outputId : 0;
    publishOutputs();
}

void AudioEngine::setPhonesOutput (int outputId)
{
    liveOutput = outputId != 0 && hasOutput (outputId) ? outputId : 0;
    publishOutputs();
}

void AudioEngine::setMainVolume (float volumeDb)
{
    mainVolume.store (tidyVolume (volumeDb));
}

void AudioEngine::setRecordBits (int bits)
{
    recordBits = (bits == 16 || bits == 32) ? bits : 24;
}

//==============================================================================
void AudioEngine::setOutput (int trackId, int outputId)
{
    auto* track = findTrack (trackId);
    if (track == nullptr || ! hasOutput (outputId))
        return;

    track->output = outputId;
    setTrackOutputIndex (*track);
}

void AudioEngine::setBus (int trackId, int busId)
{
    auto* track = findTrack (trackId);
    if (track == nullptr || track->isFxOrBus())
        return;

    if (busId != 0)
    {
        const auto* bus = findTrack (busId);
        if (bus == nullptr || bus->kind != Track::busKind)
            return;
    }

    // The block render reads it while it holds the lock.
    const juce::SpinLock::ScopedLockType lock (trackLock);
    track->bus = busId;
}

int AudioEngine::busOf (int trackId) const
{
    const auto* track = findTrack (trackId);
    if (track == nullptr)
        return 0;

    const auto* bus = busTrackOf (*track);
    return bus != nullptr ? bus->id : 0;
}

//==============================================================================
int AudioEngine::subIndexOf (int outputId) const
{
    if (outputId == 0)
        return -1;

    const auto subs = std::min ((int) outputs.size() - 1, OutputRouting::maxSubs);
    for (int i = 0; i < subs; ++i)
        if (outputs[(size_t) i + 1].id == outputId)
            return i;

    return -1;
}

bool AudioEngine::hasOutput (int outputId) const
{
    return idTaken (outputs, outputId);
}

void AudioEngine::setTrackOutputIndex (Track& track)
{
    if (! hasOutput (track.output))
        track.output = 0;

    const auto index = subIndexOf (track.output);

    const juce::SpinLock::ScopedLockType lock (trackLock);
    track.outputIndex = index;
}

void AudioEngine::publishOutputs()
{
    // Everything is worked out before the lock; under it values are only copied.
    OutputRouting routing;

    if (! outputs.empty())
    {
        routing.mainLeft = outputs.front().left;
        routing.mainRight = outputs.front().right;
    }

    routing.subCount = std::clamp ((int) outputs.size() - 1, 0, OutputRouting::maxSubs);

    std::array<float, OutputRouting::maxSubs> volumes {};
    std::array<bool, OutputRouting::maxSubs> mutes {};

    for (int i = 0; i < routing.subCount; ++i)
    {
        const auto& output = outputs[(size_t) i + 1];
        routing.subs[(size_t) i] = { output.left, output.right, output.mainMix };
        volumes[(size_t) i] = output.volume;
        mutes[(size_t) i] = output.mute;
    }

    routing.auditionIndex = subIndexOf (auditionOutput);
    routing.phonesIndex = subIndexOf (liveOutput);

    std::vector<int> indices;
    indices.reserve (tracks.size());
    for (const auto& track : tracks)
        indices.push_back (track != nullptr ? subIndexOf (track->output) : -1);

    const juce::SpinLock::ScopedLockType lock (trackLock);

    outputRouting = routing;

    for (size_t i = 0; i < volumes.size(); ++i)
    {
        subOutputVolumes[i].store (volumes[i]);
        subOutputMutes[i].store (mutes[i]);
    }

    for (size_t i = 0; i < tracks.size() && i < indices.size(); ++i)
        if (tracks[i] != nullptr)
            tracks[i]->outputIndex = indices[i];
}

void AudioEngine::resolveTrackRouting (Track& track)
{
    setTrackOutputIndex (track);
    updateInputRouting (track);
    publishSourceTracks (track);
}
