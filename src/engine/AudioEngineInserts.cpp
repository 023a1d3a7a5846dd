#include "engine/AudioEngine.h"

#include "engine/core/PluginSentences.h"
#include "engine/core/SameValue.h"
#include "engine/inserts/PluginLookup.h"
#include "plugins/host/ContainerPlugin.h"
#include "plugins/host/PluginFactory.h"
#include "song/IdLookup.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
void closeScreenOf (Plugin* plugin)
{
    if (plugin != nullptr)
        plugin->closeScreen();
}

// The node of a rack that hosts the plugin (nested racks searched), when the
// slot's plugin is a rack; null otherwise.
PluginNode* nodeHosting (Plugin* slotPlugin, const Plugin* plugin)
{
    auto* rack = dynamic_cast<ContainerPlugin*> (slotPlugin);
    return rack != nullptr && plugin != nullptr ? rack->findNode (*plugin) : nullptr;
}
} // namespace

juce::String AudioEngine::loadPlugin (int channel, const juce::String& pluginFile, const juce::String& pluginId,
                                      int position, int replaceId, int& newId, Replaced* replaced, int wantedId)
{
    newId = 0;

    if (! channelExists (channel))
        return "That track no longer exists.";

    juce::String error;
    auto plugin = createPlugin (pluginFile, pluginId, error);

    if (plugin == nullptr)
        return error.isNotEmpty() ? error : juce::String ("That plugin couldn't be loaded.");

    const auto name = plugin->info().name;
    auto* chain = insertChainOf (channel);
    auto* track = channel != 0 ? findTrack (channel) : nullptr;
    const bool isEffect = plugin->role() == PluginRole::effect;
    const bool replacing = isEffect && replaceId != 0 && trackIndexById (chain->slots, replaceId) >= 0;

    // Every refusal below lets the plugin go as it leaves scope.
    if (isEffect && ! replacing && (int) chain->slots.size() >= InsertChain::maxSlots)
        return "This channel already has " + juce::String (InsertChain::maxSlots) + " inserts.";

    if (! isEffect && track == nullptr)
        return name + " is an instrument. The Main channel takes effects only.";

    // An instrument track is the only kind that plays an instrument; anywhere
    // else it would sit in a slot that never renders.
    if (! isEffect && ! track->isInstrumentTrack())
        return name + " is an instrument. Only an instrument track takes one.";

    if (! startPlugin (*plugin))
        return PluginSentences::couldntStart (name, sampleRate);

    if (isEffect)
    {
        // The top int is never taken as a wanted id, so the counter can always move past it.
        const bool wantedFree = wantedId >= 1 && wantedId < INT_MAX && ! insertIdInUse (wantedId);
        const int id = wantedFree ? wantedId : nextFreePluginId;
        nextFreePluginId = (int) std::min<int64_t> (INT_MAX, std::max<int64_t> (nextFreePluginId, (int64_t) id + 1));
        newId = id;

        auto slot = std::make_unique<InsertChain::Slot>();
        slot->id = id;
        slot->plugin = std::move (plugin);
        slot->bypassed.store (false);
        slot->wet = 0.0f;  // fades in over its first block

        std::unique_ptr<InsertChain::Slot> old;
        {
            const juce::SpinLock::ScopedLockType lock (trackSpinLock);

            if (replacing)
                old = chain->replace (replaceId, std::move (slot));
            else
                chain->insert (std::move (slot), position);
        }

        if (old != nullptr)
        {
            closeScreenOf (old->plugin.get());

            if (replaced != nullptr)
            {
                replaced->index = trackIndexById (chain->slots, id);
                replaced->insert = std::move (old);
            }
        }

        old.reset();
        markTrackChanged (channel);
        return {};
    }

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        std::swap (track->instrument, plugin);
    }

    // `plugin` now holds the instrument that was replaced (or nothing).
    track->instrumentOff.store (false);
    track->midiResetPending.store (true);

    if (track->nameIsAutomatic && name.isNotEmpty())
        track->name = name;

    closeScreenOf (plugin.get());

    if (replaced != nullptr)
        replaced->instrument = std::move (plugin);

    plugin.reset();
    markTrackChanged (*track);
    return {};
}

