#include "engine/clipfx/ClipEffects.h"

#include "engine/core/PluginSentences.h"
#include "plugins/host/PluginFactory.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace
{
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

std::shared_ptr<const ClipEffect> withState (const ClipEffect& effect, juce::MemoryBlock state)
{
    auto copy = std::make_shared<ClipEffect> (effect);  // a copy keeps its original's serial
    copy->state = std::move (state);
    return copy;
}

bool listsSlot (const Track::ClipEffectSlots& slots, int id)
{
    return std::any_of (slots.begin(), slots.end(), [id] (const auto& slot) { return slot != nullptr && slot->id == id; });
}

// Prepared at the device's rate and block; true at once while no device runs.
bool start (Plugin& plugin, const ClipEffects::Device& device)
{
    if (device.rate <= 0.0)
        return true;

    return plugin.prepare (device.rate, device.block);
}

void setSlotBusy (juce::SpinLock& lock, Track::ClipEffectSlot& slot, bool busy)
{
    const juce::SpinLock::ScopedLockType hold (lock);
    slot.busy.store (busy, std::memory_order_release);
}
} // namespace

// The plugin of a new slot, or why there is none (the plugin, when one was
// made, goes with the refusal).
struct ClipEffects::MadePlugin
{
    std::unique_ptr<Plugin> plugin;
    juce::String message;
};

//==============================================================================
std::shared_ptr<const ClipEffect> ClipEffects::record (int serial) const
{
    const auto found = records.find (serial);
    return found != records.end() ? found->second : nullptr;
}

const juce::MemoryBlock* ClipEffects::droppedState (int serial) const
{
    const auto found = dropped.find (serial);
    return found != dropped.end() ? &found->second : nullptr;
}

void ClipEffects::keepDroppedState (int serial, juce::MemoryBlock state)
{
    dropped[serial] = std::move (state);
}

std::shared_ptr<const ClipEffect> ClipEffects::current (int serial, const Tracks& tracks) const
{
    const auto kept = record (serial);

    if (kept == nullptr)
        return nullptr;

    for (const auto& track : tracks)
    {
        if (track == nullptr)
            continue;

        for (const auto& slot : track->clipEffects.live())
            if (slot != nullptr && slot->serial == serial && slot->plugin != nullptr)
                if (auto state = pluginState (*slot->plugin))
                    return withState (*kept, std::move (*state));
    }

    if (const auto* state = droppedState (serial))
        return withState (*kept, *state);

    return kept;
}

void ClipEffects::holdPlugin (int serial, std::unique_ptr<Plugin> plugin)
{
    held[serial] = std::move (plugin);
}

void ClipEffects::dropHeldPlugins()
{
    held.clear();
}

void ClipEffects::prepareHeldPlugins (double rate, int block)
{
    for (auto& [serial, plugin] : held)
        if (plugin != nullptr)
            plugin->prepare (rate, block);
}

void ClipEffects::forgetStates()
{
    records.clear();
    dropped.clear();
}

//==============================================================================
ClipEffects::MadePlugin ClipEffects::makePlugin (const ClipEffect& effect, const juce::String& name,
                                                 const Device& device)
{
    // A plugin made in advance for this effect is taken as it is.
    if (const auto pending = held.find (effect.serial); pending != held.end())
    {
        auto plugin = std::move (pending->second);
        held.erase (pending);

        if (plugin != nullptr)
            return { std::move (plugin), {} };
    }

    const auto file = BuiltinPlugins::isBuiltinId (effect.pluginId) ? programFile().getFullPathName() : effect.file;

    if (! juce::File::isAbsolutePath (file) || ! juce::File (file).exists())
        return { nullptr, name + " isn't on this computer: " + file };

    // Only through the factory, which checks what may be loaded.
    juce::String error;
    auto plugin = createPlugin (file, effect.pluginId, error);

    if (plugin == nullptr)
        return { nullptr, error.isNotEmpty() ? error : name + " couldn't be loaded." };

    if (plugin->role() != PluginRole::effect)
        return { nullptr, name + " is an instrument: a clip takes an effect." };

    if (! start (*plugin, device))
        return { nullptr, PluginSentences::couldntStart (name, device.rate) };

    return { std::move (plugin), {} };
}

