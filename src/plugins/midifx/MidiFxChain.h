#pragma once

#include "engine/transport/Transport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

// A track's MIDI FX: the devices its block's MIDI runs through on the way to
// the instrument. Until devices exist the chain holds none and passes the
// block's MIDI on unchanged.
namespace MidiFx
{
// One MIDI FX device. The devices themselves come with the MIDI FX catalogue.
class Device
{
public:
    virtual ~Device() = default;
};

struct Slot
{
    int id = 0;
    std::unique_ptr<Device> device;
    std::atomic<bool> on { true };
    bool wasOn = true;
};

class Chain
{
public:
    static constexpr int maxSlots = 8;

    Chain();

    Chain (const Chain&) = delete;
    Chain& operator= (const Chain&) = delete;

    // Audio thread: runs the block's MIDI in place through the devices that
    // are on. A pending reset (changed) is taken first.
    void process (juce::MidiBuffer& midi, const Transport& transport, int numSamples);

    std::vector<std::unique_ptr<Slot>> slots;
    std::atomic<bool> changed { false };  // set by list changes and reset requests
};

// Which notes each track sounds, for devices that follow another track.
struct TrackNotes
{
    // Audio thread, after a track's chain: notes on and off, controllers 120 and 123.
    static void record (int trackId, const juce::MidiBuffer& midi);
};
} // namespace MidiFx
