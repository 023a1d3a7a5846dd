#include "engine/AudioEngine.h"

#include "dsp/levels/FaderLaw.h"

#include <algorithm>
#include <utility>

namespace
{
bool knownKind (AutomationLane::Kind kind)
{
    return kind >= AutomationLane::volume && kind <= AutomationLane::parameter;
}

bool hasParameterLane (const std::vector<AutomationLane>& lanes)
{
    return std::any_of (lanes.begin(), lanes.end(),
                        [] (const AutomationLane& lane) { return lane.kind == AutomationLane::parameter; });
}

// Exact comparison on purpose: NaN equals nothing.
bool samePoints (const std::vector<LanePoint>& a, const std::vector<LanePoint>& b)
{
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
        if (! (a[i].time == b[i].time && a[i].value == b[i].value))
            return false;

    return true;
}
} // namespace

//==============================================================================
bool AudioEngine::setAutomation (int trackId, std::vector<AutomationLane> lanes)
{
    auto* track = findTrack (trackId);

    if (track == nullptr)
        return false;

    // A lane for a target the player doesn't know can't be played or saved.
    std::erase_if (lanes, [] (const AutomationLane& lane) { return ! knownKind (lane.kind); });
    auto cleaned = cleanAutomationLanes (std::move (lanes));

    const bool sameParameters = sameLanes (track->automation, cleaned, true);
    const bool sameMix = sameLanes (track->automation, cleaned, false);

    track->automation = std::move (cleaned);
    publishAutomation (*track);

    // Parameter movements are inside a frozen render; volume and pan act
    // after it, so they only matter to the renders that hear this track.
    if (! sameParameters)
        markTrackChanged (*track);

    if (! sameMix)
        unfreezeSidechainListeners (*track);

    return true;
}

bool AudioEngine::setAutomationLane (int trackId, AutomationLane lane)
{
    auto* track = findTrack (trackId);

    if (track == nullptr || ! knownKind (lane.kind))
        return false;

    const bool parameter = lane.kind == AutomationLane::parameter;

    // An empty lane for a target without a lane changes nothing.
    if (! putAutomationLane (track->automation, std::move (lane)))
        return true;

    publishAutomation (*track);

    if (parameter)
        markTrackChanged (*track);
    else
        unfreezeSidechainListeners (*track);

    return true;
}

void AudioEngine::setAutomationMode (int trackId, int mode)
{
    auto* track = findTrack (trackId);

    if (track == nullptr)
        return;

    // As with an unknown name in a song file, an unknown mode reads.
    const auto now = automationModeFromNumber (mode);
    const auto before = track->autoMode.exchange (now);

    // A frozen render was made with (or without) the parameter movements.
    if ((before == AutomationMode::off) != (now == AutomationMode::off) && hasParameterLane (track->automation))
        markTrackChanged (*track);
}

const std::vector<AutomationLane>* AudioEngine::automationLanes (int trackId) const
{
    const auto* track = findTrack (trackId);
    return track != nullptr ? &track->automation : nullptr;
}

void AudioEngine::setMainVolumeAutomation (std::vector<LanePoint> points)
{
    mainVolumeLane.set (trackSpinLock, std::move (points));
}

void AudioEngine::publishAutomation (Track& track)
{
    std::unique_ptr<std::vector<Track::AutomationPlayLane>> published;

    if (! track.automation.empty())
    {
        published = std::make_unique<std::vector<Track::AutomationPlayLane>>();
        published->reserve (track.automation.size());

        for (const auto& lane : track.automation)
        {
            if (! knownKind (lane.kind) || lane.points.empty())
                continue;

            Track::AutomationPlayLane play;
            play.kind = lane.kind;
            play.slot = lane.slot;
            play.param = lane.param;
            play.points = lane.points;
            published->push_back (std::move (play));
        }

        if (published->empty())
            published.reset();
    }

    track.automationPlayback.publish (trackSpinLock, std::move (published));
}

