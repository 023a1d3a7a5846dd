#pragma once

#include "dsp/AnalogBoardParams.h"
#include "dsp/board/StripDynamics.h"
#include "dsp/filters/BiquadCoefficients.h"
#include "dsp/levels/LevelMeter.h"

#include <array>
#include <cstdint>
#include <vector>

class BoardMaster;

// One channel strip of the analog board. It shapes a track's stereo output
// in a fixed order: preamp (trim, polarity, drive), high-pass, four-band EQ,
// compressor, two dynamic-EQ bells keyed by this or another track, then pan
// and fader, and adds the result into the master section's mix bus with
// post-fader sends into its plate and echo buses; it meters its output.
//
// It runs in two phases a block, because a bell may be keyed by a track whose
// strip hasn't run yet: process (preamp to compressor, and a copy of the
// result as the key other strips hear) for every track, then mixInto (the
// bells with the key, fader, pan, sends, meter) once every track's first
// phase ran. Both run on the audio thread under the engine's lock; the
// settings are written by the message thread and picked up through their
// changeCount, every change crossfaded or ramped over one block.
class BoardStrip
{
public:
    // The preamp, high-pass and EQ coefficients, rebuilt from the settings.
    struct ChannelFilter
    {
        float inputGain = 1.0f;  // trim, negated for phase
        float preGain = 1.0f, bias = 0.0f, biasOut = 0.0f, normalise = 1.0f;
        bool driveOn = false, highPassOn = false, eqOn = true;
        BiquadCoefficients highPass;
        std::array<BiquadCoefficients, 4> eq {};  // low shelf, low-mid, high-mid, high shelf
    };

    // One channel's running state through a ChannelFilter.
    struct ChannelFilterState
    {
        BiquadState highPass;
        std::array<BiquadState, 4> eq {};
        double lastClip = 0.0;  // the drive's last soft-clip output
        double lastDc = 0.0;    // the DC blocker's last output
    };

    BoardStrip();
    BoardStrip (const BoardStrip&) = delete;
    BoardStrip& operator= (const BoardStrip&) = delete;

    // Message thread, no block running: buffers for the block size, then reset.
    void prepare (double sampleRate, int maxBlock);
    // Back to rest (the engine does it when board mixing comes on).
    void reset() noexcept;

    // Phase one: the track's block (read only) through preamp, filters and
    // compressor into the output, stamped with the block's serial. Nothing
    // (and nothing pending) when the count isn't positive or a channel is missing.
    void process (const float* left, const float* right, int count, uint64_t blockSerial, bool restart) noexcept;
    // Phase two, once per block after every phase one: the bells with the
    // key (null: none), then pan, fader and sends into the master's buses.
    // audible false silences the strip and its sends (mute, solo elsewhere).
    void mixInto (BoardMaster& master, const float* keyLeft, const float* keyRight, bool audible,
                  bool restart) noexcept;

    ChannelFilter makeChannelFilter() const noexcept;

    // The output (post-fader after phase two) and the key other strips hear.
    const float* outputLeft() const noexcept { return output[0].data(); }
    const float* outputRight() const noexcept { return output[1].data(); }
    const float* keyLeft() const noexcept { return key[0].data(); }
    const float* keyRight() const noexcept { return key[1].data(); }
    int outputLength() const noexcept { return samplesReady; }
    uint64_t processedStamp() const noexcept { return serial; }
    // Phase one ran in the block with this serial.
    bool hasSignal (uint64_t blockSerial) const noexcept { return samplesReady > 0 && serial == blockSerial; }
    bool isPending() const noexcept { return pending; }

    // The rows the render reads every block.
    float mute() const noexcept;
    float solo() const noexcept;
    int keyTrack() const noexcept;

    const ChannelFilter& channelFilter() const noexcept { return current; }
    float compressorReduction() const noexcept { return compReadout; }
    float dynamicEqReduction() const noexcept { return dynamicEq.gainReductionDb(); }

    AnalogBoard::Settings<AnalogBoard::stripRows> settings { AnalogBoard::stripTable() };
    LevelMeter meter;

private:
    void rebuild (int n, bool crossfade) noexcept;
    void filterBlock (int n) noexcept;
    void runCompressor (int n) noexcept;
    float value (int row) const noexcept { return settings.get (row); }

    double sampleRate = 48000.0;
    int seenChangeCount = -1;
    ChannelFilter current;
    std::array<ChannelFilterState, 2> channelState {};
    StripCompressor compressor;
    DynamicEq dynamicEq;
    float leftGain = 1.0f, rightGain = 1.0f, plateGain = 0.0f, echoGain = 0.0f;
    std::array<std::vector<float>, 2> output, scratch, key;
    const float* input[2] = { nullptr, nullptr };
    int samplesReady = 0;
    uint64_t serial = 0;
    bool compWasOn = false;
    bool fresh = true;
    bool gainsFresh = true;
    bool pending = false;
    float compReadout = 0.0f;
};
