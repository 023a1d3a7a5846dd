#pragma once

#include "engine/tracks/Track.h"
#include "plugins/core/Plugin.h"
#include "song/ClipEffect.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The engine's side of the audio clips' own effects. A clip record holds its
// effect's description and saved state (a shared ClipEffect, never changed
// once shared); the track runs it through a Track::ClipEffectSlot. Here, keyed
// by the effect's serial: the newest record of each effect met, the state a
// slot's plugin had when the slot left, and plugins made ahead for an effect
// until its slot is built. The slots themselves are built, swapped in,
// polled and captured here too.
//
// Message thread only; the spin lock given is the one the audio thread holds
// while it renders the tracks.
class ClipEffects
{
public:
    using Tracks = std::vector<std::unique_ptr<Track>>;

    // The device the plugins start on: rate 0 while none runs (a plugin is
    // then taken without starting it).
    struct Device
    {
        double rate = 0.0;
        int block = 0;
        bool running = false;
    };

    //==============================================================================
    // The newest record of an effect, or null when none was met.
    std::shared_ptr<const ClipEffect> record (int serial) const;
    // The state kept when the effect's last slot left, or null.
    const juce::MemoryBlock* droppedState (int serial) const;
    // Keeps the state of a slot's plugin that is leaving.
    void keepDroppedState (int serial, juce::MemoryBlock state);

    // The newest record with the freshest state: a running plugin's among the
    // tracks' slots, else the one kept when its slot left, else the record's
    // own. Null when the effect was never met.
    std::shared_ptr<const ClipEffect> current (int serial, const Tracks& tracks) const;

    // A plugin made ahead for an effect: the slot built for it takes it as it is.
    void holdPlugin (int serial, std::unique_ptr<Plugin> plugin);
    // Plugins no slot took go (before plugin hosting shuts down, too).
    void dropHeldPlugins();
    // The held plugins start at a new rate and block (no block runs).
    void prepareHeldPlugins (double rate, int block);
    bool holdsPlugins() const noexcept { return ! held.empty(); }

    // A new song: every record and kept state is forgotten.
    void forgetStates();
    bool knowsNoState() const noexcept { return records.empty() && dropped.empty(); }

    //==============================================================================
    // The track's new slot list built from its clips: running slots are kept,
    // new ones take a held plugin or one made through the plugin factory (from
    // the program for a built-in effect), started on the device, set to the
    // effect's freshest state and given an id from nextPluginId.
    Track::ClipEffectSlots buildSlots (Track& track, const Tracks& tracks, int& nextPluginId, const Device& device);

    // The playback rebuild's swap: the new playlist and slot list go into the
    // track together under the lock; afterwards each slot that left keeps its
    // plugin's last state, has its window closed and goes with what was replaced.
    void swapIn (Track& track, juce::SpinLock& lock, std::unique_ptr<AudioPlaylist> playlist,
                 Track::ClipEffectSlots slots);

    // Answers one slot's plugin requests: a stop or a failed start sets the
    // slot's message (reported once in message, code 2); a restart plays the
    // clip dry while the plugin starts again; a rescan or restart sets code 1
    // when it is still 0; a parameter flush runs under the lock while no device runs.
    // A rescan goes through applyRescan, the engine's own for every plugin.
    using Rescan = std::function<void (Plugin&)>;
    static void poll (Track::ClipEffectSlot& slot, juce::SpinLock& lock, const Device& device,
                      const Rescan& applyRescan, juce::String& message, int& code);

    // Copies the slot's plugin state into its clip's record (a new record, so
    // whoever shares the old one keeps it); true when the record changed.
    bool capture (Track& track, Track::ClipEffectSlot& slot);

    // The plugin's state when it can give one now, else nothing.
    static std::optional<juce::MemoryBlock> pluginState (Plugin& plugin);

private:
    struct MadePlugin;
    MadePlugin makePlugin (const ClipEffect& effect, const juce::String& name, const Device& device);

    std::map<int, std::shared_ptr<const ClipEffect>> records;
    std::map<int, juce::MemoryBlock> dropped;
    std::map<int, std::unique_ptr<Plugin>> held;
};
