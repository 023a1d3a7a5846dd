#include "app/main/MainComponent.h"

#include "app/main/MainRenderJobs.h"
#include "app/main/PageEvents.h"
#include "engine/AudioEngine.h"

#include <cmath>

namespace velmor
{
namespace
{
// A payload's number: the default when the key is missing or not a finite number.
double numberOr (const juce::var& payload, const char* key, double fallback)
{
    if (! payload.isObject())
        return fallback;
    const auto& value = payload[key];
    if (! (value.isDouble() || value.isInt() || value.isInt64() || value.isBool()))
        return fallback;
    const double number = (double) value;
    return std::isfinite (number) ? number : fallback;
}

bool switchOr (const juce::var& payload, const char* key, bool fallback)
{
    if (! payload.isObject() || ! payload.hasProperty (key))
        return fallback;
    return (bool) payload[key];
}

// An int from a payload, clamped before the conversion.
int intOr (const juce::var& payload, const char* key, int fallback)
{
    const double number = numberOr (payload, key, fallback);
    return (int) juce::jlimit (-2147483647.0, 2147483647.0, number);
}
} // namespace

MainComponent::RenderJobs& MainComponent::renderJobs() const
{
    if (renderState == nullptr)
        renderState = std::make_shared<RenderJobs>();
    return *renderState;
}

void MainComponent::setRenderStandIns (const RenderStandIns& standIns)
{
    renderJobs().standIns = standIns;
}

void MainComponent::pollRenderJobs()
{
    pollMastering();
    finishClipExport();
    finishFreeze();
    pollStems();
    pollSessionListening();
}

void MainComponent::setRecordQuantize (const juce::var& payload)
{
    AudioEngine::NoteQuantize settings;
    settings.on = switchOr (payload, "on", false);

    // A grid that isn't a number is the finest one.
    const double grid = numberOr (payload, "grid", payload.isObject() && payload.hasProperty ("grid") ? 0.0 : 0.25);
    settings.grid = juce::jlimit (0.015625, 16.0, grid);
    settings.strength = juce::jlimit (0.0, 1.0, numberOr (payload, "strength", payload.isObject() && payload.hasProperty ("strength") ? 0.0 : 1.0));
    settings.swing = juce::jlimit (0.0, 1.0, numberOr (payload, "swing", 0.0));
    settings.starts = switchOr (payload, "starts", true);
    settings.ends = switchOr (payload, "ends", false);
    engine.setNoteQuantize (settings);
}

// The page events of mastering assistant, clip export and freeze, stems,
// session players and Record Quantize, in their order.
const juce::StringArray& MainComponent::renderEventIds()
{
    static const juce::StringArray ids { "masterSong", "cancelMastering", "masteringState", "masteringListen",
                                         "sessionSetup", "sessionDetect", "sessionCancelDetect", "addSessionPlayers",
                                         "recordQuantize", "stemsState", "splitStems", "cancelStems",
                                         "exportClip", "trackFreeze" };
    return ids;
}

PageBridge::Options MainComponent::withRenderEvents (PageBridge::Options options)
{
    for (const auto& id : renderEventIds())
        options = listen (std::move (options), juce::Identifier (id),
                          [id] (MainComponent& m, const juce::var& p) { m.handleRenderEvent (id, p); });
    return options;
}

void MainComponent::handleRenderEvent (const juce::String& id, const juce::var& p)
{
    if (id == "masterSong")
        masterSong (p);
    else if (id == "cancelMastering")
        cancelMastering();
    else if (id == "masteringState")
        sendCurrentMasteringState();
    else if (id == "masteringListen")
        setMasteringListen (switchOr (p, "original", false), switchOr (p, "sameLoudness", false));
    else if (id == "sessionSetup")
        sessionSetup();
    else if (id == "sessionDetect")
        detectSessionChords (intOr (p, "trackId", 0), numberOr (p, "tempo", 0.0));
    else if (id == "sessionCancelDetect")
        cancelSessionListening();
    else if (id == "addSessionPlayers")
        addSessionPlayers (p);
    else if (id == "recordQuantize")
        setRecordQuantize (p);
    else if (id == "stemsState")
        sendCurrentStemsState();
    else if (id == "splitStems")
        splitStemsFromPage (p);
    else if (id == "cancelStems")
        cancelStems();
    else if (id == "exportClip")
        exportClip (intOr (p, "trackId", 0), intOr (p, "clipId", 0), switchOr (p, "choose", false));
    else if (id == "trackFreeze")
    {
        const int track = intOr (p, "id", 0);
        if (switchOr (p, "on", false))
            freezeTrack (track);
        else
            unfreezeTrackFromPage (track);
    }
}

void MainComponent::splitStemsFromPage (const juce::var& p)
{
    juce::StringArray stems;
    if (const auto* list = p.isObject() ? p["stems"].getArray() : nullptr)
        for (const auto& name : *list)
            if (! stems.contains (name.toString()))
                stems.add (name.toString());

    const int stateBefore = renderJobs().stems.state;
    const auto refusal = splitStems (intOr (p, "trackId", 0), intOr (p, "clipId", 0), stems, switchOr (p, "muteOriginal", true));
    if (refusal.isEmpty())
        return;
    if (stateBefore == 1 || stateBefore == 2)
        sendCurrentStemsState();
    else
        sendStemsState ("failed", 0.0, refusal, {});
}
} // namespace velmor
