#include "engine/AudioEngine.h"

#include "plugins/host/PluginFactory.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

// A track's clip-effect slots: built from its clips each time its playback is
// rebuilt (running slots kept, new ones loaded), swapped in with the
// playlist, and polled for their plugins' requests on the message thread.

namespace
{
// "44.1", "48.0", "96.0": the device rate as the user reads it.
juce::String kiloHertz (double rate)
{
    return juce::String (rate / 1000.0, 1);
}

// Built-in plugins live in the program itself.
juce::File programFile()
{
    static const juce::File file = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return file;
}

bool listsSlot (const Track::ClipEffectSlots& slots, int id)
{
    return std::any_of (slots.begin(), slots.end(), [id] (const auto& slot) { return slot != nullptr && slot->id == id; });
}

// The plugin of a new slot, or why there is none (the plugin, when one was
// made, goes with the refusal).
struct MadePlugin
{
    std::unique_ptr<Plugin> plugin;
    juce::String message;
};

MadePlugin makePlugin (AudioEngine& engine, const ClipEffect& effect, const juce::String& name)
{
    // A plugin made in advance for this effect is taken as it is.
    if (const auto pending = engine.pendingClipEffects.find (effect.serial); pending != engine.pendingClipEffects.end())
    {
        auto plugin = std::move (pending->second);
        engine.pendingClipEffects.erase (pending);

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

    if (! engine.startPlugin (*plugin))
        return { nullptr, name + " couldn't start at " + kiloHertz (engine.sampleRate) + " kHz." };

    return { std::move (plugin), {} };
}
void setSlotBusy (AudioEngine& engine, Track::ClipEffectSlot& slot, bool busy)
{
    const juce::SpinLock::ScopedLockType lock (engine.trackLock);
    slot.busy.store (busy, std::memory_order_release);
}

// A plugin's new parameter list: built aside and swapped in under the lock
// (the old one freed after it) when the plugin can, else rebuilt under it.
void applyRescan (AudioEngine& engine, Plugin& plugin)
{
    if (plugin.prepareParamRescan())
    {
        std::shared_ptr<void> replaced;
        {
            const juce::SpinLock::ScopedLockType lock (engine.trackLock);
            replaced = plugin.swapParamRescan();
        }
        return;
    }

    const juce::SpinLock::ScopedLockType lock (engine.trackLock);
    plugin.rescanParams();
}
} // namespace

//==============================================================================
Track::ClipEffectSlots AudioEngine::buildClipEffectSlots (Track& track)
{
    Track::ClipEffectSlots slots;

    for (const auto& clip : track.clips)
    {
        if (! clip.isAudio() || clip.effect == nullptr)
            continue;

        const auto& effect = clip.effect;
        const int serial = effect->serial;
        clipEffectStates[serial] = effect;

        // A clip whose effect is the one its slot was made for keeps the slot
        // and its running plugin.
        const auto running = std::find_if (track.clipEffects.begin(), track.clipEffects.end(),
                                           [&clip, serial] (const auto& slot)
                                           { return slot != nullptr && slot->clipId == clip.id && slot->serial == serial; });

        if (running != track.clipEffects.end())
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

        if (const auto current = currentClipEffect (serial))
            state = current->state;

        auto made = makePlugin (*this, *effect, slot->name);

        if (made.plugin != nullptr && state.getSize() > 0 && made.plugin->hasState())
            made.plugin->setState (state);

        slot->plugin = std::move (made.plugin);
        slot->setMessage (made.message);

        const auto size = std::max (track.buffer.getNumSamples(), 2 * juce::jlimit (0, 1 << 24, blockSize));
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

void AudioEngine::swapInClipEffects (Track& track, std::unique_ptr<AudioPlaylist> playlist,
                                     Track::ClipEffectSlots slots)
{
    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        std::swap (track.playlist, playlist);
        std::swap (track.clipEffects, slots);
    }

    // From here playlist and slots hold what was replaced.
    for (auto& slot : slots)
    {
        if (slot == nullptr || slot->plugin == nullptr || listsSlot (track.clipEffects, slot->id))
            continue;

        if (auto state = AudioEngine::pluginState (*slot->plugin))
            droppedClipEffectStates[slot->serial] = std::move (*state);

        slot->plugin->closeScreen();
    }
}

void AudioEngine::pollClipEffects (juce::String& message, int& code)
{
    for (auto& track : tracks)
    {
        if (track == nullptr)
            continue;

        for (auto& shared : track->clipEffects)
        {
            if (shared == nullptr || shared->plugin == nullptr)
                continue;

            auto& slot = *shared;
            auto& plugin = *slot.plugin;
            const auto requests = plugin.takeRequests();
            const bool running = deviceRunning.load();

            juce::String reason;
            const bool stopped = requests.stopped && plugin.lastError (reason) && reason.isNotEmpty();

            if (stopped || (running && ! plugin.isPrepared()))
            {
                const auto name = plugin.info().name;
                const auto text = stopped ? name + " stopped: " + reason
                                          : name + " couldn't start at " + kiloHertz (sampleRate) + " kHz.";

                // Reported once: a plugin that keeps failing says the same again.
                if (text != slot.message())
                {
                    slot.setMessage (text);
                    message = text + " (a clip's effect: its clip plays as it is)";
                    code = 2;
                }

                continue;
            }

            if (requests.mainThreadCallback)
                plugin.onMainThread();

            if (requests.restart && plugin.isPrepared())
            {
                // The audio thread plays the clip dry while the plugin is away.
                setSlotBusy (*this, slot, true);
                plugin.release();
                startPlugin (plugin);

                if (requests.paramRescan)
                    applyRescan (*this, plugin);

                setSlotBusy (*this, slot, false);
            }
            else if (requests.paramRescan)
            {
                applyRescan (*this, plugin);
            }

            if ((requests.paramRescan || requests.restart) && code == 0)
                code = 1;

            if (requests.paramFlush && ! running)
            {
                const juce::SpinLock::ScopedLockType lock (trackLock);
                plugin.flushParams();
            }
        }
    }
}
