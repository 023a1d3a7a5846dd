#include "support/engine/EngineInsertsTestSupport.h"
#include "support/engine/AudioEngineTestDevice.h"

#include <climits>

using namespace engine_inserts_test;

namespace
{
constexpr int onMain = -1;
constexpr int missingTrack = -2;

// The track kinds by their numbers, beside the two channels above.
constexpr int instrumentTrack = (int) TrackKind::instrument;
constexpr int audioTrack = (int) TrackKind::audio;
constexpr int fxChannel = (int) TrackKind::fx;
constexpr int busTrack = (int) TrackKind::bus;

struct Refusal
{
    const char* what;
    int channelKind;  // onMain, missingTrack or a track kind
    int fillInserts;  // inserts put on the channel first
    juce::String pluginId;
    double deviceRate;  // 0: no device
    int replaceId;
    juce::String expected;
    bool pluginMade;
};
} // namespace

// Every refusal answers its sentence, deletes what it made and leaves the song
// as it was: no insert, no instrument, no id spent.
TEST_F (EngineInsertsTest, RefusalsLeaveTheSongAsItWas)
{
    const std::vector<Refusal> cases {
        { "a track that isn't there", missingTrack, 0, effectId, 0.0, 0, "That track no longer exists.", false },
        { "an unknown built-in", onMain, 0, "velmor.builtin.no-such", 0.0, 0,
          "This version of Velmor has no system tool called no-such.", false },
        { "an instrument on Main", onMain, 0, synthId, 0.0, 0,
          "Synth is an instrument. The Main channel takes effects only.", true },
        { "an instrument on an audio track", audioTrack, 0, synthId, 0.0, 0,
          "Synth is an instrument. Only an instrument track takes one.", true },
        { "an instrument on an FX channel", fxChannel, 0, synthId, 0.0, 0,
          "Synth is an instrument. Only an instrument track takes one.", true },
        { "an instrument on a bus", busTrack, 0, synthId, 0.0, 0,
          "Synth is an instrument. Only an instrument track takes one.", true },
        { "a 17th insert on Main", onMain, 16, effectId, 0.0, 0, "This channel already has 16 inserts.", true },
        { "a 17th insert on a track", instrumentTrack, 16, effectId, 0.0, 0,
          "This channel already has 16 inserts.", true },
        { "a 17th insert whose replaceId the chain doesn't hold", busTrack, 16, effectId, 0.0, 999,
          "This channel already has 16 inserts.", true },
        { "an effect that can't start at 44100 Hz", onMain, 0, failingId, 44100.0, 0,
          "Stubborn couldn't start at 44.1 kHz.", true },
        { "an effect that can't start at 48000 Hz", audioTrack, 0, failingId, 48000.0, 0,
          "Stubborn couldn't start at 48.0 kHz.", true },
        { "an effect that can't start at 96000 Hz", instrumentTrack, 0, failingId, 96000.0, 0,
          "Stubborn couldn't start at 96.0 kHz.", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshEngine();

        int channel = 0;
        if (c.channelKind == missingTrack)
            channel = 12345;
        else if (c.channelKind != onMain)
            channel = addTrack (*trackKindFromNumber (c.channelKind));

        for (int i = 0; i < c.fillInserts; ++i)
            addEffect (channel);

        engine_testing::FakeDevice device { c.deviceRate, 512 };
        if (c.deviceRate > 0.0)
            engine->audioDeviceAboutToStart (&device);

        const auto idsBefore = c.channelKind == missingTrack ? std::vector<int>() : idsOn (channel);
        const int nextIdBefore = engine->nextPluginId();
        const int alive = Plugin::instancesAlive();
        const auto madeBefore = made.size();

        int newId = -1;
        const auto message = engine->loadPlugin (channel, {}, c.pluginId, -1, c.replaceId, newId, nullptr, 0);

        EXPECT_EQ (message, c.expected);
        EXPECT_EQ (newId, 0);
        EXPECT_EQ (made.size() - madeBefore, c.pluginMade ? 1u : 0u);
        EXPECT_EQ (Plugin::instancesAlive(), alive);  // the refused plugin is gone
        EXPECT_EQ (engine->nextPluginId(), nextIdBefore);

        if (c.channelKind != missingTrack)
        {
            EXPECT_EQ (idsOn (channel), idsBefore);

            if (channel != 0)
            {
                EXPECT_EQ (track (channel).instrument, nullptr);
            }
        }
    }
}

TEST_F (EngineInsertsTest, EffectsGoIntoTheChainAtTheirPosition)
{
    const int first = addEffect (0);
    const int last = addEffect (0, 99);      // past the end: appended
    const int front = addEffect (0, 0);
    const int appended = addEffect (0, -1);  // below 0: appended
    const int middle = addEffect (0, 2);

    EXPECT_EQ (idsOn (0), (std::vector<int> { front, first, middle, last, appended }));
    EXPECT_EQ (engine->nextPluginId(), 6);
    EXPECT_EQ (engine->insertPosition (0, middle), 2);

    // A new insert is switched on and fades in over its first block.
    auto* slot = slotOn (0, first);
    ASSERT_NE (slot, nullptr);
    EXPECT_FALSE (slot->bypassed.load());
    EXPECT_EQ (slot->wet, 0.0f);
    EXPECT_EQ (engine->findPlugin (0, first), slot->plugin.get());
}

TEST_F (EngineInsertsTest, PluginsArePreparedOnlyWhenADeviceRuns)
{
    const int trackId = addTrack (Track::instrumentKind);
    addEffect (trackId);
    ASSERT_EQ (made.size(), 1u);
    EXPECT_EQ (made.back()->prepareCalls, 0);

    engine_testing::FakeDevice device { 48000.0, 256 };
    engine->audioDeviceAboutToStart (&device);
    addEffect (trackId);
    EXPECT_EQ (made.back()->prepareCalls, 1);
    EXPECT_EQ (made.back()->preparedRate, 48000.0);
    EXPECT_EQ (made.back()->preparedBlock, 256);

    int newId = -1;
    EXPECT_EQ (engine->loadPlugin (trackId, {}, synthId, -1, 0, newId, nullptr, 0), juce::String());
    EXPECT_EQ (made.back()->preparedRate, 48000.0);
    EXPECT_EQ (newId, 0);
}

namespace
{
struct WantedIdCase
{
    const char* what;
    int wantedId;
    int expectedId;
    int expectedNext;
};
} // namespace

// The song already holds insert 1 on Main, insert 2 on a track and a clip
// effect slot 3; nextPluginId stands at 8.
TEST_F (EngineInsertsTest, AWantedIdIsTakenOnlyWhenNothingHoldsIt)
{
    const std::vector<WantedIdCase> cases {
        { "a free id above the counter", 10, 10, 11 },
        { "a free id below the counter", 5, 5, 8 },
        { "the id of a Main insert", 1, 8, 9 },
        { "the id of a track insert", 2, 8, 9 },
        { "the id of a clip effect", 3, 8, 9 },
        { "no wish", 0, 8, 9 },
        { "a negative wish", -7, 8, 9 },
        { "the largest int", INT_MAX, 8, 9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshEngine();

        const int trackId = addTrack (Track::instrumentKind);
        ASSERT_EQ (addEffect (0), 1);
        ASSERT_EQ (addEffect (trackId), 2);
        auto clipEffect = std::make_shared<Track::ClipEffectSlot>();
        clipEffect->id = 3;
        clipEffect->plugin = std::make_unique<testing_support::GainPlugin>();
        engine->findTrack (trackId)->clipEffects.live().push_back (std::move (clipEffect));
        while (engine->nextPluginId() < 8)
            engine->takePluginId();

        int newId = -1;
        EXPECT_EQ (engine->loadPlugin (trackId, {}, effectId, -1, 0, newId, nullptr, c.wantedId), juce::String());
        EXPECT_EQ (newId, c.expectedId);
        EXPECT_EQ (engine->nextPluginId(), c.expectedNext);
        EXPECT_NE (slotOn (trackId, c.expectedId), nullptr);
    }
}

TEST_F (EngineInsertsTest, ReplacingAnInsertWorksOnAFullChainAndHandsTheOldOneBack)
{
    const int trackId = addTrack (Track::audioKind);
    std::vector<int> ids;
    for (int i = 0; i < InsertChain::maxSlots; ++i)
        ids.push_back (addEffect (trackId));

    auto* oldPlugin = static_cast<ScreenEffect*> (made[5]);
    AudioEngine::Replaced replaced;
    int newId = -1;
    const auto message = engine->loadPlugin (trackId, {}, effectId, -1, ids[5], newId, &replaced, 0);

    EXPECT_EQ (message, juce::String());
    EXPECT_EQ (newId, 17);
    ASSERT_NE (replaced.insert, nullptr);
    EXPECT_EQ (replaced.insert->id, ids[5]);
    EXPECT_EQ (replaced.insert->plugin.get(), oldPlugin);
    EXPECT_EQ (oldPlugin->screenCloses, 1);
    EXPECT_EQ (replaced.index, 5);
    EXPECT_EQ (replaced.instrument, nullptr);

    ids[5] = newId;
    EXPECT_EQ (idsOn (trackId), ids);
    EXPECT_EQ (slotOn (trackId, newId)->wet, 0.0f);
}

TEST_F (EngineInsertsTest, AReplacedInsertWithoutARecordIsDeleted)
{
    const int first = addEffect (0);
    const int second = addEffect (0);
    const int alive = Plugin::instancesAlive();

    int newId = -1;
    EXPECT_EQ (engine->loadPlugin (0, {}, effectId, -1, first, newId, nullptr, 0), juce::String());
    EXPECT_EQ (Plugin::instancesAlive(), alive);
    EXPECT_EQ (idsOn (0), (std::vector<int> { newId, second }));
}

TEST_F (EngineInsertsTest, AReplaceIdTheChainDoesNotHoldAddsAtThePosition)
{
    const int first = addEffect (0);
    const int second = addEffect (0);

    AudioEngine::Replaced replaced;
    int newId = -1;
    EXPECT_EQ (engine->loadPlugin (0, {}, effectId, 1, 77, newId, &replaced, 0), juce::String());
    EXPECT_EQ (idsOn (0), (std::vector<int> { first, newId, second }));
    EXPECT_EQ (replaced.insert, nullptr);
    EXPECT_EQ (replaced.index, -1);
}

TEST_F (EngineInsertsTest, AnInstrumentNamesATrackOnlyWhileItsNameIsAutomatic)
{
    struct Case
    {
        const char* what;
        bool userNamed;
        juce::String pluginId;
        juce::String expectedName;  // empty: the name it had
    };

    const std::vector<Case> cases {
        { "an automatic name", false, synthId, "Synth" },
        { "a name the user gave", true, synthId, {} },
        { "an instrument without a name", false, namelessSynthId, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshEngine();

        const int trackId = addTrack (Track::instrumentKind);
        if (c.userNamed)
        {
            track (trackId).name = "Lead";
            track (trackId).nameIsAutomatic = false;
        }

        const auto nameBefore = track (trackId).name;
        int newId = -1;
        EXPECT_EQ (engine->loadPlugin (trackId, {}, c.pluginId, -1, 0, newId, nullptr, 0), juce::String());
        EXPECT_EQ (track (trackId).name, c.expectedName.isEmpty() ? nameBefore : c.expectedName);
        EXPECT_EQ (track (trackId).nameIsAutomatic, ! c.userNamed);
        EXPECT_EQ (track (trackId).instrument.get(), made.back());
    }
}

TEST_F (EngineInsertsTest, ReplacingAnInstrumentHandsTheOldOneBackSwitchedOn)
{
    const int trackId = addTrack (Track::instrumentKind);
    int newId = -1;
    ASSERT_EQ (engine->loadPlugin (trackId, {}, synthId, -1, 0, newId, nullptr, 0), juce::String());
    auto* oldSynth = static_cast<ScreenSynth*> (made.back());

    auto& t = track (trackId);
    t.instrumentOff.store (true);
    t.midiResetPending.store (false);
    const int changesBefore = t.changeCount;

    AudioEngine::Replaced replaced;
    ASSERT_EQ (engine->loadPlugin (trackId, {}, synthId, -1, 0, newId, &replaced, 0), juce::String());

    EXPECT_EQ (newId, 0);
    EXPECT_EQ (replaced.instrument.get(), oldSynth);
    EXPECT_EQ (replaced.insert, nullptr);
    EXPECT_EQ (replaced.index, -1);
    EXPECT_EQ (oldSynth->screenCloses, 1);
    EXPECT_EQ (t.instrument.get(), made.back());
    EXPECT_FALSE (t.instrumentOff.load());
    EXPECT_TRUE (t.midiResetPending.load());
    EXPECT_EQ (t.changeCount, changesBefore + 1);

    // Without a record the replaced instrument is deleted.
    const int alive = Plugin::instancesAlive();
    ASSERT_EQ (engine->loadPlugin (trackId, {}, synthId, -1, 0, newId, nullptr, 0), juce::String());
    EXPECT_EQ (Plugin::instancesAlive(), alive);
}

TEST_F (EngineInsertsTest, LoadingOntoATrackMarksItChanged)
{
    const int trackId = addTrack (Track::busKind);
    const int before = track (trackId).changeCount;
    addEffect (trackId);
    EXPECT_EQ (track (trackId).changeCount, before + 1);
}
