#pragma once

#include "dsp/AnalogBoardParams.h"
#include "live/core/LiveShowParams.h"

#include "live/core/LiveShowChannel.h"
#include "live/core/LiveShowDeck.h"
#include "live/core/LiveShowSoundTap.h"

#include <array>
#include <memory>
#include <vector>

// The Live Show's DJ mixer. The engine owns exactly one, prepares it with the
// device, clears it with the song and, while the show is on, runs it once per
// block: every live channel (a song track the user put on the show) through
// its channel stage into the channel bus and the cue bus, then the show's
// master output and the headphones. The decks, the pads, the ducking and the
// master chain join the channel bus as the show engine grows; until then the
// master output is the channels under the master fader.
namespace LiveShow
{
// A one-shot sound on the show's pads. The page toggles it; the audio
// thread takes the request at its next block.
struct Pad
{
    // Message thread: a stop while it plays, else a start from the top.
    void toggle() noexcept { command.exchange (playing.load() ? 2 : 1); }

    std::atomic<int32_t> command { 0 };  // 0 none, 1 start from the top, 2 stop
    std::atomic<bool> playing { false };
    const DeckTrack* sound = nullptr;    // the engine keeps it alive
    double position = 0.0;               // in the sound's frames
    float level = 0.0f;                  // the stop fade
    bool stopping = false;
};

class Mixer
{
public:
    static constexpr int numDecks = 4;
    static constexpr int numPads = 8;

    // Values at their defaults, sample rate 48000, then resetParams.
    Mixer();

    Mixer (const Mixer&) = delete;
    Mixer& operator= (const Mixer&) = delete;

    // Every mixer and deck value back to its default (each set's counter
    // moves), then decks 1 and 3 assigned to "A" and decks 2 and 4 to "B".
    void resetParams();

    // Before the device starts: a non-positive rate means 48000.
    void prepare (double rate, int maxBlock);

    // Back to rest, as when the show is switched on.
    void reset();

    // Audio thread, once per block before the channels: the block's length
    // (at most the prepared one) and its buses cleared.
    void beginBlock (int numSamples) noexcept;
    // Audio thread: one live channel's block, as the engine rendered its track.
    void mixChannel (Channel& channel, const float* left, const float* right, int numSamples) noexcept;
    // Audio thread, once per block after every channel: writes (doesn't add)
    // the show's master output into mainLeft/mainRight and the headphones mix
    // into phonesLeft/phonesRight (both null: no headphones output chosen).
    void process (float* mainLeft, float* mainRight, int numSamples, float* phonesLeft, float* phonesRight) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockLength() const noexcept { return preparedLength; }

    AnalogBoard::Settings<mixerRows> values;
    std::array<std::unique_ptr<AnalogBoard::Settings<deckRows>>, numDecks> deckValues;
    std::array<Deck, numDecks> decks;
    std::array<Pad, numPads> pads;

    // The show's switches (message thread): the mics, or the decks and pads,
    // silenced; the stream gets the show.
    std::atomic<bool> micsSilenced { false };
    std::atomic<bool> playbackSilenced { false };
    std::atomic<bool> streamGetsShow { false };

    // Set by the engine under its spin lock: the night's recording of the
    // show's output (with the samples written to it) and the stream's tap.
    RecordingSink* recorder = nullptr;
    std::atomic<int64_t> recordedSamples { 0 };
    SoundTap* streamTap = nullptr;

    // Any thread: the master output's peaks in dB (-100 at rest).
    std::atomic<float> meterLeftDb { -100.0f };
    std::atomic<float> meterRightDb { -100.0f };

private:
    void mixHeadphones (const float* mainLeft, const float* mainRight, float* phonesLeft, float* phonesRight,
                        int n) noexcept;
    void renderPads (int n) noexcept;
    void recordDecks (int n) noexcept;
    void feedStream (const float* mainLeft, const float* mainRight, int n) noexcept;
    const float* silence (int n) noexcept;

    // Rows of the mixer's and the channels' tables.
    const int volumeRow, padsRow, phonesMixRow, phonesLevelRow, phonesSplitRow;
    const int channelVolumeRow, channelPanRow, channelMuteRow, channelDuckRow, channelPhonesRow;

    double sampleRate = 48000.0;
    int preparedLength = 0;
    int blockLength = 0;

    std::array<std::vector<float>, 2> channelBus, cueBus, padBus, scratch;
    std::vector<float> duckKey;  // mono: what the channels send to duck the music
    bool channelBusClear = true;
    bool cueActive = false;
    bool firstBlock = true;  // every gain starts at its value instead of ramping

    float previousMasterGain = 0.0f;
    float previousPadGain = 0.0f;
    float previousPlaybackGate = 1.0f;
    float previousStreamGate = 0.0f;
    float previousPhonesLevel = 0.0f;
    float previousCueWeight = 0.0f;
    float previousMasterWeight = 1.0f;
};
} // namespace LiveShow
