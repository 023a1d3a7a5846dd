#include "app/main/MainEdits.h"
#include "app/main/TakenPlugins.h"
#include "app/main/TrackHandlersFixture.h"
#include "document/Edits.h"
#include "plugins/library/BrowserLibrary.h"
#include "support/engine/SendBuilders.h"

// Plugins onto channels and between them: each load, replacement, move and
// swap is one named step that undo takes back whole, and every refusal shows
// on the channel it concerns.
namespace
{
using namespace track_handlers_test;
using engine_testing::keySend;
using engine_testing::plainSend;

AutomationLane parameterLane (int slot, int param, double value)
{
    AutomationLane lane;
    lane.kind = AutomationLane::parameter;
    lane.slot = slot;
    lane.param = param;
    lane.points = { { 0.0, value }, { 4.0, value } };
    return lane;
}

AutomationLane volumeLane (double value)
{
    AutomationLane lane;
    lane.kind = AutomationLane::volume;
    lane.points = { { 0.0, value } };
    return lane;
}

// The lanes' (kind, slot, first value) in order.
std::vector<std::tuple<int, int, double>> lanesOf (AudioEngine& engine, int trackId)
{
    std::vector<std::tuple<int, int, double>> list;
    for (const auto& lane : *engine.automationLanes (trackId))
        list.emplace_back ((int) lane.kind, lane.slot, lane.points.front().value);
    return list;
}

using TrackInsertsTest = TrackHandlersTest;

TEST_F (TrackInsertsTest, AnInstrumentLoadsAMomentLaterAsOneStepAndNamesItsTrack)
{
    const int id = addTrack (TrackKind::instrument);
    main.loadPluginInto (id, {}, synthId, -1, 0, false);

    // Until the message loop places it, the channel shows the load.
    EXPECT_TRUE (main.getTrackNotes().isLoading (id));
    EXPECT_EQ (engine.pluginInSlot (id, 0), nullptr);
    EXPECT_EQ (sentCount ("tracks"), 1);

    waitForLoads();
    ASSERT_NE (engine.pluginInSlot (id, 0), nullptr);
    EXPECT_EQ (track (id).name, "Marnox");
    EXPECT_EQ (steps(), juce::StringArray ({ "Load Instrument" }));
    EXPECT_TRUE (track (id).monitor.load()) << "a new instrument track monitors";
    EXPECT_EQ (sentCount ("tracks"), 2);

    undo();
    EXPECT_EQ (engine.pluginInSlot (id, 0), nullptr);
    EXPECT_TRUE (track (id).nameIsAutomatic);
    EXPECT_NE (track (id).name, "Marnox");
}

TEST_F (TrackInsertsTest, AnInstrumentJoinsTheAddTrackStepOnlyWhileNothingElseHappened)
{
    enum class Between { nothing, otherEdit, undoOfTheTrack };
    struct Case
    {
        Between between;
        juce::StringArray steps;
        bool loaded;
    };

    for (const auto& c : { Case { Between::nothing, { "Add Track" }, true },
                           Case { Between::otherEdit, { "Add Track", "Main Fader", "Load Instrument" }, true },
                           Case { Between::undoOfTheTrack, {}, false } })
    {
        AudioEngine caseEngine;
        velmor::MainComponent handlers (caseEngine);
        emptySong (caseEngine);
        const int id = caseEngine.addTrack (TrackKind::instrument, 0);
        handlers.performEdit ("Add Track", std::make_unique<Edits::TrackAdded> (caseEngine, id, 0), false);
        handlers.loadPluginInto (id, {}, synthId, -1, 0, true);

        if (c.between == Between::otherEdit)
        {
            caseEngine.setMainVolume (-3.0f);
            handlers.performEdit ("Main Fader", std::make_unique<velmor::MainFaderChanged> (caseEngine, 0.0f, -3.0f), false);
        }
        else if (c.between == Between::undoOfTheTrack)
            handlers.undoOrRedo (true);

        ASSERT_TRUE (testing_support::pumpMessagesUntil (
            [&] { return handlers.getTrackNotes().trackLoading().empty(); }, 20000));

        auto names = handlers.getUndoManager().getUndoDescriptions();
        std::reverse (names.begin(), names.end());
        EXPECT_EQ (names, c.steps) << (int) c.between;

        auto* loaded = caseEngine.findTrack (id);
        EXPECT_EQ (loaded != nullptr && loaded->instrument != nullptr, c.loaded) << (int) c.between;
        if (c.between == Between::undoOfTheTrack)
        {
            EXPECT_EQ (handlers.getTrackNotes().messageOf (id), "") << "no message waits for a track that went";
            handlers.undoOrRedo (false);
            EXPECT_EQ (handlers.getTrackNotes().messageOf (id), "");
            EXPECT_NE (caseEngine.findTrack (id), nullptr);
        }
    }
}

TEST_F (TrackInsertsTest, InsertsAreAddedAndReplacedAsStepsUndoTakesBack)
{
    const int id = addTrack (TrackKind::audio);
    const int first = load (id, eqId);
    const int second = load (id, compressorId, 0);
    EXPECT_EQ (insertIds (id), (std::vector<int> { second, first }));

    const int third = load (id, eqId, -1, second);
    EXPECT_EQ (insertIds (id), (std::vector<int> { third, first })) << "in the replaced insert's place";
    EXPECT_EQ (steps(), juce::StringArray ({ "Add Insert", "Add Insert", "Replace Insert" }));

    undo();
    EXPECT_EQ (insertIds (id), (std::vector<int> { second, first }));
    undo();
    EXPECT_EQ (insertIds (id), (std::vector<int> { first }));
    redo();
    redo();
    EXPECT_EQ (insertIds (id), (std::vector<int> { third, first }));
}

TEST_F (TrackInsertsTest, RefusedLoadsShowOnTheChannelAndRecordNothing)
{
    const int audio = addTrack (TrackKind::audio);

    // The engine's own sentences: an instrument offered to Main, or to an audio track.
    main.loadPluginInto (0, {}, synthId, -1, 0, false);
    main.loadPluginInto (audio, {}, synthId, -1, 0, false);
    waitForLoads();
    EXPECT_TRUE (main.getTrackNotes().messageOf (0).contains ("The Main channel takes effects only"));
    EXPECT_TRUE (main.getTrackNotes().messageOf (audio).contains ("Only an instrument track takes one"));

    // Outside plugins switched off for this run: the file never reaches the factory.
    main.pluginLibraryForLoads().setThirdPartyPlugins (false, {});
    main.loadPluginInto (audio, juce::File ("/usr/lib/vst3/ZamComp.vst3"), "zam", -1, 0, false);
    EXPECT_EQ (main.getTrackNotes().messageOf (audio),
               "Third-party plugins are off this time. Restart Velmor and choose Yes to use them.");
    EXPECT_FALSE (main.getTrackNotes().isLoading (audio));

    // A load that starts clears the channel's message.
    main.pluginLibraryForLoads().setThirdPartyPlugins (true, {});
    load (audio, eqId);
    EXPECT_EQ (main.getTrackNotes().messageOf (audio), "");
    EXPECT_EQ (steps(), juce::StringArray ({ "Add Insert" }));
}

TEST_F (TrackInsertsTest, AnInsertMovesToAnotherTrackWithItsLanesAndSidechainSends)
{
    const int from = addTrack (TrackKind::audio);
    const int to = addTrack (TrackKind::audio);
    const int feeder = addTrack (TrackKind::audio);
    const int moving = load (from, compressorId);
    const int staying = load (from, eqId);

    engine.setAutomation (from, { volumeLane (-6.0), parameterLane (moving, 0, 0.25), parameterLane (staying, 0, 0.5) });
    engine.setAutomation (to, { volumeLane (-3.0) });
    engine.setSends (feeder, { keySend (from, moving, 0.0f, true, 1), keySend (from, staying, 0.0f, true, 2) });

    const auto fromLanes = lanesOf (engine, from);
    const auto toLanes = lanesOf (engine, to);
    const auto sends = engine.getSends (feeder);
    const auto stepsBefore = steps().size();

    main.moveInsert (from, moving, to, 0);
    EXPECT_EQ (insertIds (from), (std::vector<int> { staying }));
    EXPECT_EQ (insertIds (to), (std::vector<int> { moving }));
    EXPECT_EQ (lanesOf (engine, from), (std::vector<std::tuple<int, int, double>> { { 0, 0, -6.0 }, { 2, staying, 0.5 } }));
    EXPECT_EQ (lanesOf (engine, to), (std::vector<std::tuple<int, int, double>> { { 2, moving, 0.25 }, { 0, 0, -3.0 } }))
        << "the carried lanes go first";
    EXPECT_EQ (engine.getSends (feeder)[0].target, to);
    EXPECT_EQ (engine.getSends (feeder)[1].target, from) << "a send into another insert stays";
    EXPECT_EQ (steps().size(), stepsBefore + 1);
    EXPECT_EQ (steps()[steps().size() - 1], "Move Insert");

    undo();
    EXPECT_EQ (insertIds (from), (std::vector<int> { moving, staying }));
    EXPECT_EQ (lanesOf (engine, from), fromLanes);
    EXPECT_EQ (lanesOf (engine, to), toLanes);
    EXPECT_EQ (engine.getSends (feeder), sends);
}

TEST_F (TrackInsertsTest, AnInsertMovedOntoMainTakesItsSendsButNoLanes)
{
    const int from = addTrack (TrackKind::audio);
    const int feeder = addTrack (TrackKind::audio);
    const int moving = load (from, compressorId);
    engine.setAutomation (from, { parameterLane (moving, 0, 0.25) });
    engine.setSends (feeder, { keySend (from, moving, 0.0f, true, 1) });

    main.moveInsert (from, moving, 0, -1);
    EXPECT_EQ (insertIds (0), (std::vector<int> { moving }));
    EXPECT_EQ (lanesOf (engine, from).size(), 1u) << "Main has no lanes to take them";
    EXPECT_EQ (engine.getSends (feeder)[0].target, 0);
}

TEST_F (TrackInsertsTest, MovesThatCantHappenSayWhyOrStaySilent)
{
    const int from = addTrack (TrackKind::audio);
    const int full = addTrack (TrackKind::audio);
    const int moving = load (from, eqId);
    for (int n = 0; n < InsertChain::maxSlots; ++n)
        load (full, eqId);
    const auto stepsBefore = steps();

    sent.clear();
    main.moveInsert (from, moving, from, 0);
    main.moveInsert (from, moving + 1000, full, 0);
    EXPECT_TRUE (sent.empty()) << "the same channel, or an insert not there: nothing";

    main.moveInsert (from, moving, full, 0);
    EXPECT_EQ (main.getTrackNotes().messageOf (full), "It can't go there: that channel is frozen, or its inserts are full.");
    EXPECT_EQ (sentCount ("tracks"), 1);
    EXPECT_EQ (insertIds (from), (std::vector<int> { moving }));
    EXPECT_EQ (steps(), stepsBefore);
}

TEST_F (TrackInsertsTest, SwappedInstrumentsRenameOnlyTracksThatFollowTheirInstrument)
{
    struct Case
    {
        bool ownNameA;
        juce::String expectedB;
    };

    // A loads Marnox, B stays without an instrument (its automatic name).
    for (const auto& c : { Case { false, "Marnox" }, Case { true, "Marnox" } })
    {
        AudioEngine caseEngine;
        velmor::MainComponent handlers (caseEngine);
        emptySong (caseEngine);
        const int a = caseEngine.addTrack (TrackKind::instrument, 0);
        const int b = caseEngine.addTrack (TrackKind::instrument, 0);
        int newId = 0;
        ASSERT_EQ (caseEngine.loadPlugin (a, {}, synthId, -1, 0, newId, nullptr, 0), "");
        if (c.ownNameA)
            caseEngine.renameTrack (a, "Lead");
        const auto nameB = caseEngine.trackNameOf (b).name;
        const auto nameA = caseEngine.trackNameOf (a).name;

        handlers.exchangeInstruments (a, b);
        EXPECT_EQ (caseEngine.findTrack (b)->instrument != nullptr, true);
        EXPECT_EQ (caseEngine.trackNameOf (b).name, c.expectedB);
        // Two automatic names swap; a name of its own stays.
        EXPECT_EQ (caseEngine.trackNameOf (a).name, c.ownNameA ? juce::String ("Lead") : nameB);
        EXPECT_EQ (caseEngine.trackNameOf (a).automatic, ! c.ownNameA);
        EXPECT_EQ (handlers.getUndoManager().getUndoDescription(), "Swap Instruments");

        handlers.undoOrRedo (true);
        EXPECT_EQ (caseEngine.trackNameOf (a).name, nameA);
        EXPECT_EQ (caseEngine.trackNameOf (b).name, nameB);
        EXPECT_NE (caseEngine.findTrack (a)->instrument, nullptr);
    }
}

TEST_F (TrackInsertsTest, InstrumentsThatCantSwapChangeNothing)
{
    const int a = addTrack (TrackKind::instrument);
    const int audio = addTrack (TrackKind::audio);
    main.exchangeInstruments (a, a);
    main.exchangeInstruments (a, audio);
    main.exchangeInstruments (a, 999);
    EXPECT_TRUE (sent.empty());
    EXPECT_TRUE (steps().isEmpty());
}

TEST_F (TrackInsertsTest, AParameterFromThePluginWindowAnswersWithItsValueAndText)
{
    const int id = addTrack (TrackKind::audio);
    const int eq = load (id, eqId);
    auto* plugin = engine.findPlugin (id, eq);
    ASSERT_NE (plugin, nullptr);
    ASSERT_FALSE (plugin->params().empty());

    auto payload = juce::var (new juce::DynamicObject());
    payload.getDynamicObject()->setProperty ("trackId", id);
    payload.getDynamicObject()->setProperty ("insertId", eq);
    payload.getDynamicObject()->setProperty ("index", 0);
    payload.getDynamicObject()->setProperty ("value", 0.75);
    const auto stepsBefore = steps();
    main.setInsertParam (payload);

    const auto param = lastSent ("param");
    EXPECT_EQ ((int) param["trackId"], id);
    EXPECT_EQ ((int) param["insertId"], eq);
    EXPECT_EQ ((int) param["index"], 0);
    EXPECT_DOUBLE_EQ ((double) param["value"], plugin->paramValue (0));
    EXPECT_EQ (param["text"].toString(), plugin->paramText (0, plugin->paramValue (0)));
    EXPECT_EQ (steps(), stepsBefore) << "no step for the plugin window";

    // A slot with no plugin answers 0 and no text.
    payload.getDynamicObject()->setProperty ("insertId", eq + 50);
    main.setInsertParam (payload);
    EXPECT_DOUBLE_EQ ((double) lastSent ("param")["value"], 0.0);
    EXPECT_EQ (lastSent ("param")["text"].toString(), "");
}

TEST_F (TrackInsertsTest, APlacementRecordedForACallerIsTheStepItsSlotNames)
{
    const int id = addTrack (TrackKind::audio);
    int newId = 0;
    ASSERT_EQ (engine.loadPlugin (id, {}, eqId, -1, 0, newId, nullptr, 0), "");
    main.recordPlacement (id, newId, {}, {}, true, false);
    EXPECT_EQ (main.getUndoManager().getUndoDescription(), "Add Insert");

    undo();
    EXPECT_TRUE (insertIds (id).empty());
}
} // namespace