bool AudioEngine::exchangeInstruments (int trackA, int trackB)
{
    if (trackA == trackB)
        return false;

    auto* a = findTrack (trackA);
    auto* b = findTrack (trackB);

    if (a == nullptr || b == nullptr || ! a->isInstrumentTrack() || ! b->isInstrumentTrack()
        || a->isFrozen() || b->isFrozen())
        return false;

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        std::swap (a->instrument, b->instrument);
        const bool offA = a->instrumentOff.load();
        a->instrumentOff.store (b->instrumentOff.load());
        b->instrumentOff.store (offA);
    }

    a->midiResetPending.store (true);
    b->midiResetPending.store (true);
    closeScreenOf (a->instrument.get());
    closeScreenOf (b->instrument.get());
    markTrackChanged (*a);
    markTrackChanged (*b);
    return true;
}

bool AudioEngine::transferInsert (int fromChannel, int insertId, int toChannel, int position)
{
    if (fromChannel == toChannel || ! channelExists (fromChannel) || ! channelExists (toChannel))
        return false;

    auto* from = insertChainOf (fromChannel);
    auto* to = insertChainOf (toChannel);

    if ((int) to->slots.size() >= InsertChain::maxSlots || trackIndexById (from->slots, insertId) < 0)
        return false;

    if (isTrackFrozen (fromChannel) || isTrackFrozen (toChannel))
        return false;

    Plugin* plugin = nullptr;
    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        auto slot = from->take (insertId);
        slot->wet = 0.0f;  // fades in on its new chain
        plugin = slot->plugin.get();
        to->insert (std::move (slot), position);  // room was checked above
    }

    closeScreenOf (plugin);
    markTrackChanged (fromChannel);
    markTrackChanged (toChannel);
    return true;
}

int AudioEngine::insertPosition (int channel, int insertId) const
{
    if (auto* chain = insertChainOf (channel))
        return trackIndexById (chain->slots, insertId);

    return -1;
}

std::unique_ptr<InsertChain::Slot> AudioEngine::removeInsert (int channel, int insertId, int& index)
{
    index = insertPosition (channel, insertId);

    if (index < 0)
        return nullptr;

    auto* chain = insertChainOf (channel);
    std::unique_ptr<InsertChain::Slot> slot;
    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        slot = chain->take (insertId);
    }

    closeScreenOf (slot->plugin.get());
    markTrackChanged (channel);
    return slot;
}

void AudioEngine::moveInsert (int channel, int insertId, int position)
{
    auto* chain = insertChainOf (channel);

    if (chain == nullptr)
        return;

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        chain->move (insertId, position);  // clamps the position into the chain
    }

    markTrackChanged (channel);
}

void AudioEngine::setInsertBypass (int channel, int insertId, bool bypassed)
{
    auto* chain = insertChainOf (channel);

    if (chain == nullptr)
        return;

    const auto index = trackIndexById (chain->slots, insertId);

    if (index < 0)
        return;

    if (chain->slots[(size_t) index]->bypassed.exchange (bypassed) != bypassed)
        markTrackChanged (channel);
}

void AudioEngine::deleteInsert (int channel, int insertId)
{
    auto* chain = insertChainOf (channel);

    if (chain == nullptr)
        return;

    std::unique_ptr<InsertChain::Slot> slot;
    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        slot = chain->take (insertId);
    }

    if (slot == nullptr)
        return;

    markTrackChanged (channel);
    slot.reset();
}

Plugin* AudioEngine::findPlugin (int channel, int slot) const
{
    if (auto* plugin = pluginInSlot (channel, slot))
        return plugin;

    auto* chain = insertChainOf (channel);

    if (slot == 0 || chain == nullptr)
        return nullptr;

    auto* track = channel != 0 ? findTrack (channel) : nullptr;

    // Clip effects share the insert ids.
    if (track != nullptr)
        for (const auto& effect : track->clipEffects.live())
            if (effect != nullptr && effect->id == slot)
                return effect->plugin.get();

    // Then inside the channel's node racks: the instrument first, then each insert.
    Plugin* found = nullptr;

    if (track != nullptr)
        findPluginInContainer (track->instrument.get(), slot, found);

    for (const auto& entry : chain->slots)
        if (entry != nullptr)
            findPluginInContainer (entry->plugin.get(), slot, found);

    return found;
}

Plugin* AudioEngine::pluginInSlot (int channel, int slot) const
{
    if (slot == 0)
    {
        auto* track = channel != 0 ? findTrack (channel) : nullptr;
        return track != nullptr ? track->instrument.get() : nullptr;
    }

    auto* chain = insertChainOf (channel);

    if (chain == nullptr)
        return nullptr;

    if (const auto index = trackIndexById (chain->slots, slot); index >= 0)
        return chain->slots[(size_t) index]->plugin.get();

    return nullptr;
}

