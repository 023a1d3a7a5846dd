#include "engine/routing/IoRouting.h"

#include <algorithm>
#include <limits>
#include <optional>

// The song's inputs and what audio tracks hear: device inputs turned into the
// channel codes the audio thread reads, and other tracks' outputs. Message
// thread.

namespace
{
constexpr int maxNameLength = 40;
constexpr int maxInputChannel = 255;
constexpr int maxAlso = 7;

// A routing id's number: digits only, at least one. Too many digits for an
// int read as the largest int, which names nothing.
std::optional<int> routingNumber (const juce::String& text)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return std::nullopt;

    const auto digits = text.trimCharactersAtStart ("0");
    if (digits.length() > 9)
        return std::numeric_limits<int>::max();

    return digits.getIntValue();
}

int codeOf (int channel, int side) noexcept
{
    return (channel + 1) * 4 + side;
}

const Track* find (const IoRouting::Tracks& tracks, int id)
{
    for (const auto& track : tracks)
        if (track != nullptr && track->id == id)
            return track.get();

    return nullptr;
}
} // namespace

//==============================================================================
std::vector<Input> IoRouting::tidyInputs (std::vector<Input> list)
{
    for (auto& input : list)
    {
        input.name = input.name.trim().substring (0, maxNameLength);
        if (input.name.isEmpty())
            input.name = "Input";

        input.left = juce::jlimit (0, maxInputChannel, input.left);
        input.right = input.right < 0 ? -1 : std::min (input.right, maxInputChannel);

        if (input.right >= 0)
        {
            input.also.clear();
            continue;
        }

        std::vector<int> also;
        for (const auto channel : input.also)
        {
            const auto clamped = juce::jlimit (0, maxInputChannel, channel);
            if (clamped == input.left || std::find (also.begin(), also.end(), clamped) != also.end())
                continue;

            also.push_back (clamped);
            if ((int) also.size() == maxAlso)
                break;
        }

        std::sort (also.begin(), also.end());
        input.also = std::move (also);
    }

    return list;
}

void IoRouting::setInputs (std::vector<Input> list, const Tracks& tracks)
{
    songInputs = tidyInputs (std::move (list));

    for (const auto& track : tracks)
        if (track != nullptr)
            updateInputRouting (*track);
}

//==============================================================================
void IoRouting::updateInputRouting (Track& track) const
{
    if (! track.isAudioTrack())
        return;

    std::array<int, Track::maxInputs> codes {};
    int count = 0;
    int first = -1;

    const auto add = [&codes, &count] (int channel, int side)
    {
        if (channel >= 0 && count < Track::maxInputs)
            codes[(size_t) count++] = codeOf (channel, side);
    };

    const auto hear = [&] (int index)
    {
        if (index < 0 || index >= (int) songInputs.size())
            return;

        const auto& input = songInputs[(size_t) index];
        if (first < 0)
            first = input.left;

        if (input.right >= 0)
        {
            add (input.left, 1);
            add (input.right, 2);
        }
        else if (! input.also.empty())
        {
            // A multichannel input's channels alternate left, right, left...
            add (input.left, 1);
            for (size_t i = 0; i < input.also.size(); ++i)
                add (input.also[i], i % 2 == 0 ? 2 : 1);
        }
        else
        {
            add (input.left, 0);
        }
    };

    hear (track.input);
    for (const auto index : track.inputChannels)
        hear (index);

    // Separate atomic words: a block may see a mix of old and new codes once.
    for (size_t i = 0; i < codes.size(); ++i)
        track.inputCodes[i].store (codes[i]);

    track.firstInputChannel.store (first);
}

//==============================================================================
juce::StringArray IoRouting::trackInputIds (const Track& track)
{
    juce::StringArray ids;
    if (! track.isAudioTrack())
        return ids;

    if (track.input >= 0)
        ids.add ("input:" + juce::String (track.input));

    for (const auto index : track.inputChannels)
        ids.add ("input:" + juce::String (index));

    for (const auto source : track.sourceTracks)
        ids.add ("track:" + juce::String (source));

    return ids;
}

void IoRouting::setTrackInput (Track& track, const juce::StringArray& ids, const Tracks& tracks)
{
    if (! track.isAudioTrack())
        return;

    std::vector<int> devices;
    std::vector<int> sources;

    for (const auto& id : ids)
    {
        if (id.startsWith ("input:"))
        {
            if (const auto n = routingNumber (id.substring (6)))
                if (std::find (devices.begin(), devices.end(), *n) == devices.end())
                    devices.push_back (*n);
        }
        else if (id.startsWith ("track:"))
        {
            if (const auto source = routingNumber (id.substring (6)))
                if (std::find (sources.begin(), sources.end(), *source) == sources.end()
                    && canTakeInputFrom (&track, find (tracks, *source), tracks))
                    sources.push_back (*source);
        }
    }

    track.input = devices.empty() ? -1 : devices.front();
    track.inputChannels.assign (devices.size() > 1 ? devices.begin() + 1 : devices.end(), devices.end());
    updateInputRouting (track);

    track.sourceTracks = std::move (sources);
    publishSourceTracks (track);
}

void IoRouting::setInputChannel (Track& track, int inputIndex)
{
    track.input = inputIndex < 0 ? -1 : inputIndex;
    track.inputChannels.clear();
    updateInputRouting (track);
}

bool IoRouting::canTakeInputFrom (const Track* track, const Track* source, const Tracks& tracks)
{
    if (track == nullptr || source == nullptr || track == source || ! track->isAudioTrack()
        || ! (source->isAudioTrack() || source->isInstrumentTrack()))
        return false;

    // A loop: the track is among what the source hears, directly or through others.
    std::vector<int> visited { source->id };
    std::vector<int> pending { source->id };

    while (! pending.empty())
    {
        const auto* current = find (tracks, pending.back());
        pending.pop_back();

        if (current == nullptr)
            continue;

        for (const auto heard : current->sourceTracks)
        {
            if (heard == track->id)
                return false;

            if (std::find (visited.begin(), visited.end(), heard) == visited.end())
            {
                visited.push_back (heard);
                pending.push_back (heard);
            }
        }
    }

    return true;
}

void IoRouting::publishSourceTracks (Track& track)
{
    // Made before the lock: the audio thread must never meet a half-made line.
    std::unique_ptr<LatencyDelay> delay;
    if (! track.sourceTracks.empty() && track.sourceDelay == nullptr)
    {
        delay = std::make_unique<LatencyDelay>();
        delay->prepare();
    }

    track.sourceTrackIds.publish (lock, track.sourceTracks, [&]
    {
        if (delay != nullptr)
            track.sourceDelay = std::move (delay);
    });
}
