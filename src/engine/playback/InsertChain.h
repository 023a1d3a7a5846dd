#pragma once

#include "plugins/core/Plugin.h"
#include "song/IdLookup.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

// A channel's insert effects in order, at most 16. On the audio thread the
// chain runs them one after another over the channel's stereo block; when an
// insert is bypassed or brought back, the chain crossfades between its dry
// input and its processed output over one block instead of switching hard.
//
// The list operations run on the message thread with the engine's spin lock
// held, so the list never changes during a block. They only move pointers:
// room for 16 slots is reserved up front, so nothing reallocates under the
// lock. Slots travel between chains and undo edits as owned values, so a
// plugin is never owned twice.
class InsertChain
{
public:
    static constexpr int maxSlots = 16;

    struct Slot
    {
        int id = 0;                          // the insert's id (user actions and undo edits name it)
        std::unique_ptr<Plugin> plugin;      // may be empty
        std::atomic<bool> bypassed { false };  // written by the message thread, read by the audio thread
        float wet = 1.0f;                    // audio thread only: 1 processed .. 0 dry
    };

    InsertChain();
    ~InsertChain();

    InsertChain (const InsertChain&) = delete;
    InsertChain& operator= (const InsertChain&) = delete;

    // Audio thread ---------------------------------------------------------

    // Runs the inserts in place over a stereo block; transport is passed
    // through to the plugins. Nothing happens without both channels or samples.
    void process (float* left, float* right, int numSamples, juce::MidiBuffer& midi,
                  const clap_event_transport* transport);

    // The summed latency of the inserts that are present, prepared and not
    // bypassed (plugins reporting 0 or less add nothing).
    int latency() const;

    // Message thread, under the engine's spin lock ------------------------

    // Sizes the crossfade buffer to two channels of max(4096, 2 x blockSize)
    // samples, cleared; nothing happens when it already has that shape.
    void prepare (int blockSize);

    // The slot with that id, removed with the others' order kept; null when none has it.
    std::unique_ptr<Slot> take (int id);

    // Puts the slot at position (negative or past the end: appended). A full
    // chain refuses it: the slot and its plugin are destroyed and false answered.
    bool insert (std::unique_ptr<Slot> slot, int position);

    // Moves the slot with that id to position, clamped into 0 .. count - 1,
    // rotating the slots between. False when no slot has the id.
    bool move (int id, int position);

    // The new slot takes the place of the one with that id, which is handed
    // back. When no slot has the id, the new slot is destroyed and null answered.
    std::unique_ptr<Slot> replace (int id, std::unique_ptr<Slot> slot);

    // The slot at index, or null when out of range.
    Slot* at (int index) const;

    // Destroys every slot, last first, each with its plugin.
    void clear();

    // The inserts, first to last.
    std::vector<std::unique_ptr<Slot>> slots;

private:
    void crossfade (Slot& slot, float* left, float* right, int numSamples,
                    juce::MidiBuffer& midi, const clap_event_transport* transport, float target);

    juce::AudioBuffer<float> dry;  // the block's input while a crossfade runs
};
