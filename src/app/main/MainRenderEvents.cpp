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

// The page events of mastering assistant, clip export and freeze, stems, session players.
PageBridge::Options MainComponent::withRenderEvents (PageBridge::Options options)
{
    options = listen (std::move (options), "masterSong", [] (MainComponent& m, const juce::var& p) { m.masterSong (p); });
    options = listen (std::move (options), "cancelMastering", [] (MainComponent& m, const juce::var&) { m.cancelMastering(); });
    options = listen (std::move (options), "masteringState",
                      [] (MainComponent& m, const juce::var&) { m.sendCurrentMasteringState(); });
    options = listen (std::move (options), "masteringListen", [] (MainComponent& m, const juce::var& p) {
        m.setMasteringListen (switchOr (p, "original", false), switchOr (p, "sameLoudness", false));
    });

    options = listen (std::move (options), "sessionSetup", [] (MainComponent& m, const juce::var&) { m.sessionSetup(); });
    options = listen (std::move (options), "sessionDetect", [] (MainComponent& m, const juce::var& p) {
        m.detectSessionChords (intOr (p, "trackId", 0), numberOr (p, "tempo", 0.0));
    });
    options = listen (std::move (options), "sessionCancelDetect",
                      [] (MainComponent& m, const juce::var&) { m.cancelSessionListening(); });
    options = listen (std::move (options), "addSessionPlayers",
                      [] (MainComponent& m, const juce::var& p) { m.addSessionPlayers (p); });
    options = listen (std::move (options), "recordQuantize",
                      [] (MainComponent& m, const juce::var& p) { m.setRecordQuantize (p); });

    options = listen (std::move (options), "stemsState", [] (MainComponent& m, const juce::var&) { m.sendCurrentStemsState(); });
    options = listen (std::move (options), "splitStems", [] (MainComponent& m, const juce::var& p) {
        juce::StringArray stems;
        if (const auto* list = p.isObject() ? p["stems"].getArray() : nullptr)
            for (const auto& name : *list)
                if (! stems.contains (name.toString()))
                    stems.add (name.toString());

        const int stateBefore = m.renderJobs().stems.state;
        const auto refusal = m.splitStems (intOr (p, "trackId", 0), intOr (p, "clipId", 0), stems,
                                           switchOr (p, "muteOriginal", true));
        if (refusal.isEmpty())
            return;
        if (stateBefore == 1 || stateBefore == 2)
            m.sendCurrentStemsState();
        else
            m.sendStemsState ("failed", 0.0, refusal, {});
    });
    options = listen (std::move (options), "cancelStems", [] (MainComponent& m, const juce::var&) { m.cancelStems(); });

    options = listen (std::move (options), "exportClip", [] (MainComponent& m, const juce::var& p) {
        m.exportClip (intOr (p, "trackId", 0), intOr (p, "clipId", 0), switchOr (p, "choose", false));
    });
    options = listen (std::move (options), "trackFreeze", [] (MainComponent& m, const juce::var& p) {
        const int id = intOr (p, "id", 0);
        if (switchOr (p, "on", false))
            m.freezeTrack (id);
        else
            m.unfreezeTrackFromPage (id);
    });
    return options;
}
} // namespace velmor