bool AudioEngine::locateInChain (const InsertChain& chain, int channel, const Plugin* plugin, int& foundChannel,
                                 int& foundSlot)
{
    if (plugin == nullptr)
        return false;

    for (const auto& entry : chain.slots)
    {
        if (entry == nullptr || entry->plugin == nullptr)
            continue;

        if (entry->plugin.get() == plugin)
        {
            foundChannel = channel;
            foundSlot = entry->id;
            return true;
        }

        // Inside a rack the node names the plugin, not the rack's insert.
        if (auto* node = nodeHosting (entry->plugin.get(), plugin))
        {
            foundChannel = channel;
            foundSlot = node->insertId;
            return true;
        }
    }

    return false;
}

bool AudioEngine::locatePlugin (const Plugin* plugin, int& channel, int& slot) const
{
    if (plugin == nullptr)
        return false;

    for (const auto& track : trackList)
    {
        if (track == nullptr)
            continue;

        if (track->instrument.get() == plugin)
        {
            channel = track->id;
            slot = 0;
            return true;
        }

        if (auto* node = nodeHosting (track->instrument.get(), plugin))
        {
            channel = track->id;
            slot = node->insertId;
            return true;
        }

        if (locateInChain (track->inserts, track->id, plugin, channel, slot))
            return true;

        for (const auto& effect : track->clipEffects.live())
        {
            if (effect != nullptr && effect->plugin.get() == plugin)
            {
                channel = track->id;
                slot = effect->id;
                return true;
            }
        }
    }

    return locateInChain (main, 0, plugin, channel, slot);
}

bool AudioEngine::setPluginOnInChain (InsertChain& chain, int channel, const Plugin* plugin, bool on)
{
    if (plugin == nullptr)
        return false;

    for (const auto& entry : chain.slots)
    {
        if (entry == nullptr || entry->plugin == nullptr)
            continue;

        if (entry->plugin.get() == plugin)
        {
            setInsertBypass (channel, entry->id, ! on);
            return true;
        }

        if (auto* rack = dynamic_cast<ContainerPlugin*> (entry->plugin.get()))
            if (switchInRack (*rack, channel, *plugin, on))
                return true;
    }

    return false;
}

bool AudioEngine::switchInRack (ContainerPlugin& rack, int channel, const Plugin& plugin, bool on)
{
    const int was = rack.pluginBypass (plugin);

    if (was < 0)
        return false;

    rack.setPluginBypass (plugin, ! on);

    // The channel sounds otherwise: its frozen render and what depends on it
    // are stale. Switching to what it already was changes nothing.
    if (was != (on ? 0 : 1))
        markTrackChanged (channel);

    return true;
}

int AudioEngine::pluginOnInChain (const InsertChain& chain, const Plugin* plugin)
{
    if (plugin == nullptr)
        return -1;

    for (const auto& entry : chain.slots)
    {
        if (entry == nullptr || entry->plugin == nullptr)
            continue;

        if (entry->plugin.get() == plugin)
            return entry->bypassed.load() ? 0 : 1;

        if (auto* rack = dynamic_cast<ContainerPlugin*> (entry->plugin.get()))
            if (const int bypassed = rack->pluginBypass (*plugin); bypassed >= 0)
                return bypassed == 0 ? 1 : 0;
    }

    return -1;
}

int AudioEngine::isPluginLive (const Plugin* plugin) const
{
    if (plugin == nullptr)
        return -1;

    for (const auto& track : trackList)
    {
        if (track == nullptr)
            continue;

        if (track->instrument.get() == plugin)
            return track->instrumentOff.load() ? 0 : 1;

        if (auto* rack = dynamic_cast<ContainerPlugin*> (track->instrument.get()))
            if (const int bypassed = rack->pluginBypass (*plugin); bypassed >= 0)
                return bypassed == 0 ? 1 : 0;

        if (const int on = pluginOnInChain (track->inserts, plugin); on >= 0)
            return on;

        // A clip's effect has no switch of its own: where it runs, it plays.
        for (const auto& effect : track->clipEffects.live())
            if (effect != nullptr && effect->plugin.get() == plugin)
                return 1;
    }

    return pluginOnInChain (main, plugin);
}

bool AudioEngine::setPluginOn (const Plugin* plugin, bool on)
{
    if (plugin == nullptr)
        return false;

    // Instruments first, a rack instrument's nodes with them.
    for (const auto& track : trackList)
    {
        if (track == nullptr)
            continue;

        if (track->instrument.get() == plugin)
        {
            if (track->instrumentOff.exchange (! on) != ! on)
                markTrackChanged (*track);

            return true;
        }

        if (auto* rack = dynamic_cast<ContainerPlugin*> (track->instrument.get()))
            if (switchInRack (*rack, track->id, *plugin, on))
                return true;
    }

    for (const auto& track : trackList)
        if (track != nullptr && setPluginOnInChain (track->inserts, track->id, plugin, on))
            return true;

    return setPluginOnInChain (main, 0, plugin, on);
}

