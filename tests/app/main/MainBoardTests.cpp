#include "app/main/MainComponent.h"
#include "app/main/SentEvents.h"

#include "engine/AudioEngine.h"
#include "engine/tracks/Track.h"
#include "support/engine/EngineMixdownTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The board's side of the page: the "board" event's actions, the payloads
// it sends, the mastering mode and DOVA Zero's board controls, called
// directly with the events caught as the page would get them.

namespace
{
using velmor::MainComponent;

using Event = testing_support::SentEvent;

using testing_support::object;

class MainBoardTest : public ::testing::Test
{
public:
    // Also between the cases of a table: a new engine and component, no events.
    void SetUp() override
    {
        events.clear();
        main.reset();
        engine = std::make_unique<AudioEngine>();
        // The engine starts with one instrument track; the cases bring their own.
        while (! engine->tracks().empty())
        {
            int index = 0;
            engine->takeTrack (engine->tracks().front()->id, index);
        }
        main = std::make_unique<MainComponent> (*engine);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { events.push_back ({ id, payload }); });
    }

    void TearDown() override
    {
        main.reset();
        engine.reset();
    }

    int addTrack (TrackKind kind) { return engine->addTrack (kind, 0); }
    Track& track (int id) { return *engine->findTrack (id); }

    float strip (int id, const char* row) { return track (id).board.settings.get (AnalogBoard::stripIndex (row)); }
    float master (const char* row) { return engine->boardSections().master().get (AnalogBoard::masterIndex (row)); }
    float mastering (const char* row)
    {
        return engine->boardSections().mastering().get (AnalogBoard::masteringIndex (row));
    }

    void board (juce::var payload) { main->handleBoard (payload); }

    int count (const char* id) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.id == id ? 1 : 0;
        return n;
    }

    const Event* last (const char* id) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->id == id)
                return &*it;
        return nullptr;
    }

    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;
    std::vector<Event> events;
};
} // namespace

