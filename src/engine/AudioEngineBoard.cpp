#include "engine/AudioEngine.h"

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
    for (auto& track : tracks)
        if (track != nullptr && track->isFrozen() && track->frozenDry != on)
            unfreeze (*track, true);

    // Tracks play into the board without their inserts, and the board has no
    // buses, FX channels or Main inserts to wait for.
    planLatencies();
}

void AudioEngine::copyConsoleToBoard()
{
    const auto& rows = stripRows();

    for (auto& track : tracks)
    {
        if (track == nullptr || ! onBoard (*track))
            continue;

        auto& strip = track->stripValues;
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

    for (const auto& track : tracks)
        if (track != nullptr && onBoard (*track) && ! BoardSections::atDefaults (track->stripValues))
            return false;

    return true;
}

void AudioEngine::resetBoard()
{
    boardValues.master().reset();

    for (auto& track : tracks)
        if (track != nullptr)
            track->stripValues.reset();
}

void AudioEngine::clearBoard()
{
    setBoardMixing (false);
    resetBoard();
    boardValues.mastering().reset();
}
