#pragma once

#include "plugins/midifx/MidiFxContext.h"
#include "plugins/midifx/MidiFxDevice.h"

#include <cstdint>

// The kinds that turn each note into other notes at the same moment: none,
// one or up to eight. The base remembers what each input key's note-on
// became and ends exactly those notes at the key's note-off, so a parameter
// change while a key is down never leaves a note hanging. Nothing is delayed.
class RemapDevice : public MidiFx::Device
{
public:
    static constexpr int maxNotes = 8;

    explicit RemapDevice (const MidiFx::Kind& kindToUse, int queueCapacity = defaultQueueCapacity);

    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context) override;
    void reset() override;

    // The notes (and their velocities) a note-on plays instead; answers how
    // many were filled, 0 to leave the note out.
    virtual int remap (const MidiFx::Event& noteOn, const MidiFx::Context& context, int notes[maxNotes],
                       int velocities[maxNotes]) = 0;

protected:
    // The nearest note to n at most 11 semitones away, within 0..127, whose
    // pitch class is in the 12-bit absolute set: downwards first; fit 1 only
    // upwards, 2 only downwards. n when none is found.
    static int fitToPitchClasses (int n, int pitchClasses, int fit) noexcept;

private:
    struct Mapping
    {
        uint8_t count = 255;  // 255: no note-on remembered
        uint8_t notes[maxNotes] {};
    };

    void releaseMapped (MidiFx::EventList& out, int channel, int note, double time) noexcept;

    Mapping mapped[16][128];
};

class PitchDevice final : public RemapDevice
{
public:
    using RemapDevice::RemapDevice;
    int remap (const MidiFx::Event&, const MidiFx::Context&, int[maxNotes], int[maxNotes]) override;
};

class ScaleDevice final : public RemapDevice
{
public:
    using RemapDevice::RemapDevice;
    int remap (const MidiFx::Event&, const MidiFx::Context&, int[maxNotes], int[maxNotes]) override;
};

class ChordDevice final : public RemapDevice
{
public:
    using RemapDevice::RemapDevice;
    int remap (const MidiFx::Event&, const MidiFx::Context&, int[maxNotes], int[maxNotes]) override;
};

class RangeDevice final : public RemapDevice
{
public:
    using RemapDevice::RemapDevice;
    int remap (const MidiFx::Event&, const MidiFx::Context&, int[maxNotes], int[maxNotes]) override;
};

class RandomDevice final : public RemapDevice
{
public:
    using RemapDevice::RemapDevice;
    int remap (const MidiFx::Event&, const MidiFx::Context&, int[maxNotes], int[maxNotes]) override;
};

class TransposeMapDevice final : public RemapDevice
{
public:
    using RemapDevice::RemapDevice;
    int remap (const MidiFx::Event&, const MidiFx::Context&, int[maxNotes], int[maxNotes]) override;
};

class FollowChordsDevice final : public RemapDevice
{
public:
    using RemapDevice::RemapDevice;
    int remap (const MidiFx::Event&, const MidiFx::Context&, int[maxNotes], int[maxNotes]) override;
};

// Fits each note to the chord another track is sounding (live: at the
// note's sample; offline: that track's clip notes at the note's time).
class HarmonizeDevice final : public RemapDevice
{
public:
    using RemapDevice::RemapDevice;
    int remap (const MidiFx::Event&, const MidiFx::Context&, int[maxNotes], int[maxNotes]) override;
    int followedTrack() const override;
    void reset() override;

private:
    uint16_t lastChord = 0;
};
