#pragma once

#include "plugins/midifx/MidiFxContext.h"
#include "plugins/midifx/MidiFxDevice.h"

#include <cstdint>

// The kinds that play on a grid of equal steps: the arpeggiator, the note
// repeat and Euclidean rhythms. While the song plays the grid is the song's
// (multiples of the step from position 0); while it is stopped, a note-on
// starts a free-running grid at its own time that ends once the device has
// nothing left to play.

// The notes a step device holds, in the order last pressed; at most 32.
class HeldNoteList
{
public:
    static constexpr int maxNotes = 32;

    struct Entry
    {
        int channel = 0;
        int note = 0;
        int velocity = 0;
    };

    void add (int channel, int note, int velocity) noexcept;
    void remove (int channel, int note) noexcept;
    bool contains (int channel, int note) const noexcept;
    void clear() noexcept { count = 0; }

    int size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count == 0; }
    const Entry& operator[] (int index) const noexcept { return entries[index]; }

private:
    Entry entries[maxNotes] {};
    int count = 0;
};

class StepDevice : public MidiFx::Device
{
public:
    static constexpr int maxSteps = 256;

    explicit StepDevice (const MidiFx::Kind& kindToUse, int queueCapacity = defaultQueueCapacity);

    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context) override;
    void reset() override;

    virtual double stepLength() const = 0;
    virtual void beginBlock (const MidiFx::Context& context);
    virtual bool startsPattern (const MidiFx::Event& noteOn) const;
    virtual void onInput (MidiFx::EventList& out, const MidiFx::Event& event, const MidiFx::Context& context) = 0;
    virtual void onStep (MidiFx::EventList& out, const MidiFx::GridStep& step, const MidiFx::Context& context,
                         double length) = 0;
    virtual bool isIdle() const = 0;
    virtual void resetSteps();

protected:
    double tolerance = 2.0e-4;  // of this block: 1e-9 offline, 2e-4 live

private:
    double patternStart;
    MidiFx::GridStep steps[maxSteps];
};

class ArpDevice final : public StepDevice
{
public:
    explicit ArpDevice (const MidiFx::Kind& kindToUse, int queueCapacity = defaultQueueCapacity);

    double stepLength() const override;
    void beginBlock (const MidiFx::Context& context) override;
    void onInput (MidiFx::EventList& out, const MidiFx::Event& event, const MidiFx::Context& context) override;
    void onStep (MidiFx::EventList& out, const MidiFx::GridStep& step, const MidiFx::Context& context,
                 double length) override;
    bool isIdle() const override;
    void resetSteps() override;

    // The entry of n that a style plays at the current step.
    int pickIndex (int style, int n) noexcept;

private:
    bool holding() const noexcept;
    const HeldNoteList& active() const noexcept;

    HeldNoteList held, latched;
    int64_t stepCount = 0;
    int lastRandom = -1;
};

class RepeatDevice final : public StepDevice
{
public:
    explicit RepeatDevice (const MidiFx::Kind& kindToUse, int queueCapacity = defaultQueueCapacity);

    double stepLength() const override;
    void onInput (MidiFx::EventList& out, const MidiFx::Event& event, const MidiFx::Context& context) override;
    void onStep (MidiFx::EventList& out, const MidiFx::GridStep& step, const MidiFx::Context& context,
                 double length) override;
    bool isIdle() const override;
    void resetSteps() override;

private:
    double gateLength() const noexcept;

    HeldNoteList held;
    int repeatCount[16][128] {};
    double lastHit[16][128] {};
};

class EuclidDevice final : public StepDevice
{
public:
    explicit EuclidDevice (const MidiFx::Kind& kindToUse, int queueCapacity = defaultQueueCapacity);

    double stepLength() const override;
    bool startsPattern (const MidiFx::Event& noteOn) const override;
    void onInput (MidiFx::EventList& out, const MidiFx::Event& event, const MidiFx::Context& context) override;
    void onStep (MidiFx::EventList& out, const MidiFx::GridStep& step, const MidiFx::Context& context,
                 double length) override;
    bool isIdle() const override;
    void resetSteps() override;

private:
    int source() const noexcept;
    void hit (MidiFx::EventList& out, double time, double offTime, int channel, int note, int velocity, bool accent) noexcept;

    HeldNoteList held;
    int nextHeld = 0;
};
