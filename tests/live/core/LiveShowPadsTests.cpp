#include "live/core/LiveShowMixer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The show's pads and the stream's sound tap, on a prepared mixer with no
// live channel: what the show plays is the pads alone.

namespace
{
constexpr int padBlock = 480;  // 10 ms at 48 kHz

// A mono sound at a constant level, frames long, at the mixer's rate.
std::shared_ptr<LiveShow::DeckTrack> constantSound (int64_t frames, float level)
{
    auto sound = std::make_shared<LiveShow::DeckTrack>();
    sound->frames = frames;
    sound->samples.assign ((size_t) frames, (int16_t) (level * 32768.0f));
    return sound;
}

struct PadShow
{
    PadShow() { mixer.prepare (48000.0, padBlock); }

    // One block; answers the show's left output.
    const std::vector<float>& run()
    {
        mixer.beginBlock (padBlock);
        mixer.process (left.data(), right.data(), padBlock, nullptr, nullptr);
        return left;
    }

    LiveShow::Mixer mixer;
    std::vector<float> left = std::vector<float> (padBlock), right = std::vector<float> (padBlock);
};
} // namespace

TEST (LiveShowPads, APadStartsFromTheTopAndStopsWithAThreeMillisecondFade)
{
    PadShow show;
    const auto sound = constantSound (48000, 0.5f);
    auto& pad = show.mixer.pads[0];
    pad.sound = sound.get();

    pad.toggle();
    EXPECT_NEAR (show.run()[100], 0.5f, 1.0e-4f);
    EXPECT_TRUE (pad.playing.load());

    // Toggling a playing pad asks for a stop: 144 samples of fade, then silence.
    pad.toggle();
    const auto& out = show.run();
    EXPECT_NEAR (out[71], 0.5f * (1.0f - 72.0f / 144.0f), 1.0e-3f);
    EXPECT_EQ (out[200], 0.0f);
    EXPECT_FALSE (pad.playing.load());

    // Two toggles of a stopped pad before a block start it once, from the top.
    pad.toggle();
    pad.toggle();
    EXPECT_NEAR (show.run()[0], 0.5f, 1.0e-4f);
}

TEST (LiveShowPads, APadEndsWithItsSoundAndAOneFrameSoundNeverStarts)
{
    PadShow show;
    const auto shortSound = constantSound (100, 0.25f);
    const auto oneFrame = constantSound (1, 0.25f);
    show.mixer.pads[0].sound = shortSound.get();
    show.mixer.pads[1].sound = oneFrame.get();
    show.mixer.pads[0].toggle();
    show.mixer.pads[1].toggle();

    const auto& out = show.run();
    EXPECT_NEAR (out[50], 0.25f, 1.0e-4f);
    EXPECT_EQ (out[150], 0.0f);
    EXPECT_FALSE (show.mixer.pads[0].playing.load());
    EXPECT_FALSE (show.mixer.pads[1].playing.load());
}

TEST (LiveShowPads, SilencedPlaybackFadesThePadsOutWithinABlock)
{
    PadShow show;
    const auto sound = constantSound (48000, 0.5f);
    show.mixer.pads[0].sound = sound.get();
    show.mixer.pads[0].toggle();
    show.run();

    show.mixer.playbackSilenced.store (true);
    const auto& out = show.run();
    EXPECT_NEAR (out[padBlock - 1], 0.0f, 1.0e-6f);
    EXPECT_GT (out[0], 0.45f);
    EXPECT_EQ (show.run()[10], 0.0f);
}

TEST (LiveShowSoundTap, HoldsFourSecondsAndCountsWhatDoesntFit)
{
    LiveShow::SoundTap tap (48000.0);
    EXPECT_EQ (tap.fifo.getTotalSize(), 192000);
    EXPECT_EQ (LiveShow::SoundTap (100.0).fifo.getTotalSize(), 1024);

    std::vector<float> left (150000, 0.25f), right (150000, -0.25f);
    tap.write (left.data(), right.data(), 150000);
    tap.write (left.data(), right.data(), 150000);
    // An AbstractFifo holds one sample less than its size.
    EXPECT_EQ (tap.dropped.load(), 300000 - 191999);

    std::vector<float> outLeft (10), outRight (10);
    EXPECT_EQ (tap.read (outLeft.data(), outRight.data(), 10), 10);
    EXPECT_EQ (outLeft[9], 0.25f);
    EXPECT_EQ (outRight[9], -0.25f);
}

TEST (LiveShowSoundTap, TheStreamHearsTheShowOnlyWhileItGetsItFadingOverABlock)
{
    PadShow show;
    LiveShow::SoundTap tap (48000.0);
    show.mixer.streamTap = &tap;
    const auto sound = constantSound (48000 * 4, 0.5f);
    show.mixer.pads[0].sound = sound.get();
    show.mixer.pads[0].toggle();

    std::vector<float> left (padBlock), right (padBlock);
    show.run();
    ASSERT_EQ (tap.read (left.data(), right.data(), padBlock), padBlock);
    EXPECT_EQ (left[200], 0.0f) << "the gate is closed";

    show.mixer.streamGetsShow.store (true);
    show.run();
    tap.read (left.data(), right.data(), padBlock);
    EXPECT_NEAR (left[padBlock / 2 - 1], 0.25f, 1.0e-3f) << "half way up the fade";

    show.run();
    tap.read (left.data(), right.data(), padBlock);
    EXPECT_NEAR (left[0], 0.5f, 1.0e-4f);
}
