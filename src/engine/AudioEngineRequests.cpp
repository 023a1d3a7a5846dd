#include "engine/AudioEngine.h"

#include "song/IdLookup.h"

#include <utility>
#include <vector>

//==============================================================================
// What plugins ask of their host between blocks, answered on the message
// thread. A plugin is released and prepared only while the audio thread
// can't reach it: out of its place, taken under the lock and put back under
// it, so the audio thread never waits behind a plugin's prepare.

namespace
{
// "44.1", "48.0", "96.0": the device rate as the user reads it.
juce::String kiloHertzOf (double rate)
{
    return juce::String (rate / 1000.0, 1);
}
} // namespace

void AudioEngine::applyPluginRescan (Plugin& plugin)
{
    if (plugin.prepareParamRescan())
    {
        std::shared_ptr<void> replaced;
        {
            const juce::SpinLock::ScopedLockType lock (trackSpinLock);
            replaced = plugin.swapParamRescan();
        }
        // The old list goes here, after the lock.
        return;
    }

    const juce::SpinLock::ScopedLockType lock (trackSpinLock);
    plugin.rescanParams();
}

void AudioEngine::answerPluginRequests (PluginAnswers& answers, Plugin& plugin, int trackId, int slot)
{
    const auto requests = plugin.takeRequests();
    const auto name = plugin.info().name;

    juce::String reason;
    juce::String failure;

    if (requests.stopped && plugin.lastError (reason) && reason.isNotEmpty())
        failure = name + " stopped: " + reason;
    else if (deviceRunning.load() && ! plugin.isPrepared())
        failure = name + " couldn't start at " + kiloHertzOf (sampleRate) + " kHz.";

    if (failure.isNotEmpty())
    {
        answers.failures.push_back ({ trackId, slot, failure });
        return;
    }

    if (requests.mainThreadCallback)
        plugin.onMainThread();

    if (requests.paramRescan || requests.restart)
    {
        bool restarted = false;

        if (requests.restart && plugin.isPrepared())
            restarted = restartPlugin (plugin, trackId, slot, requests.paramRescan);

        if (requests.paramRescan && ! restarted)
            applyPluginRescan (plugin);

        answers.result = std::max (answers.result, 1);
    }

    if (requests.paramFlush && ! deviceRunning.load())
    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        plugin.flushParams();
    }
}

bool AudioEngine::restartPlugin (Plugin& plugin, int trackId, int slot, bool rescan)
{
    auto* track = trackId != 0 ? findTrack (trackId) : nullptr;
    auto* chain = insertChainOf (trackId);
    std::unique_ptr<Plugin> instrument;
    std::unique_ptr<InsertChain::Slot> entry;
    int index = -1;

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);

        if (slot == 0)
        {
            if (track != nullptr && track->instrument.get() == &plugin)
            {
                instrument = std::move (track->instrument);
                track->instrumentAway = true;  // silent, not the stand-in synth, while it is away
            }
        }
        else if (chain != nullptr)
        {
            index = trackIndexById (chain->slots, slot);

            if (index >= 0 && chain->slots[(size_t) index]->plugin.get() == &plugin)
                entry = chain->take (slot);
        }
    }

    // No longer in that place: nothing is restarted.
    if (instrument == nullptr && entry == nullptr)
        return false;

    plugin.release();

    if (sampleRate > 0.0 && blockSize > 0)
        plugin.prepare (sampleRate, blockSize);

    // Nothing plays it now, so the new list needs no lock.
    if (rescan)
        plugin.rescanParams();

    if (instrument != nullptr)
    {
        // Found again: the prepare may have let the message loop run.
        auto* home = findTrack (trackId);
        std::unique_ptr<Plugin> meanwhile;

        if (home != nullptr)
        {
            const juce::SpinLock::ScopedLockType lock (trackSpinLock);
            meanwhile = std::exchange (home->instrument, std::move (instrument));
            home->instrumentAway = false;
        }

        meanwhile.reset();  // after the lock
        instrument.reset();  // its track went meanwhile
        return true;
    }

    entry->wet = 0.0f;  // fades in over its first block

    if (auto* home = insertChainOf (trackId))
    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        home->insert (std::move (entry), index);
    }

    entry.reset();  // its channel went meanwhile
    return true;
}

int AudioEngine::pollPlugins (juce::String& message)
{
    // The places first: a restart moves a plugin out and back while the walk runs.
    struct Place
    {
        Plugin* plugin;
        int trackId;
        int slot;
    };

    std::vector<Place> places;

    for (const auto& track : trackList)
    {
        if (track == nullptr)
            continue;

        if (track->instrument != nullptr)
            places.push_back ({ track->instrument.get(), track->id, 0 });

        for (const auto& entry : track->inserts.slots)
            if (entry != nullptr && entry->plugin != nullptr)
                places.push_back ({ entry->plugin.get(), track->id, entry->id });
    }

    for (const auto& entry : main.slots)
        if (entry != nullptr && entry->plugin != nullptr)
            places.push_back ({ entry->plugin.get(), 0, entry->id });

    PluginAnswers answers;

    for (const auto& place : places)
        answerPluginRequests (answers, *place.plugin, place.trackId, place.slot);

    int code = answers.result;
    pollClipEffects (message, code);

    // A failed plugin is taken out of the song; its message tells the user.
    for (const auto& failure : answers.failures)
    {
        message = failure.message;
        code = 2;

        if (failure.slot == 0)
            removeInstrument (failure.trackId);
        else
            deleteInsert (failure.trackId, failure.slot);
    }

    planLatencies();
    return code;
}
