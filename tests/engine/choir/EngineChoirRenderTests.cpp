#include "support/engine/EngineChoirTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace choir_test;

namespace
{
constexpr int scale = ChoirSettings::scaleMode;
constexpr int chord = ChoirSettings::chordMode;
constexpr int semitones = ChoirSettings::semitonesMode;

// Publishes the harmony for the choir, as the engine does under its lock.
void follow (Choir& choir, const ChoirHarmony& harmony)
{
    juce::SpinLock lock;
    choir.harmony.publish (lock, std::make_unique<ChoirHarmony> (harmony));
}

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}
} // namespace

TEST (EngineChoirRender, VoicesSingTheirHarmonyNoteOverTheLead)
{
    struct Case
    {
        const char* name;
        ChoirSettings::Voice voice;
        double leadFrequency;
        bool cMajorChord;
        float expected;
    };

    const Case cases[] {
        { "a third up in C major over A3", voice (scale, 2), 220.0, false, 60.0f },
        { "a third down in C major over A3", voice (scale, -2), 220.0, false, 53.0f },
        { "two chord tones up over A3 under C major", voice (chord, 2), 220.0, true, 64.0f },
        { "a fourth in semitones over A3", voice (semitones, 5), 220.0, false, 62.0f },
        { "an octave down", voice (semitones, 0, -1), 220.0, false, 45.0f },
        { "a step up over D4", voice (scale, 1), 293.665, false, 64.0f },
    };

    for (const auto& c : cases)
    {
        Singer singer;
        singer.playlist = playlistOf (vowel (c.leadFrequency, (int) (3.0 * rate)));
        apply (singer.choir, steady ({ c.voice }));

        ChoirHarmony harmony;
        harmony.keys = { { 0, 0, 2741 } };
        if (c.cMajorChord)
            harmony.chords = { { 0, 145 } };
        follow (singer.choir, harmony);

        singer.sing (2.5);

        EXPECT_NEAR (singer.choir.leadNote, testing_support::noteOfFrequency (c.leadFrequency), 0.5f) << c.name;
        EXPECT_NEAR (singer.heardNote (1.0), c.expected, 0.3f) << c.name;
        EXPECT_GT (singer.peak (1.0), 0.05f) << c.name;
    }
}

TEST (EngineChoirRender, KeyChangesMoveTheVoiceMidSong)
{
    // A third above A3: C in C major, C# once the key becomes A major at 2.5 s.
    Singer singer;
    singer.playlist = playlistOf (vowel (220.0, (int) (5.0 * rate)));
    apply (singer.choir, steady ({ voice (scale, 2) }));

    ChoirHarmony harmony;
    harmony.keys = { { 0, 0, 2741 }, { (int64_t) (2.5 * rate), 9, 2741 } };
    follow (singer.choir, harmony);
    singer.sing (4.5);

    EXPECT_NEAR (singer.heardNote (1.0, 2.3), 60.0f, 0.3f);
    EXPECT_NEAR (singer.heardNote (3.0), 61.0f, 0.3f);
}

TEST (EngineChoirRender, HumanisedVoicesStayNearTheirNote)
{
    Singer singer;
    singer.playlist = playlistOf (vowel (220.0, (int) (4.0 * rate)));

    ChoirSettings settings;  // default drift, vibrato and hall
    settings.voiceCount = 2;
    settings.voices[0] = voice (semitones, 4);
    settings.voices[1] = voice (semitones, 4);
    settings.voices[1].pan = 1.0f;
    apply (singer.choir, settings);

    singer.sing (3.5);
    EXPECT_NEAR (singer.heardNote (1.5), 61.0f, 0.4f);
    EXPECT_TRUE (allFinite (singer.heardLeft));
}

TEST (EngineChoirRender, SilenceThenToneNeverMakesNaNOrInfinity)
{
    for (const float hall : { 0.0f, 0.25f, 1.0f })
    {
        Singer singer;
        std::vector<float> vocal ((size_t) rate, 0.0f);
        const auto tone = vowel (196.0, (int) (1.5 * rate));
        vocal.insert (vocal.end(), tone.begin(), tone.end());
        vocal.resize (vocal.size() + (size_t) (0.5 * rate), 0.0f);
        singer.playlist = playlistOf (vocal, 4800);

        auto settings = ChoirSettings::fromVar ({});  // a new choir track's four voices
        settings.hall = hall;
        apply (singer.choir, settings);
        singer.sing (3.5);

        EXPECT_TRUE (allFinite (singer.heardLeft)) << hall;
        EXPECT_TRUE (allFinite (singer.heardRight)) << hall;
        EXPECT_LT (singer.peak (0.0) , 8.0f) << hall;
        EXPECT_GT (singer.peak (1.3), 0.01f) << hall;
    }
}

TEST (EngineChoirRender, LeadLevelAppliesEvenWithoutVoices)
{
    struct Case
    {
        float lead;
        int voices;
        float settled;
    };

    const Case cases[] {
        { -60.0f, 0, 0.0f },
        { -90.0f, 0, 0.0f },
        { -6.0f, 0, 0.5011872f },
        { 0.0f, 0, 1.0f },
        { -60.0f, 1, 0.0f },  // the lead is silent; the choir still sings
    };

    for (const auto& c : cases)
    {
        Singer singer;
        auto settings = steady ({});
        settings.lead = c.lead;
        settings.voiceCount = c.voices;
        apply (singer.choir, settings);

        singer.block (blockSize, 1.0f);
        EXPECT_NEAR (singer.left.back(), c.settled, 1.0e-5f) << c.lead;

        singer.block (blockSize, 1.0f);
        for (int i = 0; i < blockSize; ++i)
        {
            ASSERT_NEAR (singer.left[(size_t) i], c.settled, 1.0e-5f) << c.lead;
            ASSERT_NEAR (singer.right[(size_t) i], c.settled, 1.0e-5f) << c.lead;
        }
    }

    // The first block ramps from full level, so no step is heard.
    Singer ramp;
    auto settings = steady ({});
    settings.lead = -60.0f;
    apply (ramp.choir, settings);
    ramp.block (4, 1.0f);
    EXPECT_FLOAT_EQ (ramp.left[0], 0.75f);
    EXPECT_FLOAT_EQ (ramp.left[3], 0.0f);
}

