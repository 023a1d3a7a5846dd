#include "engine/freeze/RenderSources.h"

#include <algorithm>
#include <climits>

namespace
{
// "track:" followed by a track id: the track hears that track's MIDI. 0 for anything else.
int trackIdOfMidiInput (const juce::String& input)
{
    static const juce::String prefix ("track:");

    if (! input.startsWith (prefix))
        return 0;

    const auto digits = input.substring (prefix.length());

    if (digits.isEmpty() || digits.length() > 10 || ! digits.containsOnly ("0123456789"))
        return 0;

    const auto id = digits.getLargeIntValue();
    return id <= INT_MAX ? (int) id : 0;
}

bool contains (const std::vector<int>& ids, int id)
{
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}

// A send that carries sound: on and louder than silence.
bool isActive (const Send& send)
{
    return send.on && send.level > Send::silentDb;
}

bool hasLaneWithPoints (const Track& track, AutomationLane::Kind kind)
{
    return std::any_of (track.automation.begin(), track.automation.end(),
                        [kind] (const AutomationLane& lane) { return lane.kind == kind && ! lane.points.empty(); });
}

const Track* find (const RenderSources::Tracks& tracks, int id)
{
    for (const auto& track : tracks)
        if (track != nullptr && track->id == id)
            return track.get();

    return nullptr;
}
} // namespace

std::vector<int> RenderSources::of (const Tracks& tracks, int trackId)
{
    std::vector<int> sources { trackId };

    const auto add = [&sources] (int id)
    {
        if (id > 0 && ! contains (sources, id))
            sources.push_back (id);
    };

    // The list grows while it is walked; each id is visited once, so tracks
    // that feed each other end the walk too.
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const auto* track = find (tracks, sources[i]);

        if (track == nullptr)
            continue;

        for (const auto& input : track->midiInputs)
            add (trackIdOfMidiInput (input));

        // An audio track that hears other tracks' output has their sound in its own.
        for (const int source : track->sourceTracks)
            add (source);

        for (const auto& other : tracks)
        {
            if (other == nullptr || other.get() == track)
                continue;

            if (track->kind == Track::busKind && other->bus == track->id)
                add (other->id);

            for (const auto& send : other->sends)
                if (send.target == track->id && (send.sidechain || track->kind == Track::fxKind))
                {
                    add (other->id);
                    break;
                }
        }
    }

    return sources;
}

std::vector<SidechainSnapshot> RenderSources::sidechainSnapshot (const Tracks& tracks, int trackId, bool onBoard)
{
    std::vector<SidechainSnapshot> snapshot;

    // On the board the sends don't play: nothing fed the render through one.
    if (onBoard)
        return snapshot;

    const auto sources = of (tracks, trackId);

    for (const auto& track : tracks)
    {
        if (track == nullptr)
            continue;

        const auto feeds = std::find_if (track->sends.begin(), track->sends.end(), [&sources] (const Send& send)
        {
            return send.sidechain && isActive (send) && contains (sources, send.target);
        });

        if (feeds == track->sends.end())
            continue;

        const bool automationOn = track->autoMode.load() != AutomationMode::off;

        SidechainSnapshot entry;
        entry.id = track->id;
        entry.mute = track->mute.load();
        entry.volumeAutomated = automationOn && hasLaneWithPoints (*track, AutomationLane::volume);
        entry.panAutomated = automationOn && hasLaneWithPoints (*track, AutomationLane::pan);
        entry.volume = entry.volumeAutomated ? 0.0f : track->volume.load();
        entry.pan = entry.panAutomated ? 0.0f : track->pan.load();
        snapshot.push_back (entry);
    }

    return snapshot;
}