bool AudioEngine::startPlugin (Plugin& plugin)
{
    if (sampleRate <= 0.0)
        return true;

    return plugin.prepare (sampleRate, blockSize);
}

bool AudioEngine::putInsert (int channel, std::unique_ptr<InsertChain::Slot> entry, int position)
{
    auto* chain = insertChainOf (channel);

    // A refused entry goes, with its plugin, as it leaves scope.
    if (chain == nullptr || entry == nullptr || entry->plugin == nullptr
        || (int) chain->slots.size() >= InsertChain::maxSlots)
        return false;

    // A plugin that can't start still goes in: its own requests tell the user.
    startPlugin (*entry->plugin);
    entry->wet = 0.0f;  // fades in over its first block

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        chain->insert (std::move (entry), position);  // room was checked above
    }

    markTrackChanged (channel);
    return true;
}

std::unique_ptr<Plugin> AudioEngine::replaceInstrument (int trackId, std::unique_ptr<Plugin> plugin)
{
    auto* track = findTrack (trackId);

    // Only an instrument track plays an instrument; anywhere else it would
    // sit in a slot that never renders.
    if (track == nullptr || (plugin != nullptr && ! track->isInstrumentTrack()))
        return plugin;

    if (plugin != nullptr)
        startPlugin (*plugin);

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        std::swap (track->instrument, plugin);
    }

    // `plugin` now holds the instrument that was taken out (or nothing).
    track->midiResetPending.store (true);
    closeScreenOf (plugin.get());
    markTrackChanged (*track);
    return plugin;
}

void AudioEngine::removeInstrument (int trackId)
{
    // Its window was closed on the way out; it is deleted here, outside the lock.
    replaceInstrument (trackId, nullptr).reset();
}

bool AudioEngine::isTrackFrozen (int channel) const
{
    // Main is never frozen.
    if (channel == 0)
        return false;

    const auto* track = findTrack (channel);
    return track != nullptr && track->isFrozen();
}

void AudioEngine::listSidechainTargets (std::vector<SidechainTarget>& list, const InsertChain& chain, int channelId,
                                        const juce::String& channelName)
{
    for (const auto& slot : chain.slots)
        if (slot != nullptr && slot->plugin != nullptr && slot->plugin->hasSidechain())
            list.push_back ({ channelId, slot->id, slot->plugin->info().name, channelName });
}

//==============================================================================
InsertChain* AudioEngine::insertChainOf (int channel) const
{
    if (channel == 0)
        return const_cast<InsertChain*> (&main);

    auto* track = findTrack (channel);
    return track != nullptr ? &track->inserts : nullptr;
}

bool AudioEngine::channelExists (int channel) const
{
    return channel == 0 || findTrack (channel) != nullptr;
}

bool AudioEngine::insertIdInUse (int id) const
{
    if (trackIndexById (main.slots, id) >= 0)
        return true;

    for (auto& track : trackList)
        if (track != nullptr && trackIndexById (track->inserts.slots, id) >= 0)
            return true;

    // Clip effects share the insert ids.
    return clipEffectIdInUse (id);
}

//==============================================================================
// What plugins ask of their host between blocks, answered on the message
// thread. A plugin is released and prepared only while the audio thread
// can't reach it: out of its place, taken under the lock and put back under
// it, so the audio thread never waits behind a plugin's prepare.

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
        failure = PluginSentences::stopped (name, reason);
    else if (deviceRunning.load() && ! plugin.isPrepared())
        failure = PluginSentences::couldntStart (name, sampleRate);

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

int AudioEngine::servicePlugins (juce::String& message)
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

double AudioEngine::setParam (int channel, int slot, int index, double value)
{
    auto* plugin = findPlugin (channel, slot);

    if (plugin == nullptr)
        return 0.0;

    const double before = plugin->paramValue (index);
    const double kept = plugin->setParam (index, value);

    if (! sameValue (kept, before))
        markTrackChanged (channel);

    // No block will carry the change to the plugin's processing while no device runs.
    if (! deviceRunning.load())
    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        plugin->flushParams();
    }

    return kept;
}

juce::String AudioEngine::paramText (int channel, int slot, int index) const
{
    const auto* plugin = findPlugin (channel, slot);
    return plugin != nullptr ? plugin->paramText (index, plugin->paramValue (index)) : juce::String();
}