Track::ClipEffectSlots ClipEffects::buildSlots (Track& track, const Tracks& tracks, int& nextPluginId,
                                                const Device& device)
{
    Track::ClipEffectSlots slots;

    for (const auto& clip : track.clips)
    {
        if (! clip.isAudio() || clip.effect == nullptr)
            continue;

        const auto& effect = clip.effect;
        const int serial = effect->serial;
        records[serial] = effect;

        // A clip whose effect is the one its slot was made for keeps the slot
        // and its running plugin.
        const auto& live = track.clipEffects.live();
        const auto running = std::find_if (live.begin(), live.end(),
                                           [&clip, serial] (const auto& slot)
                                           { return slot != nullptr && slot->clipId == clip.id && slot->serial == serial; });

        if (running != live.end())
        {
            slots.push_back (*running);
            continue;
        }

        auto slot = std::make_shared<Track::ClipEffectSlot>();
        slot->clipId = clip.id;
        slot->serial = serial;
        slot->id = nextPluginId;
        nextPluginId = nextPluginId < INT_MAX ? nextPluginId + 1 : INT_MAX;
        slot->name = effect->name.isNotEmpty() ? effect->name : juce::String ("The clip's effect");

        // The freshest state of this effect: a running copy's, one kept when
        // its slot left, else the record's own.
        auto state = effect->state;

        if (const auto freshest = current (serial, tracks))
            state = freshest->state;

        auto made = makePlugin (*effect, slot->name, device);

        if (made.plugin != nullptr && state.getSize() > 0 && made.plugin->hasState())
            made.plugin->setState (state);

        slot->plugin = std::move (made.plugin);
        slot->setMessage (made.message);

        const auto size = std::max (track.buffer.getNumSamples(), 2 * juce::jlimit (0, 1 << 24, device.block));
        slot->buffer.setSize (2, size);
        slot->buffer.clear();

        // Where the track already lines its clips up, the new slot joins in
        // at once rather than at the next latency plan.
        if (track.clipDelay != nullptr)
        {
            slot->delay = std::make_unique<LatencyDelay>();
            slot->delay->prepare();
        }

        slots.push_back (std::move (slot));
    }

    return slots;
}

void ClipEffects::swapIn (Track& track, juce::SpinLock& lock, std::unique_ptr<AudioPlaylist> playlist,
                          Track::ClipEffectSlots slots)
{
    // The slots replaced stay held here until each one that left has kept
    // its plugin's state and closed its window; they go, with the playlist
    // replaced, at the end.
    const auto replaced = track.clipEffects.live();
    track.clipEffects.publish (lock, std::move (slots), [&] { std::swap (track.playlist, playlist); });

    for (const auto& slot : replaced)
    {
        if (slot == nullptr || slot->plugin == nullptr || listsSlot (track.clipEffects.live(), slot->id))
            continue;

        if (auto state = pluginState (*slot->plugin))
            keepDroppedState (slot->serial, std::move (*state));

        slot->plugin->closeScreen();
    }
}

void ClipEffects::poll (Track::ClipEffectSlot& slot, juce::SpinLock& lock, const Device& device,
                        const Rescan& applyRescan, juce::String& message, int& code)
{
    if (slot.plugin == nullptr)
        return;

    auto& plugin = *slot.plugin;
    const auto requests = plugin.takeRequests();

    juce::String reason;
    const bool stopped = requests.stopped && plugin.lastError (reason) && reason.isNotEmpty();

    if (stopped || (device.running && ! plugin.isPrepared()))
    {
        const auto name = plugin.info().name;
        const auto text = stopped ? PluginSentences::stopped (name, reason)
                                  : PluginSentences::couldntStart (name, device.rate);

        // Reported once: a plugin that keeps failing says the same again.
        if (text != slot.message())
        {
            slot.setMessage (text);
            message = text + " (a clip's effect: its clip plays as it is)";
            code = 2;
        }

        return;
    }

    if (requests.mainThreadCallback)
        plugin.onMainThread();

    if (requests.restart && plugin.isPrepared())
    {
        // The audio thread plays the clip dry while the plugin is away.
        setSlotBusy (lock, slot, true);
        plugin.release();
        start (plugin, device);

        if (requests.paramRescan)
            applyRescan (plugin);

        setSlotBusy (lock, slot, false);
    }
    else if (requests.paramRescan)
    {
        applyRescan (plugin);
    }

    if ((requests.paramRescan || requests.restart) && code == 0)
        code = 1;

    if (requests.paramFlush && ! device.running)
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        plugin.flushParams();
    }
}

bool ClipEffects::capture (Track& track, Track::ClipEffectSlot& slot)
{
    if (slot.plugin == nullptr)
        return false;

    auto clip = std::find_if (track.clips.begin(), track.clips.end(), [&slot] (const MidiClip& c)
    {
        return c.id == slot.clipId && c.effect != nullptr && c.effect->serial == slot.serial;
    });

    if (clip == track.clips.end())
        return false;

    auto state = pluginState (*slot.plugin);

    if (! state || sameBytes (*state, clip->effect->state))
        return false;

    // The old record stays as it is for whoever shares it (undo snapshots).
    auto changed = withState (*clip->effect, std::move (*state));
    clip->effect = changed;
    records[slot.serial] = std::move (changed);
    return true;
}

std::optional<juce::MemoryBlock> ClipEffects::pluginState (Plugin& plugin)
{
    juce::MemoryBlock state;

    if (plugin.hasState() && plugin.getState (state))
        return state;

    return std::nullopt;
}
