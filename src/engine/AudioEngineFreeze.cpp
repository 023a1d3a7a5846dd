#include "engine/AudioEngine.h"

#include <algorithm>

// Freezing a track: the render that starts it (an offline render of the
// track and what it hears), its finish, and the bookkeeping of the frozen
// renders' files. What a frozen render is made from and the files it plays
// are FreezeFiles'; putting a render on a track is applyFreeze's.

namespace
{
juce::String quoted (const juce::String& name)
{
    return "\"" + name + "\"";
}

constexpr double freezeTailSeconds = 3.0;

// The first other track that hears the track's notes, or null.
const Track* firstMidiListener (const std::vector<std::unique_ptr<Track>>& tracks, int trackId)
{
    const auto source = "track:" + juce::String (trackId);

    for (const auto& other : tracks)
        if (other != nullptr && other->id != trackId && other->midiInputs.contains (source))
            return other.get();

    return nullptr;
}
} // namespace

juce::String AudioEngine::startFreeze (int trackId, const juce::String& file)
{
    auto* track = findTrack (trackId);

    if (track == nullptr || track->isFxOrBus())
        return "Only instrument and audio tracks freeze.";

    if (track->isFrozen())
        return quoted (track->name) + " is frozen already.";

    const bool hearsTracks = std::any_of (track->midiInputs.begin(), track->midiInputs.end(),
                                          [] (const juce::String& input) { return input.startsWith ("track:"); });

    if (track->clips.empty() && ! hearsTracks)
        return quoted (track->name) + " has nothing to freeze yet: no clips.";

    if (const auto* listener = firstMidiListener (trackList, trackId))
        return quoted (track->name) + " plays notes into " + quoted (listener->name) + ": it can't be frozen.";

    const double end = songEnd();

    if (! (end > 0.0))
        return "There's nothing in the song to freeze yet.";

    // The render writes the file: only a full path is taken.
    if (file.isEmpty() || ! juce::File::isAbsolutePath (file) || juce::File (file).isDirectory())
        return "Choose where the track render goes.";

    // Rendering over a file a frozen track plays would change that track's sound.
    if (isFreezeFileInUse (file))
        return "Another frozen track plays that file: choose another.";

    const bool onBoard = boardMixing.load();
    const auto sources = renderSources (trackId);

    MixdownSettings settings;
    settings.trackId = trackId;
    settings.trackFile = file;
    settings.start = 0.0;
    settings.end = end;
    settings.tail = freezeTailSeconds;

    for (const int source : sources)
        if (source != trackId)
            settings.withTracks.push_back (source);

    FreezeFiles::Pending pending;
    pending.trackId = trackId;
    pending.file = file;
    pending.tempo = songTransport.getTempoMap();
    pending.onBoard = onBoard;
    pending.snapshot = sidechainSnapshot (trackId, onBoard);

    for (const int source : sources)
        if (const auto* heard = findTrack (source))
            pending.sources.emplace_back (source, heard->changeCount);

    if (auto refusal = startMixdown (std::move (settings)); refusal.isNotEmpty())
        return refusal;

    freeze.setPending (std::move (pending));

    // The plugins of what freezes rest once it plays its render.
    for (const int source : sources)
    {
        if (auto* rendered = findTrack (source))
        {
            if (rendered->instrument != nullptr)
                rendered->instrument->closeScreen();

            closeInsertWindows (rendered->inserts.slots);
            closeClipEffectWindows (*rendered);
        }
    }

    return {};
}

juce::String AudioEngine::finishFreeze (const juce::String& renderResult, const juce::String& file)
{
    auto pending = freeze.takePending();

    if (! pending.has_value() || pending->file != file)
        return "No track is freezing into that file.";

    // From here on the file is this run's: unless it ends up on the track,
    // the next clean-up deletes it.
    freeze.madeNow (file);
    auto* track = findTrack (pending->trackId);

    // A render that stopped early left a partial file, which must never play.
    if (renderResult.isNotEmpty())
        return renderResult;

    if (track == nullptr)
        return "That track isn't in the song any more.";

    const bool unchanged = pending->tempo.equals (songTransport.getTempoMap()) && pending->onBoard == boardMixing.load()
                           && std::all_of (pending->sources.begin(), pending->sources.end(),
                                           [this] (const auto& source) { return sourceUnchanged (source); })
                           && SidechainSnapshot::same (sidechainSnapshot (track->id, pending->onBoard), pending->snapshot);

    if (! unchanged)
        return quoted (track->name) + " changed while it was freezing: freeze it again.";

    if (const auto* listener = firstMidiListener (trackList, track->id))
        return quoted (track->name) + " plays notes into " + quoted (listener->name) + " now: it can't be frozen.";

    if (! applyFreeze (track->id, file, pending->onBoard, true))
        return "Couldn't play the frozen sound of " + quoted (track->name) + ".";

    return {};
}

bool AudioEngine::isFreezing (int trackId) const
{
    if (mixdownThread == nullptr || trackId == 0)
        return false;

    const auto& settings = mixdownThread->settings();

    return settings.trackId != 0
           && (settings.trackId == trackId
               || std::find (settings.withTracks.begin(), settings.withTracks.end(), trackId) != settings.withTracks.end());
}

void AudioEngine::unfreezeTrack (int trackId)
{
    if (auto* track = findTrack (trackId))
        unfreeze (*track, false);
}

bool AudioEngine::isFreezeFileInUse (const juce::String& file) const
{
    if (file.isEmpty())
        return false;

    return freeze.usesOf (file) > 0
           || std::any_of (trackList.begin(), trackList.end(),
                           [&file] (const auto& track) { return track != nullptr && track->frozenFile == file; });
}

void AudioEngine::keepFrozenFiles()
{
    for (const auto& track : trackList)
        if (track != nullptr && track->isFrozen())
            freeze.keep (track->frozenFile);
}
