#include "engine/routing/IoRouting.h"
#include "dsp/levels/FaderLaw.h"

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

bool idTaken (const std::vector<Output>& list, int id)
{
    return std::any_of (list.begin(), list.end(), [id] (const Output& output) { return output.id == id; });
}
} // namespace

//==============================================================================
std::vector<Input> IoRouting::defaultInputs()
{
    return { Input { "Input L+R", 0, 1, {} }, Input { "Input L", 0, -1, {} }, Input { "Input R", 1, -1, {} } };
}

std::vector<Output> IoRouting::defaultOutputs()
{
    return { Output { 0, "Main", 0, 1, false, 0.0f, false } };
}

float IoRouting::tidyVolume (float volumeDb) noexcept
{
    return std::isfinite (volumeDb) ? juce::jlimit (Levels::silentDb, Levels::maxDb, volumeDb) : 0.0f;
}

int IoRouting::clampChannel (int channel) noexcept
{
    return juce::jlimit (0, maxOutputChannel, channel);
}

std::vector<Output> IoRouting::tidyOutputs (std::vector<Output> list, int& nextId, std::map<int, int>* idMap)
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
IoRouting::IoRouting (juce::SpinLock& trackLock) : lock (trackLock) {}

//==============================================================================
void IoRouting::setStudioIO (std::vector<Input> inputList, std::vector<Output> outputList, int auditionId)
{
    studioIns = tidyInputs (std::move (inputList));

    int next = 1;
    std::map<int, int> idMap;
    studioOuts = tidyOutputs (std::move (outputList), next, &idMap);

    if (const auto mapped = idMap.find (auditionId); mapped != idMap.end())
        auditionId = mapped->second;

    studioAudition = idTaken (studioOuts, auditionId) ? auditionId : 0;
}

void IoRouting::useStudioIO (const Tracks& tracks)
{
    songInputs = studioIns;
    songOutputs = studioOuts;
    audition = hasOutput (studioAudition) ? studioAudition : 0;

    int highest = 0;
    for (const auto& output : songOutputs)
        highest = std::max (highest, output.id);
    nextFreeId = highest < std::numeric_limits<int>::max() ? highest + 1 : highest;

    for (const auto& track : tracks)
        if (track != nullptr)
        {
            updateInputRouting (*track);
            if (! hasOutput (track->output))
                track->output = 0;
        }

    publishOutputs (tracks);
}

void IoRouting::setOutputs (std::vector<Output> list, std::optional<int> auditionId, const Tracks& tracks)
{
    std::map<int, int> idMap;
    songOutputs = tidyOutputs (std::move (list), nextFreeId, &idMap);

    if (auditionId.has_value())
    {
        const auto mapped = idMap.find (*auditionId);
        audition = mapped != idMap.end() ? mapped->second : *auditionId;
    }

    for (const auto& track : tracks)
        if (track != nullptr && ! hasOutput (track->output))
            track->output = 0;

    if (! hasOutput (audition))
        audition = 0;

    if (! hasOutput (phones))
        phones = 0;

    publishOutputs (tracks);
}

void IoRouting::setOutputVolume (int outputId, float volumeDb)
{
    const auto index = subIndexOf (outputId);
    if (index < 0)
        return;

    const auto volume = tidyVolume (volumeDb);
    songOutputs[(size_t) index + 1].volume = volume;
    subVolumes[(size_t) index].store (volume);
}

void IoRouting::setOutputMute (int outputId, bool muted)
{
    const auto index = subIndexOf (outputId);
    if (index < 0)
        return;

    songOutputs[(size_t) index + 1].mute = muted;
    subMutes[(size_t) index].store (muted);
}

void IoRouting::setAuditionOutput (int outputId, const Tracks& tracks)
{
    audition = hasOutput (outputId) ? outputId : 0;
    publishOutputs (tracks);
}

void IoRouting::setPhonesOutput (int outputId, const Tracks& tracks)
{
    phones = outputId != 0 && hasOutput (outputId) ? outputId : 0;
    publishOutputs (tracks);
}

void IoRouting::setRecordBits (int bitDepth)
{
    bits = (bitDepth == 16 || bitDepth == 32) ? bitDepth : 24;
}

//==============================================================================
void IoRouting::setOutput (Track& track, int outputId)
{
    if (! hasOutput (outputId))
        return;

    track.output = outputId;
    setTrackOutputIndex (track);
}

void IoRouting::setBus (Track& track, int busId, const Tracks& tracks)
{
    if (track.isFxOrBus())
        return;

    if (busId != 0)
    {
        const auto bus = std::find_if (tracks.begin(), tracks.end(),
                                       [busId] (const auto& t) { return t != nullptr && t->id == busId; });
        if (bus == tracks.end() || (*bus)->kind != Track::busKind)
            return;
    }

    // The block render reads it while it holds the lock.
    const juce::SpinLock::ScopedLockType hold (lock);
    track.bus = busId;
}

//==============================================================================
int IoRouting::subIndexOf (int outputId) const
{
    if (outputId == 0)
        return -1;

    const auto subCount = std::min ((int) songOutputs.size() - 1, OutputRouting::maxSubs);
    for (int i = 0; i < subCount; ++i)
        if (songOutputs[(size_t) i + 1].id == outputId)
            return i;

    return -1;
}

bool IoRouting::hasOutput (int outputId) const
{
    return idTaken (songOutputs, outputId);
}

void IoRouting::setTrackOutputIndex (Track& track)
{
    if (! hasOutput (track.output))
        track.output = 0;

    const auto index = subIndexOf (track.output);

    const juce::SpinLock::ScopedLockType hold (lock);
    track.outputIndex = index;
}

void IoRouting::publishOutputs (const Tracks& tracks)
{
    // Everything is worked out before the lock; under it values are only copied.
    OutputRouting next;

    if (! songOutputs.empty())
    {
        next.mainLeft = songOutputs.front().left;
        next.mainRight = songOutputs.front().right;
    }

    next.subCount = std::clamp ((int) songOutputs.size() - 1, 0, OutputRouting::maxSubs);

    std::array<float, OutputRouting::maxSubs> volumes {};
    std::array<bool, OutputRouting::maxSubs> mutes {};

    for (int i = 0; i < next.subCount; ++i)
    {
        const auto& output = songOutputs[(size_t) i + 1];
        next.subs[(size_t) i] = { output.left, output.right, output.mainMix };
        volumes[(size_t) i] = output.volume;
        mutes[(size_t) i] = output.mute;
    }

    next.auditionIndex = subIndexOf (audition);
    next.phonesIndex = subIndexOf (phones);

    std::vector<int> indices;
    indices.reserve (tracks.size());
    for (const auto& track : tracks)
        indices.push_back (track != nullptr ? subIndexOf (track->output) : -1);

    routing.publish (lock, next, [&]
    {
        for (size_t i = 0; i < volumes.size(); ++i)
        {
            subVolumes[i].store (volumes[i]);
            subMutes[i].store (mutes[i]);
        }

        for (size_t i = 0; i < tracks.size() && i < indices.size(); ++i)
            if (tracks[i] != nullptr)
                tracks[i]->outputIndex = indices[i];
    });
}

void IoRouting::resolveTrackRouting (Track& track)
{
    setTrackOutputIndex (track);
    updateInputRouting (track);
    publishSourceTracks (track);
}
