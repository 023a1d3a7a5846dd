#pragma once

#include "dsp/AnalogBoardParams.h"
#include "dsp/board/BoardEffects.h"
#include "dsp/dynamics/CompressorCore.h"
#include "dsp/levels/LevelMeter.h"

#include <array>
#include <memory>
#include <vector>

// The analog board's master section, one per song. Every strip adds its
// post-fader signal into the mix bus and its sends into the plate and echo
// buses; then process adds the plate reverb's and tape echo's returns to the
// mix, runs the bus compressor and the tape machine over it, applies the
// master fader and writes Main, metering it on the way out. Audio thread
// only, under the engine's lock; the settings are picked up through their
// changeCount.
class BoardMaster
{
public:
    enum Bus
    {
        mixBus = 0,
        plateBus = 1,
        echoBus = 2,
        busCount = 3
    };

    BoardMaster();
    BoardMaster (const BoardMaster&) = delete;
    BoardMaster& operator= (const BoardMaster&) = delete;

    // Message thread, no block running: buffers for the block size, effects
    // at the rate, then everything cleared at once.
    void prepare (double sampleRate, int maxBlock);
    // Everything cleared at once.
    void clear() noexcept;
    // As clear, but the plate's and echo's memory is zeroed over the
    // following blocks (65536 samples a block), their returns silent until
    // then: switching the board on doesn't spike the audio thread.
    void reset() noexcept;

    // Audio thread, at a board block's start: each bus cleared for numSamples (at most its length).
    void clearBuses (int numSamples) noexcept;
    // Audio thread: bus b's pair, which the strips add into.
    float* busLeft (int bus) noexcept;
    float* busRight (int bus) noexcept;
    int busLength() const noexcept { return size; }

    // Audio thread: the buses through the section into Main's pair (which
    // arrives empty) for numSamples; tempo in beats a minute.
    void process (float* mainLeft, float* mainRight, int numSamples, double tempo, bool restart) noexcept;

    // The effect settings rebuilt from the values (process does it when the count moved).
    void update() noexcept;

    float echoDelaySamples() const noexcept { return echo->targetDelay(); }
    const CompressorCore& busCompressor() const noexcept { return busComp; }
    bool isClearingTails() const noexcept { return clearingTails; }

    AnalogBoard::Settings<AnalogBoard::masterRows> settings { AnalogBoard::masterTable() };
    LevelMeter meter;

private:
    void setEchoTiming (double tempo) noexcept;
    float value (int row) const noexcept { return settings.get (row); }

    double sampleRate = 48000.0;
    int seenChangeCount = -1;
    int size = 0;
    std::array<std::vector<float>, 2 * busCount> buses;
    std::array<bool, busCount> busClear {};
    std::array<std::vector<float>, 2> scratch;
    std::unique_ptr<PlateReverb> plate;
    std::unique_ptr<TapeEcho> echo;
    std::unique_ptr<TapeMachine> tape;
    CompressorCore busComp;
    bool busCompWasOn = false, tapeWasOn = false;
    bool clearingTails = false;
    bool gainsFresh = true;
    float masterGain = 1.0f, plateReturnGain = 1.0f, echoReturnGain = 1.0f;
};