bool AudioEngine::sameLanes (const std::vector<AutomationLane>& a, const std::vector<AutomationLane>& b,
                             bool paramLanes)
{
    const auto selected = [paramLanes] (const AutomationLane& lane)
    { return (lane.kind == AutomationLane::parameter) == paramLanes; };

    auto i = a.begin();
    auto j = b.begin();

    for (;;)
    {
        i = std::find_if (i, a.end(), selected);
        j = std::find_if (j, b.end(), selected);

        if (i == a.end() || j == b.end())
            return i == a.end() && j == b.end();

        if (i->kind != j->kind)
            return false;

        if (paramLanes && (i->slot != j->slot || i->param != j->param))
            return false;

        if (! samePoints (i->points, j->points))
            return false;

        ++i;
        ++j;
    }
}

void AudioEngine::unfreezeSidechainListeners (Track& track)
{
    // Volume and pan act after a frozen render, so only renders that hear
    // this track through one of its sidechain sends took them in.
    const bool feedsSidechain = std::any_of (track.sends.begin(), track.sends.end(),
                                             [] (const Send& send) { return send.sidechain && send.on; });

    if (! feedsSidechain)
        return;

    ++track.changeCount;

    for (size_t i = 0; i < trackList.size(); ++i)
    {
        auto* listener = trackList[i].get();

        if (listener == nullptr || ! listener->isFrozen())
            continue;

        const auto& snapshot = listener->frozenSnapshot;

        if (std::any_of (snapshot.begin(), snapshot.end(),
                         [&track] (const SidechainSnapshot& entry) { return entry.id == track.id; }))
            unfreeze (*listener, true);
    }
}

void AudioEngine::applyMainVolumeAutomation (double position) noexcept
{
    double value = 0.0;

    if (mainVolumeLane.moved (position, value))
        mainVolume.store ((float) std::clamp (value, (double) Levels::silentDb, (double) Levels::maxDb));
}

//==============================================================================
namespace
{
// FX channels and buses keep strip values, but the board shows and mixes
// only instrument and audio tracks.
bool onBoard (const Track& track)
{
    return track.isInstrumentTrack() || track.isAudioTrack();
}

struct StripRows
{
    int volume = AnalogBoard::stripIndex ("volume");
    int pan = AnalogBoard::stripIndex ("pan");
    int mute = AnalogBoard::stripIndex ("mute");
    int solo = AnalogBoard::stripIndex ("solo");
};

const StripRows& stripRows()
{
    static const StripRows rows;
    return rows;
}
} // namespace

//==============================================================================
void AudioEngine::setBoardMixing (bool on)
{
    // The render takes the request at a block boundary.
    boardMixing.store (on);

    // A frozen render made the other way holds the wrong mix.
    for (auto& track : trackList)
        if (track != nullptr && track->isFrozen() && track->frozenDry != on)
            unfreeze (*track, true);

    // Tracks play into the board without their inserts, and the board has no
    // buses, FX channels or Main inserts to wait for.
    planLatencies();
}

void AudioEngine::copyConsoleToBoard()
{
    const auto& rows = stripRows();

    for (auto& track : trackList)
    {
        if (track == nullptr || ! onBoard (*track))
            continue;

        auto& strip = track->board.settings;
        strip.set (rows.volume, track->volume.load());
        strip.set (rows.pan, track->pan.load());
        strip.set (rows.mute, track->mute.load() ? 1.0f : 0.0f);
        strip.set (rows.solo, track->solo.load() ? 1.0f : 0.0f);
    }

    boardValues.setMasterVolume (mainMute.load() ? -72.0f : mainVolume.load());
}

bool AudioEngine::boardIsAtDefaults() const
{
    if (! BoardSections::atDefaults (boardValues.master()))
        return false;

    for (const auto& track : trackList)
        if (track != nullptr && onBoard (*track) && ! BoardSections::atDefaults (track->board.settings))
            return false;

    return true;
}

void AudioEngine::resetBoard()
{
    boardValues.master().reset();

    for (auto& track : trackList)
        if (track != nullptr)
            track->board.settings.reset();
}

void AudioEngine::clearBoard()
{
    setBoardMixing (false);
    resetBoard();
    boardValues.mastering().reset();
}
