#pragma once

#include "engine/core/Transport.h"
#include "plugins/midifx/MidiFxContext.h"
#include "plugins/midifx/MidiFxDevice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

// A track's MIDI FX: the devices its block's MIDI runs through on the way to
// the instrument, at most eight, in order. The list changes on the message
// thread while the engine holds the spin lock its audio thread takes around
// the track render; what leaves the list is destroyed by the caller after
// the lock. Only pointers move under the lock: nothing here allocates there.
namespace MidiFx
{
struct Slot
{
    int id = 0;                     // unique among the MIDI FX devices of every track
    std::unique_ptr<Device> device; // never null in a chain
    std::atomic<bool> on { true };
    bool wasOn = true;              // the on the chain acted on last
};

class Chain
{
public:
    static constexpr int maxSlots = 8;
    static constexpr int blockEvents = 4096;   // each of the two block lists
    static constexpr int flushEvents = 1024;
    // The room the caller reserves in the block's buffer: the chain adds
    // nothing past it, so a flood of MIDI is cut short instead of allocating.
    static constexpr int outputBytes = 32768;
    static constexpr int passthroughBytes = 6152;

    using SlotList = std::vector<std::unique_ptr<Slot>>;

    Chain();

    Chain (const Chain&) = delete;
    Chain& operator= (const Chain&) = delete;

    // Audio thread: runs the block's MIDI in place through the devices that
    // are on. A pending reset (changed) or a transport stop first ends every
    // note the chain sent and resets every device. Messages longer than three
    // bytes go around the devices. A note sounds at most once at a time on
    // the instrument, and ends with the last of its overlapping note-offs.
    void process (juce::MidiBuffer& midi, const Transport& transport, int numSamples);

    //==============================================================================
    // List changes; each sets changed.

    // Puts the slot before position index (below 0 or past the end: at the
    // end). False, the slot and its device destroyed, for a slot or device
    // that is null or a full chain.
    bool insert (std::unique_ptr<Slot> slot, int index);
    // The slot taken out (the caller destroys it after the lock), or null
    // when no slot has the id.
    std::unique_ptr<Slot> remove (int id);
    // Moves the slot to index, clamped into the list; false when no slot has the id.
    bool move (int id, int index);
    // The device that was in the slot (destroyed by the caller), or null when
    // no slot has the id or the new device is null; the new device is then destroyed.
    std::unique_ptr<Device> replaceDevice (int id, std::unique_ptr<Device> device);
    // Rebuilds the list in the order of ids: every slot first goes into
    // holding; then each id's slot is taken from holding, else from spare, and
    // appended while the chain has room; ids found in neither are passed over.
    // Slots taken out of either list leave a null behind; the caller destroys
    // what is left after the lock. holding needs room for the chain's slots.
    void setOrder (const std::vector<int>& ids, SlotList& spare, SlotList& holding);

    //==============================================================================
    // Message thread.
    Slot* find (int id) const;
    Slot* at (int index) const;
    int indexOf (int id) const;

    // The render order reads these with the engine's spin lock held.
    // Whether a device that is on follows any other track's notes.
    bool followsAnyTrack() const;
    // Whether a device that is on follows that track's notes.
    bool follows (int trackId) const;

    // What the last processed block looked like to the devices (its device
    // time runs from start to end), and the notes the instrument holds.
    const Context& lastContext() const noexcept { return context; }
    const NoteTable& heldNotes() const noexcept { return outHeld; }

    SlotList slots;
    std::atomic<bool> changed { false };  // set by list changes and reset requests

private:
    void send (juce::MidiBuffer& midi, const Event& event, int sample) noexcept;

    EventList listA { blockEvents };
    EventList listB { blockEvents };
    EventList listC { flushEvents };
    Context context;
    NoteTable outHeld;
    bool inputDown[16][128] {};
    juce::MidiBuffer passthrough;
    double lastEnd = 0.0;
    bool wasPlaying = false;
    int lastSample = 0;  // of the last event sent this block
};
} // namespace MidiFx