TEST_F (MainBoardTest, SetStoresTheLegalValueWhereThePayloadSays)
{
    const int instrument = addTrack (Track::instrumentKind);
    const int bus = addTrack (Track::busKind);
    const int audio = addTrack (Track::audioKind);

    struct Case
    {
        const char* what;
        juce::var strip;
        const char* id;
        juce::var value;
        std::function<float (MainBoardTest&)> read;
        float expected;
        bool changed;
    };
    const std::vector<Case> cases {
        { "master plateDecay 250 stores 100", "master", "plateDecay", 250.0,
          [] (MainBoardTest& t) { return t.master ("plateDecay"); }, 100.0f, true },
        { "strip 0 is the master section", 0, "plateReturn", -3.0, [] (MainBoardTest& t) { return t.master ("plateReturn"); },
          -3.0f, true },
        { "a mastering row", "mastering", "eqMid", 4.0, [] (MainBoardTest& t) { return t.mastering ("eqMid"); }, 4.0f, true },
        { "a missing value counts as 0", "mastering", "ceiling", juce::var(),
          [] (MainBoardTest& t) { return t.mastering ("ceiling"); }, 0.0f, true },
        { "a strip row on an instrument track", instrument, "volume", -6.0,
          [instrument] (MainBoardTest& t) { return t.strip (instrument, "volume"); }, -6.0f, true },
        { "a value that isn't a number changes nothing", instrument, "pan", "left",
          [instrument] (MainBoardTest& t) { return t.strip (instrument, "pan"); }, 0.0f, false },
        { "a name not in the table changes nothing", "master", "volume", 3.0,
          [] (MainBoardTest& t) { return t.master ("masterVolume"); }, 0.0f, false },
        { "a bus has no strip", bus, "volume", -6.0, [bus] (MainBoardTest& t) { return t.strip (bus, "volume"); }, 0.0f, false },
        { "a track that doesn't exist", 999, "volume", -6.0,
          [instrument] (MainBoardTest& t) { return t.strip (instrument, "volume"); }, 0.0f, false },
        { "deqKey to its own track stores 0", audio, "deqKey", (double) audio,
          [audio] (MainBoardTest& t) { return t.strip (audio, "deqKey"); }, 0.0f, true },
        { "deqKey to a bus stores 0", audio, "deqKey", (double) bus,
          [audio] (MainBoardTest& t) { return t.strip (audio, "deqKey"); }, 0.0f, true },
        { "deqKey to an instrument track stores its id", audio, "deqKey", (double) instrument,
          [audio] (MainBoardTest& t) { return t.strip (audio, "deqKey"); }, (float) instrument, true },
        { "deqKey to a track that doesn't exist stores 0", audio, "deqKey", 999.0,
          [audio] (MainBoardTest& t) { return t.strip (audio, "deqKey"); }, 0.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        addTrack (Track::instrumentKind);
        addTrack (Track::busKind);
        addTrack (Track::audioKind);
        board (object ({ { "action", "set" }, { "strip", c.strip }, { "id", c.id }, { "value", c.value } }));
        EXPECT_FLOAT_EQ (c.read (*this), c.expected);
        EXPECT_EQ (main->isSongChanged(), c.changed);
        EXPECT_EQ (count ("song"), c.changed ? 1 : 0);
        // The page already shows what it set.
        EXPECT_EQ (count ("board"), 0);
    }
}

TEST_F (MainBoardTest, MasteringOnAndModeResendTheTrackList)
{
    board (object ({ { "action", "set" }, { "strip", "mastering" }, { "id", "on" }, { "value", 1.0 } }));
    const auto* tracks = last ("tracks");
    ASSERT_NE (tracks, nullptr);
    EXPECT_EQ (tracks->payload["notice"].toString(), "");
    EXPECT_TRUE ((bool) tracks->payload["masteringOn"]);
    EXPECT_FALSE ((bool) tracks->payload["boardMixing"]);

    events.clear();
    board (object ({ { "action", "set" }, { "strip", "mastering" }, { "id", "eqLow" }, { "value", 1.0 } }));
    EXPECT_EQ (count ("tracks"), 0);
}

TEST_F (MainBoardTest, ResetsAndTheBoardState)
{
    const int id = addTrack (Track::audioKind);
    auto& values = engine->boardSections().mastering();
    values.set (AnalogBoard::masteringIndex ("on"), 1.0f);
    values.set (AnalogBoard::masteringIndex ("mode"), 2.0f);
    values.set (AnalogBoard::masteringIndex ("eqLow"), 5.0f);
    values.set (AnalogBoard::masteringIndex ("limitGain"), 6.0f);
    const int before = values.changeCount.load();

    board (object ({ { "action", "reset" }, { "strip", "mastering" } }));
    EXPECT_EQ (mastering ("on"), 1.0f);
    EXPECT_EQ (mastering ("mode"), 2.0f);
    EXPECT_EQ (mastering ("eqLow"), 0.0f);
    EXPECT_EQ (mastering ("limitGain"), 0.0f);
    EXPECT_EQ (values.changeCount.load(), before + 3);
    EXPECT_TRUE (main->isSongChanged());
    EXPECT_EQ (count ("board"), 1);

    track (id).board.settings.set (AnalogBoard::stripIndex ("volume"), -10.0f);
    engine->boardSections().master().set (AnalogBoard::masterIndex ("plateDecay"), 80.0f);
    board (object ({ { "action", "reset" }, { "strip", id } }));
    EXPECT_EQ (strip (id, "volume"), 0.0f);
    EXPECT_EQ (master ("plateDecay"), 80.0f);
    board (object ({ { "action", "reset" }, { "strip", 0 } }));
    EXPECT_NE (master ("plateDecay"), 80.0f);

    // A track that doesn't exist: nothing, not even a board state.
    events.clear();
    board (object ({ { "action", "reset" }, { "strip", 999 } }));
    EXPECT_EQ (count ("board"), 0);

    // The board state: keys in order, a strip per instrument or audio track.
    addTrack (Track::fxKind);
    board (object ({ { "action", "state" } }));
    const auto* state = last ("board");
    ASSERT_NE (state, nullptr);
    auto* props = state->payload.getDynamicObject();
    ASSERT_NE (props, nullptr);
    juce::StringArray keys;
    for (const auto& p : props->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "mixing,specs,strips,master,mastering,masteringMode");
    ASSERT_EQ (state->payload["strips"].size(), 1);
    EXPECT_EQ ((int) state->payload["strips"][0]["id"], id);
    EXPECT_EQ ((double) state->payload["strips"][0]["values"]["volume"], 0.0);
    EXPECT_EQ ((double) state->payload["mastering"]["mode"], 2.0);
    EXPECT_EQ (state->payload["masteringMode"].toString(), "masterOnly");

    const auto& specs = state->payload["specs"];
    EXPECT_EQ (specs["strip"].size(), AnalogBoard::stripRows);
    EXPECT_EQ (specs["master"].size(), AnalogBoard::masterRows);
    ASSERT_EQ (specs["mastering"].size(), AnalogBoard::masteringRows);
    const auto& on = specs["mastering"][0];
    const auto& mode = specs["mastering"][1];
    juce::StringArray specKeys;
    for (const auto& p : mode.getDynamicObject()->getProperties())
        specKeys.add (p.name.toString());
    EXPECT_EQ (specKeys.joinIntoString (","), "id,name,section,kind,min,max,default,unit,choices");
    EXPECT_EQ (on["kind"].toString(), "toggle");
    EXPECT_FALSE (on.hasProperty ("choices"));
    EXPECT_EQ (mode["kind"].toString(), "choice");
    EXPECT_EQ (mode["choices"].size(), 3);
    EXPECT_EQ (mode["choices"][2].toString(), "Master only");

    // No page, no board state.
    main->setEventEmitter (nullptr);
    main->sendBoardState();
}

TEST_F (MainBoardTest, MasteringModeCountsTheTracksHoldingClips)
{
    const int audio = addTrack (Track::audioKind);
    const int instrument = addTrack (Track::instrumentKind);
    EXPECT_EQ (main->masteringMode(), "mixAndMaster");

    MidiClip take;
    take.audioFile = "/takes/mix.wav";
    take.audioLength = 2.0;
    ASSERT_NE (engine->addClip (audio, take, false), 0);
    EXPECT_EQ (main->masteringMode(), "masterOnly");

    MidiClip notes;
    ASSERT_NE (engine->addClip (instrument, notes, false), 0);
    EXPECT_EQ (main->masteringMode(), "mixAndMaster");

    engine->boardSections().mastering().set (AnalogBoard::masteringIndex ("mode"), 2.0f);
    EXPECT_EQ (main->masteringMode(), "masterOnly");
    engine->boardSections().mastering().set (AnalogBoard::masteringIndex ("mode"), 1.0f);
    EXPECT_EQ (main->masteringMode(), "mixAndMaster");
}

TEST_F (MainBoardTest, SwitchingMixingOnTakesOverTheConsoleFirst)
{
    const int id = addTrack (Track::instrumentKind);
    track (id).volume.store (-9.0f);
    track (id).pan.store (0.5f);

    board (object ({ { "action", "mixing" }, { "on", true } }));
    EXPECT_TRUE (engine->isBoardMixing());
    EXPECT_FLOAT_EQ (strip (id, "volume"), -9.0f);
    EXPECT_FLOAT_EQ (strip (id, "pan"), 0.5f);
    EXPECT_TRUE (main->isSongChanged());
    ASSERT_NE (last ("tracks"), nullptr);
    EXPECT_EQ (last ("tracks")->payload["notice"].toString(),
               "The Vodivu Divod mixes the song now: the Console's inserts, sends and Main are left out.");
    EXPECT_TRUE ((bool) last ("tracks")->payload["boardMixing"]);

    // The same again changes nothing.
    events.clear();
    board (object ({ { "action", "mixing" }, { "on", true } }));
    EXPECT_TRUE (events.empty());

    // A board away from its defaults isn't overwritten when it comes back on.
    board (object ({ { "action", "mixing" }, { "on", false } }));
    EXPECT_EQ (last ("tracks")->payload["notice"].toString(), "The Console mixes the song again.");
    track (id).volume.store (-20.0f);
    board (object ({ { "action", "mixing" }, { "on", true } }));
    EXPECT_FLOAT_EQ (strip (id, "volume"), -9.0f);
}

TEST_F (MainBoardTest, PagesShownDecideWhatTheStatusCarries)
{
    addTrack (Track::audioKind);
    main->sendStatus();
    ASSERT_NE (last ("status"), nullptr);
    EXPECT_FALSE (last ("status")->payload.hasProperty ("board"));
    EXPECT_FALSE (last ("status")->payload.hasProperty ("mastering"));

    board (object ({ { "action", "shown" }, { "shown", true } }));
    EXPECT_TRUE (main->isBoardPageShown());
    EXPECT_EQ (count ("board"), 1);
    board (object ({ { "action", "masteringShown" }, { "shown", true } }));
    EXPECT_EQ (count ("board"), 2);

    main->sendStatus();
    const auto& status = last ("status")->payload;
    ASSERT_TRUE (status.hasProperty ("board"));
    EXPECT_EQ (status["board"]["strips"].getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ (status["board"]["master"].size(), 6);
    const auto& meters = status["mastering"];
    for (const char* key : { "momentary", "shortTerm", "integrated", "truePeak" })
        EXPECT_EQ ((double) meters[key], -100.0) << key;
    EXPECT_EQ (meters["bands"].size(), 3);
    EXPECT_FALSE ((bool) meters["active"]);

    // A track list while a board page is shown refreshes the board state.
    main->sendTracks ("note");
    EXPECT_EQ (count ("board"), 3);

    board (object ({ { "action", "shown" }, { "shown", false } }));
    board (object ({ { "action", "masteringShown" }, { "shown", false } }));
    main->sendStatus();
    EXPECT_FALSE (last ("status")->payload.hasProperty ("board"));
    EXPECT_FALSE (last ("status")->payload.hasProperty ("mastering"));
}

TEST_F (MainBoardTest, DovaZeroTargets)
{
    addTrack (Track::fxKind);
    const int first = addTrack (Track::instrumentKind);
    addTrack (Track::busKind);
    const int second = addTrack (Track::audioKind);

    struct Case
    {
        const char* what;
        juce::StringArray target;
        float position;
        std::function<float (MainBoardTest&)> read;
        float expected;
        bool linked;
    };
    const std::vector<Case> cases {
        { "board / 2 / volume skips the FX channel and the bus", { "board", "2", "volume" }, 0.78f,
          [second] (MainBoardTest& t) { return t.strip (second, "volume"); }, 0.0f, true },
        { "board / 1 / pan", { "board", "1", "pan" }, 0.0f, [first] (MainBoardTest& t) { return t.strip (first, "pan"); },
          -1.0f, true },
        { "board / master / plateDecay at 0.5 sets 50 %", { "board", "master", "plateDecay" }, 0.5f,
          [] (MainBoardTest& t) { return t.master ("plateDecay"); }, 50.0f, true },
        { "board / mastering / limitGain", { "board", "mastering", "limitGain" }, 1.0f,
          [] (MainBoardTest& t) { return t.mastering ("limitGain"); }, 24.0f, true },
        { "key choices can't be linked", { "board", "1", "deqKey" }, 1.0f,
          [first] (MainBoardTest& t) { return t.strip (first, "deqKey"); }, 0.0f, false },
        { "no third track", { "board", "3", "volume" }, 0.2f, [] (MainBoardTest&) { return 0.0f; }, 0.0f, false },
        { "strip 0", { "board", "0", "volume" }, 0.2f, [] (MainBoardTest&) { return 0.0f; }, 0.0f, false },
        { "not a number", { "board", "x1", "volume" }, 0.2f, [] (MainBoardTest&) { return 0.0f; }, 0.0f, false },
        { "an unknown row", { "board", "master", "volume" }, 0.2f, [] (MainBoardTest& t) { return t.master ("masterVolume"); },
          0.0f, false },
        { "two parts", { "board", "master" }, 0.2f, [] (MainBoardTest&) { return 0.0f; }, 0.0f, false },
        { "not the board", { "mixer", "1", "volume" }, 0.2f,
          [first] (MainBoardTest& t) { return t.strip (first, "volume"); }, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        addTrack (Track::fxKind);
        addTrack (Track::instrumentKind);
        addTrack (Track::busKind);
        addTrack (Track::audioKind);

        EXPECT_EQ (main->forBoardControl (c.target, nullptr, nullptr, nullptr), c.linked);
        main->linkMoveBoard (c.target, c.position);
        EXPECT_NEAR (c.read (*this), c.expected, 1.0e-4f);
        // Only a stored value marks the song changed and the board state stale.
        EXPECT_EQ (main->isSongChanged(), c.linked);
        EXPECT_EQ (main->isBoardStateDirty(), c.linked);
        EXPECT_EQ (count ("song"), c.linked ? 1 : 0);
    }
}

TEST_F (MainBoardTest, DovaZeroSwitchesAndLamps)
{
    const int id = addTrack (Track::instrumentKind);
    const juce::StringArray mute { "board", "1", "mute" };
    EXPECT_FALSE (main->linkIsOnBoard (mute));

    main->linkSetBoard (mute, true);
    EXPECT_EQ (strip (id, "mute"), 1.0f);
    EXPECT_TRUE (main->linkIsOnBoard (mute));
    EXPECT_TRUE (main->isSongChanged());
    EXPECT_TRUE (main->isBoardStateDirty());
    EXPECT_EQ (main->windowTitle(), "Untitled * - Velmor");

    // The status re-sends the stale board state once.
    events.clear();
    main->sendStatus();
    EXPECT_EQ (count ("board"), 1);
    EXPECT_FALSE (main->isBoardStateDirty());

    const juce::StringArray on { "board", "mastering", "on" };
    main->linkSetBoard (on, true);
    EXPECT_TRUE (main->linkIsOnBoard (on));
    EXPECT_EQ (count ("song"), 0);  // already marked
    main->linkSetBoard (on, false);
    EXPECT_FALSE (main->linkIsOnBoard (on));

    // A target that names nothing leaves an unchanged song unchanged.
    SetUp();
    main->linkSetBoard ({ "board", "7", "mute" }, true);
    main->linkMoveBoard ({ "board", "mastering", "nothing" }, 0.5f);
    EXPECT_FALSE (main->isSongChanged());
    EXPECT_FALSE (main->isBoardStateDirty());
    EXPECT_FALSE (main->linkIsOnBoard ({ "board", "7", "mute" }));
}

TEST_F (MainBoardTest, MeterResetAndMasterFile)
{
    board (object ({ { "action", "masteringReset" } }));
    EXPECT_TRUE (events.empty());

    // Unchanged song: the chooser opens at once, and only one.
    board (object ({ { "action", "masterFile" } }));
    EXPECT_TRUE (main->isChooserOpen());
    board (object ({ { "action", "masterFile" } }));
    EXPECT_TRUE (main->isChooserOpen());

    // A changed song asks first: the chooser waits for the answer.
    SetUp();
    main->markChanged();
    main->masterFile();
    EXPECT_FALSE (main->isChooserOpen());

    // Unknown actions do nothing.
    events.clear();
    board (object ({ { "action", "dance" } }));
    board (juce::var());
    EXPECT_TRUE (events.empty());
}


TEST (MainBoard, MixingCantSwitchWhileAMixdownIsMade)
{
    mixdown_test::MixdownRig rig;
    MainComponent main (rig.engine);
    std::vector<Event> events;
    main.setEventEmitter ([&events] (const juce::String& id, const juce::var& payload) { events.push_back ({ id, payload }); });

    auto settings = mixdown_test::MixdownRig::settings (0.0, 2.0, 0.0);
    settings.mainFile = rig.folder.path ("song.wav");
    ASSERT_TRUE (rig.engine.startMixdown (settings).isEmpty());
    ASSERT_TRUE (rig.engine.mixdownInProgress());

    main.handleBoard (object ({ { "action", "mixing" }, { "on", true } }));
    EXPECT_FALSE (rig.engine.isBoardMixing());
    EXPECT_FALSE (main.isSongChanged());
    // "tracks" comes after the song channel and blocks the page hasn't had yet.
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].id, "songChannel");
    EXPECT_EQ (events[1].id, "songBlocks");
    EXPECT_EQ (events[2].id, "tracks");
    EXPECT_EQ (events[2].payload["notice"].toString(), "Not while a mixdown is being made: switch once it's done.");

    rig.waitForFinish();
}
