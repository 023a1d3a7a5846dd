#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

// AudioEngine::setChoir and choirSettingsOf: which tracks take a choir, how
// voices are made and kept, and when the track counts as changed.
namespace
{
class EngineChoirSet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vocal = engine.addTrack (Track::audioKind, 0);
        instrument = engine.addTrack (Track::instrumentKind, 0);
        ASSERT_TRUE (vocal > 0 && instrument > 0);
    }

    Track& track (int id) { return *engine.findTrack (id); }

    static ChoirSettings withVoices (int count)
    {
        ChoirSettings settings;
        settings.voiceCount = count;
        for (int i = 0; i < count; ++i)
            settings.voices[(size_t) i].interval = i % 3;
        return settings;
    }

    AudioEngine engine;
    int vocal = 0, instrument = 0;
};
} // namespace

TEST_F (EngineChoirSet, OnlyAnAudioTrackTakesAChoir)
{
    EXPECT_FALSE (engine.setChoir (instrument, withVoices (2)));
    EXPECT_EQ (track (instrument).choir, nullptr);
    EXPECT_FALSE (engine.setChoir (4321, withVoices (2)));
    EXPECT_FALSE (engine.choirSettingsOf (vocal).has_value());
    EXPECT_FALSE (engine.choirSettingsOf (4321).has_value());

    EXPECT_TRUE (engine.setChoir (vocal, withVoices (2)));
    ASSERT_NE (track (vocal).choir, nullptr);
    ASSERT_TRUE (engine.choirSettingsOf (vocal).has_value());
    EXPECT_EQ (*engine.choirSettingsOf (vocal), withVoices (2));
}

TEST_F (EngineChoirSet, ANewChoirIsPreparedAtTheDevicesRateOr48000)
{
    ASSERT_TRUE (engine.setChoir (vocal, withVoices (3)));
    const auto& choir = *track (vocal).choir;

    EXPECT_EQ (choir.sampleRate, 48000.0);
    EXPECT_GT (choir.lookahead, 0);
    EXPECT_GT (choir.analysisDelay, 0);
    EXPECT_LT (choir.analysisDelay, choir.lookahead);
    EXPECT_EQ (choir.tracker.decimation(), 4);

    for (int i = 0; i < Choir::maxVoices; ++i)
    {
        const auto* voice = choir.voiceEngines[(size_t) i].get();
        if (i < 3)
        {
            ASSERT_NE (voice, nullptr) << i;
            EXPECT_TRUE (voice->prepared);
            EXPECT_EQ (voice->index, i);
        }
        else
        {
            EXPECT_EQ (voice, nullptr) << i;
        }
    }
}

TEST_F (EngineChoirSet, VoicesAreKeptWhenFewerAreUsedAndComeBackTheSame)
{
    ASSERT_TRUE (engine.setChoir (vocal, withVoices (4)));
    const auto* third = track (vocal).choir->voiceEngines[2].get();

    ASSERT_TRUE (engine.setChoir (vocal, withVoices (1)));
    EXPECT_EQ (track (vocal).choir->voiceEngines[2].get(), third);

    ASSERT_TRUE (engine.setChoir (vocal, withVoices (6)));
    EXPECT_EQ (track (vocal).choir->voiceEngines[2].get(), third);
    EXPECT_NE (track (vocal).choir->voiceEngines[5], nullptr);
}

TEST_F (EngineChoirSet, TheSameSettingsTwiceMarkTheTrackChangedOnce)
{
    const auto before = track (vocal).changeCount;
    ASSERT_TRUE (engine.setChoir (vocal, withVoices (2)));
    EXPECT_EQ (track (vocal).changeCount, before + 1);

    ASSERT_TRUE (engine.setChoir (vocal, withVoices (2)));
    EXPECT_EQ (track (vocal).changeCount, before + 1);

    auto louder = withVoices (2);
    louder.voices[1].level = -3.0f;
    ASSERT_TRUE (engine.setChoir (vocal, louder));
    EXPECT_EQ (track (vocal).changeCount, before + 2);

    // A new choir with default settings is a change too.
    const auto other = engine.addTrack (Track::audioKind, 0);
    const auto otherBefore = track (other).changeCount;
    ASSERT_TRUE (engine.setChoir (other, ChoirSettings{}));
    EXPECT_EQ (track (other).changeCount, otherBefore + 1);
}

TEST_F (EngineChoirSet, AChoirNeverFollowsItsOwnTrackAndValuesAreClamped)
{
    auto settings = withVoices (1);
    settings.chordTrack = vocal;
    settings.hall = 5.0f;
    settings.voices[0].interval = 40;

    ASSERT_TRUE (engine.setChoir (vocal, settings));
    const auto stored = *engine.choirSettingsOf (vocal);
    EXPECT_EQ (stored.chordTrack, 0);
    EXPECT_EQ (stored.hall, 1.0f);
    EXPECT_EQ (stored.voices[0].interval, 7);
}

TEST_F (EngineChoirSet, ADroppedChoirRenderIsUnfrozen)
{
    ASSERT_TRUE (engine.setChoir (vocal, withVoices (1)));
    track (vocal).frozenFile = "/frozen/vocal.wav";

    ASSERT_TRUE (engine.setChoir (vocal, withVoices (2)));
    EXPECT_FALSE (track (vocal).isFrozen());
}
