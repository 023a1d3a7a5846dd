#include "app/main/MainComponent.h"

#include "app/main/MainRenderJobs.h"
#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "services/analysis/RecordingInput.h"
#include "services/session/ChordsFromNotes.h"

#include <algorithm>
#include <cmath>

// Session chords and session players: the chords a track plays, listening
// to a recording for its chords and tempo, and the players' new tracks.
namespace velmor
{
namespace
{
juce::var entryVar (const std::optional<BrowserLibrary::Entry>& entry)
{
    if (! entry)
        return {};
    auto* object = new juce::DynamicObject();
    object->setProperty ("file", entry->file);
    object->setProperty ("id", entry->id);
    object->setProperty ("name", entry->name);
    return juce::var (object);
}

double songTempoNow (const AudioEngine& engine)
{
    return engine.transport().getTempoMap().tempoAt (std::max (0.0, engine.transport().position.load()));
}

// A payload's finite number, or the default.
double numberOr (const juce::var& payload, const char* key, double fallback)
{
    if (! payload.isObject() || ! payload.hasProperty (key))
        return fallback;
    const auto& value = payload[key];
    if (! (value.isDouble() || value.isInt() || value.isInt64() || value.isBool()))
        return fallback;
    const double number = (double) value;
    return std::isfinite (number) ? number : fallback;
}
} // namespace

void MainComponent::sessionSetup()
{
    auto* best = new juce::DynamicObject();
    best->setProperty ("drums", entryVar (findInstrumentFor (library(), PlayerRole::drums)));
    best->setProperty ("bass", entryVar (findInstrumentFor (library(), PlayerRole::bass)));
    best->setProperty ("keys", entryVar (findInstrumentFor (library(), PlayerRole::keys)));
    auto* event = new juce::DynamicObject();
    event->setProperty ("best", juce::var (best));
    emit ("sessionSetup", juce::var (event));
}

void MainComponent::sendSessionChords (bool listening, double progress)
{
    const auto& state = renderJobs().listening;
    const auto& heard = state.heard;
    auto* event = new juce::DynamicObject();
    event->setProperty ("trackId", state.trackId);
    event->setProperty ("audio", true);
    event->setProperty ("listening", listening);
    event->setProperty ("progress", progress);
    event->setProperty ("songTempo", songTempoNow (engine));
    if (! listening)
    {
        event->setProperty ("error", heard.ok ? juce::String() : heard.error);
        event->setProperty ("chords", heard.ok ? heard.chords : juce::String());
        event->setProperty ("bars", heard.ok ? heard.bars : 0);
        event->setProperty ("tempo", heard.ok ? (heard.follows ? heard.tempo : state.grid.tempo) : 0.0);
        event->setProperty ("follows", heard.ok && heard.follows);
        event->setProperty ("steadiness", heard.steadiness);
        event->setProperty ("startBar", heard.ok ? (heard.follows ? heard.startBar : state.grid.startBar) : 1);
    }
    emit ("sessionChords", juce::var (event));
}

void MainComponent::cancelSessionListening()
{
    auto& listening = renderJobs().listening;
    if (listening.analysis != nullptr)
    {
        listening.analysis->signalThreadShouldExit();
        listening.analysis.reset();  // waits for its thread
    }
}

void MainComponent::detectSessionChords (int trackId, double tempo)
{
    auto& jobs = renderJobs();
    auto& listening = jobs.listening;
    const auto* track = engine.findTrack (trackId);

    if (track != nullptr && track->isAudioTrack())
    {
        cancelSessionListening();
        listening = {};
        listening.trackId = trackId;

        auto segments = recordingSegments (engine, trackId);
        if (segments.empty())
        {
            listening.heard.error = "That track has no recording to listen to.";
            sendSessionChords (false, 0.0);
            return;
        }

        listening.signature = recordingsFingerprint (engine);
        double earliest = segments.front().start;
        for (const auto& segment : segments)
            earliest = std::min (earliest, segment.start);
        const auto& map = engine.transport().getTempoMap();
        const auto grid = songGridAt (map, map.secondsToPpq (std::max (0.0, earliest)));
        const double hint = std::isfinite (tempo) ? juce::jlimit (0.0, 400.0, tempo) : 0.0;

        listening.analysis = std::make_unique<RecordingAnalysis> (std::move (segments), grid, hint, jobs.standIns.listening);
        listening.analysis->startThread();
        listening.lastProgress = 0.0;
        sendSessionChords (true, 0.0);
        return;
    }

    int firstBar = 1, bars = 0;
    juce::String chords;
    if (track != nullptr && track->isInstrumentTrack())
        chords = SessionPlayers::chordsToText (track->clips, engine.transport().getTempoMap(), firstBar, bars);
    else
        firstBar = 1;

    auto* event = new juce::DynamicObject();
    event->setProperty ("trackId", trackId);
    event->setProperty ("chords", chords);
    event->setProperty ("startBar", firstBar);
    event->setProperty ("bars", bars);
    emit ("sessionChords", juce::var (event));
}

void MainComponent::pollSessionListening()
{
    auto& listening = renderJobs().listening;
    if (listening.analysis == nullptr)
        return;

    if (listening.analysis->done())
    {
        listening.heard = listening.analysis->result();
        listening.analysis.reset();
        if (listening.heard.ok && recordingsFingerprint (engine) != listening.signature)
        {
            listening.heard = {};
            listening.heard.error = "The song changed while Velmor listened: choose the track again.";
        }
        if (listening.heard.ok && ! listening.heard.follows)
            listening.grid = recordingGrid (listening.heard, engine);
        sendSessionChords (false, 1.0);
        return;
    }

    const double progress = listening.analysis->progress();
    if (progress >= listening.lastProgress + 0.02)
    {
        listening.lastProgress = progress;
        sendSessionChords (true, progress);
    }
}

void MainComponent::addSessionPlayers (const juce::var& payload)
{
    auto& jobs = renderJobs();
    auto& listening = jobs.listening;

    std::vector<int> newTrackIds;
    juce::StringArray notes;
    const auto answer = [this, &newTrackIds, &notes] (const juce::String& error) {
        auto* event = new juce::DynamicObject();
        event->setProperty ("ok", error.isEmpty());
        event->setProperty ("error", error);
        juce::Array<juce::var> ids;
        for (const int id : newTrackIds)
            ids.add (id);
        event->setProperty ("trackIds", ids);
        event->setProperty ("notes", notes);
        emit ("sessionPlayers", juce::var (event));
    };

    if (engine.isRecording() || engine.isRecorderActive())
        return answer ("Not while recording.");
    if (engine.mixdownRender() != nullptr || engine.mixdownInProgress())
        return answer ("Not while a mixdown is being made.");
    if (listening.analysis != nullptr)
        return answer ("Velmor is still listening to the recording.");

    const auto text = [&payload] (const char* key) {
        return payload.isObject() && payload.hasProperty (key) ? payload[key].toString() : juce::String();
    };

    SessionPlayers::Request request;
    request.style = SessionPlayers::styleFromName (payload.isObject() && payload.hasProperty ("style") ? text ("style") : "pop");
    request.intensity = juce::jlimit (0.0, 1.0, numberOr (payload, "intensity", 0.5));
    request.chords = text ("chords");
    request.startBar = (int) juce::jlimit (1.0, 9999.0, numberOr (payload, "startBar", 1.0));
    request.times = (int) juce::jlimit (1.0, 64.0, numberOr (payload, "times", 1.0));
    request.players.clear();
    if (const auto* players = payload.isObject() ? payload["players"].getArray() : nullptr)
        for (const auto& word : *players)
        {
            PlayerRole role {};
            if (SessionPlayers::roleFromName (word.toString(), role)
                && std::find (request.players.begin(), request.players.end(), role) == request.players.end())
                request.players.push_back (role);
        }
    const auto instruments = payload.isObject() ? payload["instruments"] : juce::var();
    for (const auto role : request.players)
    {
        const auto chosen = instruments.isObject() ? instruments[juce::Identifier (SessionPlayers::roleName (role))] : juce::var();
        if (chosen.toString() == "none" && ! chosen.isObject())
            request.instruments[role] = { "none", {} };
        else if (chosen.isObject() && chosen["file"].toString().isNotEmpty())
            request.instruments[role] = { chosen["file"].toString(), chosen["id"].toString() };
    }

    const int alignTrack = (int) juce::jlimit (-2147483647.0, 2147483647.0, numberOr (payload, "alignTrack", 0.0));
    bool stepOpen = false;
    if (alignTrack != 0)
    {
        if (alignTrack != listening.trackId || ! listening.heard.ok || listening.heard.follows
            || recordingsFingerprint (engine) != listening.signature)
            return answer ("The recording or the song changed since Velmor listened to it: choose the track in From Track again.");
        if (request.players.empty())
            return answer ("Choose at least one player.");

        const auto& map = engine.transport().getTempoMap();
        const auto bar = map.barAt (0.0);
        const double barLength = std::max (1, bar.numerator) * 4.0 / std::max (1, bar.denominator);
        std::vector<ChordEvent> tried;
        const auto problem = SessionPlayers::make (request.chords, map.barToPpq (request.startBar - 1), barLength,
                                                   RecordingAnalysis::beatUnit (bar.numerator, bar.denominator).beatsPerBar,
                                                   request.times, tried);
        if (problem.isNotEmpty())
            return answer (problem);

        std::vector<int> audioTracks;
        for (const auto& track : engine.tracks())
            if (track->isAudioTrack())
                audioTracks.push_back (track->id);
        const auto clipsBefore = engine.clipsOf (audioTracks);
        const auto mapBefore = engine.transport().getTempoMap();
        setSongTempoKeepingAudio (engine, listening.grid);
        const auto& mapAfter = engine.transport().getTempoMap();
        notes.add ("The song is at " + juce::String (mapAfter.tempoAt (0.0), 2)
                   + " BPM now, the recording's tempo, with the recordings on its bars.");

        performEdit ("Add Session Players", std::make_unique<Edits::TempoChanged> (engine, mapBefore, mapAfter), false);
        sendSongChannel (true);
        performEdit ("Add Session Players",
                     std::make_unique<Edits::ClipsChanged> (engine, clipsBefore, engine.clipsOf (audioTracks)), true);
        listening = {};
        listening.trackId = 0;
        stepOpen = true;
    }

    const auto& add = jobs.standIns.addPlayers;
    const auto error = add != nullptr ? add (engine, library(), request, newTrackIds, notes)
                                      : SessionPlayers::add (engine, library(), request, newTrackIds, notes);

    for (const int id : newTrackIds)
    {
        const auto ids = engine.trackIds();
        const int index = (int) (std::find (ids.begin(), ids.end(), id) - ids.begin());
        performEdit ("Add Session Players", std::make_unique<Edits::TrackAdded> (engine, id, index), stepOpen);
        stepOpen = true;
    }

    if (! newTrackIds.empty())
        sendLibrary ({});
    sendTracks ({});
    sendStatus();
    answer (error);
}
} // namespace velmor
