#pragma once

#include "plugins/midifx/MidiFxContext.h"
#include "plugins/midifx/MidiFxDevice.h"

#include <cstdint>

// The kinds that change how hard, how long or exactly when notes sound:
// velocity scaling and curves, note lengths, echoes, strums and small random
// changes. Milliseconds become quarter notes at the block's tempo.

class VelocityDevice final : public MidiFx::Device
{
public:
    using MidiFx::Device::Device;
    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context) override;
};

class VelocityCurveDevice final : public MidiFx::Device
{
public:
    using MidiFx::Device::Device;
    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context) override;
};

// Fixed lengths, stretched lengths, or legato: each note rings until the next starts.
class LengthDevice final : public MidiFx::Device
{
public:
    static constexpr int maxLegato = 32;

    LengthDevice (const MidiFx::Kind& kindToUse, int queueCapacity = defaultQueueCapacity);
    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context) override;
    void reset() override;

private:
    struct LegatoNote
    {
        int channel = 0;
        int note = 0;
        int ended = 0;
    };

    double noteStart[16][128];
    uint8_t modeAtStart[16][128];
    LegatoNote legato[maxLegato];
    int legatoCount = 0;
    double legatoGroupTime = -1.0e9;
};

// Repeats each note, softer each time, stepping through the key.
class EchoDevice final : public MidiFx::Device
{
public:
    static constexpr int maxEchoes = 16;

    struct KeyState
    {
        uint8_t active = 0;
        uint8_t dryPlayed = 1;
        double noteOnTime = 0.0;
        double spacing = 0.5;
        int echoCount = 0;
        uint8_t echoNotes[maxEchoes] {};
        double echoStarts[maxEchoes] {};
    };

    EchoDevice (const MidiFx::Kind& kindToUse, int queueCapacity = defaultQueueCapacity);
    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context) override;
    void reset() override;

private:
    KeyState keys[16][128];
    int pendingEchoes = 0;
};

// Spreads the notes of a chord like a strum.
class StrumDevice final : public MidiFx::Device
{
public:
    StrumDevice (const MidiFx::Kind& kindToUse, int queueCapacity = defaultQueueCapacity);
    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context) override;
    void reset() override;

private:
    double strumDelay[16][128];
    double strumGroupTime = -1.0e9;
    int strumIndex = 0;
    uint8_t strumUp = 1;
    uint8_t firstStrum = 1;
};

// Small random changes in timing, velocity and length.
class HumanizeDevice final : public MidiFx::Device
{
public:
    HumanizeDevice (const MidiFx::Kind& kindToUse, int queueCapacity = defaultQueueCapacity);
    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context) override;
    void reset() override;

private:
    double uniform() noexcept;

    double noteOnTime[16][128];
    double shiftedOnTime[16][128];
    double lengthFactor[16][128];
};