TEST (EngineChoirRender, ThreeVoicesWarmUpPerBlock)
{
    Singer singer;
    singer.playlist = playlistOf (vowel (220.0, (int) rate));

    ChoirSettings settings = steady ({});
    settings.voiceCount = 16;
    apply (singer.choir, settings);

    auto freshCount = [&]
    {
        int fresh = 0;
        for (const auto& engine : singer.choir.voiceEngines)
            fresh += engine != nullptr && engine->fresh ? 1 : 0;
        return fresh;
    };

    EXPECT_EQ (freshCount(), 16);
    for (int block = 1; block <= 6; ++block)
    {
        singer.block();
        EXPECT_EQ (freshCount(), std::max (0, 16 - 3 * block)) << block;
    }
}

TEST (EngineChoirRender, ASoloVoiceSingsAloneAtFullLevel)
{
    const auto vocal = vowel (220.0, (int) (2.0 * rate));

    Singer both, alone;
    both.playlist = playlistOf (vocal);
    alone.playlist = playlistOf (vocal);

    auto soloed = steady ({ voice (scale, 2), voice (scale, -2) });
    soloed.voices[0].solo = true;
    apply (both.choir, soloed);
    apply (alone.choir, steady ({ voice (scale, 2) }));

    both.sing (1.5);
    alone.sing (1.5);

    ASSERT_EQ (both.heardLeft.size(), alone.heardLeft.size());
    for (size_t i = 0; i < both.heardLeft.size(); ++i)
    {
        ASSERT_FLOAT_EQ (both.heardLeft[i], alone.heardLeft[i]) << i;
        ASSERT_FLOAT_EQ (both.heardRight[i], alone.heardRight[i]) << i;
    }

    EXPECT_GT (alone.peak (0.5), 0.05f);
}

TEST (EngineChoirRender, AJumpResyncsAndALoopWrapDoesNot)
{
    Singer singer;
    singer.playlist = playlistOf (vowel (220.0, (int) (6.0 * rate)));
    apply (singer.choir, steady ({ voice (scale, 2), voice (scale, 4) }));

    // Loop one quarter note (24000 samples) from the song's start.
    singer.transport.setLoop (true, 0.0, 1.0);
    singer.sing (1.0);

    int64_t rendered = (int64_t) singer.heardLeft.size();
    EXPECT_TRUE (singer.choir.running);
    EXPECT_EQ (singer.choir.renderTime, rendered);  // never restarted across two wraps
    EXPECT_EQ (singer.choir.captureTime, rendered + singer.choir.lookahead);

    for (const auto& engine : singer.choir.voiceEngines)
        EXPECT_FALSE (engine != nullptr && engine->fresh);

    // A jump: capture restarts behind the new place and the voices warm up again.
    singer.transport.setLoop (false, 0.0, 1.0);
    singer.transport.locate (4.0);
    singer.block();
    EXPECT_EQ (singer.choir.renderTime, blockSize);
    ASSERT_EQ (singer.choir.windowCount, 1);
    EXPECT_EQ (singer.choir.windows[0].choirTime, 0);
    EXPECT_EQ (singer.choir.windows[0].source, 4 * 24000);
    EXPECT_EQ (singer.choir.windows[0].length, blockSize + singer.choir.lookahead);
    EXPECT_TRUE (allFinite (singer.heardLeft));
}

TEST (EngineChoirRender, NoVoicesOrNoSegmentsStopsTheChoir)
{
    Singer singer;
    singer.playlist = playlistOf (vowel (220.0, (int) rate));
    apply (singer.choir, steady ({ voice (scale, 2) }));
    singer.block();
    EXPECT_TRUE (singer.choir.running);

    singer.transport.setPlaying (false);
    singer.block();
    singer.block();
    EXPECT_FALSE (singer.choir.running);
    EXPECT_EQ (singer.peak ((double) (2 * blockSize) / rate), 0.0f);
}

TEST (EngineChoirRender, ProcessAllocatesNothing)
{
    Singer singer;
    singer.playlist = playlistOf (vowel (220.0, (int) (2.0 * rate)));
    auto settings = ChoirSettings::fromVar ({});
    settings.voiceCount = 8;
    for (int i = 4; i < 8; ++i)
        settings.voices[(size_t) i] = voice (chord, i - 5);
    apply (singer.choir, settings);

    ChoirHarmony harmony;
    harmony.keys = { { 0, 7, 1453 } };
    harmony.chords = { { 0, 145 }, { 30000, 129 } };
    follow (singer.choir, harmony);

    std::vector<float> left (blockSize), right (blockSize);
    singer.transport.setLoop (true, 0.0, 2.0);

    testing_support::AllocationCounter allocations;
    for (int block = 0; block < 200; ++block)
    {
        if (block == 150)
            singer.transport.locate (1.5);

        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        clap_event_transport event {};
        singer.transport.advance (event, blockSize);
        singer.choir.process (singer.playlist.get(), singer.transport, left.data(), right.data(), blockSize);
        singer.transport.finishBlock (nullptr, nullptr, blockSize);
    }

    EXPECT_EQ (allocations.count(), 0);
}
