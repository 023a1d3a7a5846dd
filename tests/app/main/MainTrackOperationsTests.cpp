#include "app/main/SentEvents.h"
#include "app/main/TrackHandlersFixture.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"

// The track list's actions on a selection: each that changes the song's
// tracks is one step however many it touches, copies keep their order, and
// one track's settings apply from a JSON object.
namespace
{
using namespace track_handlers_test;

using testing_support::object;

juce::var idList (std::initializer_list<int> ids)
{
    juce::Array<juce::var> list;
    for (const int id : ids)
        list.add (id);
    return list;
}

juce::var selection (std::initializer_list<int> ids) { return object ({ { "ids", idList (ids) } }); }

MidiClip noteClip()
{
    MidiClip clip;
    clip.length = 4.0;
    MidiNote note;
    note.pitch = 64;
    clip.notes = { note };
    return clip;
}

using TrackOperationsTest = TrackHandlersTest;

TEST_F (TrackOperationsTest, RemovingIsOneStepThatUndoPutsBackInPlace)
{
    const int a = addTrack (TrackKind::instrument);
    const int b = addTrack (TrackKind::audio);
    const int c = addTrack (TrackKind::audio);
    const auto order = engine.trackIds();

    main.handleTracks ("remove", selection ({ b, 999, a, b }));
    EXPECT_EQ (engine.trackIds(), (std::vector<int> { c }));
    EXPECT_EQ (steps(), juce::StringArray ({ "Remove Tracks" }));

    undo();
    EXPECT_EQ (engine.trackIds(), order);

    // Ids of no track: nothing recorded, the tracks still sent.
    sent.clear();
    main.handleTracks ("remove", selection ({ 999 }));
    EXPECT_TRUE (steps().isEmpty());
    EXPECT_TRUE (main.getUndoManager().canRedo()) << "the undone step is still there to redo";
    EXPECT_EQ (sentCount ("tracks"), 1);

    main.handleTracks ("remove", selection ({ c }));
    EXPECT_EQ (main.getUndoManager().getUndoDescription(), "Remove Track");
}

TEST_F (TrackOperationsTest, CopyKeepsSongOrderAndPasteLandsAfterTheNamedTrackAsOneStep)
{
    const int first = addTrack (TrackKind::audio);
    const int second = addTrack (TrackKind::instrument);
    const int third = addTrack (TrackKind::audio);
    engine.renameTrack (first, "One");
    engine.renameTrack (second, "Two");
    engine.renameTrack (third, "Three");

    main.handleTracks ("copy", selection ({ third, first, second }));
    ASSERT_EQ (main.getTrackClipboard().size(), 3u);
    EXPECT_EQ ((int) lastSent ("trackClipboard")["count"], 3);
    EXPECT_TRUE (steps().isEmpty()) << "copying is no step";

    // Each entry carries the song's track ids at the time of copying.
    const auto& entry = main.getTrackClipboard().front();
    EXPECT_EQ (entry["track"]["name"].toString(), "One");
    EXPECT_EQ (juce::JSON::toString (entry["ids"]), juce::JSON::toString (idList ({ first, second, third })));

    // A copy of nothing leaves the clipboard as it was.
    main.handleTracks ("copy", selection ({ 999 }));
    EXPECT_EQ (main.getTrackClipboard().size(), 3u);

    main.handleTracks ("paste", object ({ { "after", first } }));
    const auto ids = engine.trackIds();
    ASSERT_EQ (ids.size(), 6u);
    std::vector<juce::String> names;
    for (const int id : ids)
        names.push_back (track (id).name);
    EXPECT_EQ (names, (std::vector<juce::String> { "One", "One", "Two", "Three", "Two", "Three" }));
    EXPECT_EQ (steps(), juce::StringArray ({ "Paste Tracks" }));
    EXPECT_EQ (juce::JSON::toString (lastSent ("selectTracks")["ids"]), juce::JSON::toString (idList ({ ids[1], ids[2], ids[3] })));
    EXPECT_EQ (engine.selectedTrackId(), ids[1]);
    EXPECT_EQ (main.getTrackClipboard().size(), 3u) << "a paste leaves the clipboard";

    undo();
    EXPECT_EQ (engine.trackIds(), (std::vector<int> { first, second, third }));

    // "after" naming no track: at the end.
    main.handleTracks ("paste", object ({ { "after", 999 } }));
    EXPECT_EQ (track (engine.trackIds()[3]).name, "One");
}

TEST_F (TrackOperationsTest, CutCopiesThenRemovesAsItsOwnStep)
{
    const int a = addTrack (TrackKind::audio);
    const int b = addTrack (TrackKind::audio);

    main.handleTracks ("cut", selection ({ b }));
    EXPECT_EQ (main.getTrackClipboard().size(), 1u);
    EXPECT_EQ (engine.trackIds(), (std::vector<int> { a }));
    EXPECT_EQ (steps(), juce::StringArray ({ "Cut Track" }));
}

TEST_F (TrackOperationsTest, DuplicatesGoRightUnderTheirSourceBasicOrFull)
{
    testing_support::TempFolder temp;
    const auto wav = testing_support::writeWavFile (temp.file ("tone.wav"),
                                                    testing_support::bufferOf ({ std::vector<float> (4800, 0.25f) }),
                                                    48000.0);
    ASSERT_TRUE (wav.isNotEmpty());

    struct Case
    {
        const char* mode;
        bool instrumentKept, notesKept, effectKept, audioClipKept;
    };

    for (const auto& c : { Case { "basic", false, true, true, false }, Case { "full", true, true, true, true },
                           Case { "anything", true, true, true, true } })
    {
        AudioEngine caseEngine;
        velmor::MainComponent handlers (caseEngine);
        emptySong (caseEngine);

        const int synth = caseEngine.addTrack (TrackKind::instrument, 0);
        const int audio = caseEngine.addTrack (TrackKind::audio, 0);
        const int last = caseEngine.addTrack (TrackKind::audio, 0);
        int newId = 0;
        ASSERT_EQ (caseEngine.loadPlugin (synth, {}, synthId, -1, 0, newId, nullptr, 0), "");
        ASSERT_EQ (caseEngine.loadPlugin (audio, {}, eqId, -1, 0, newId, nullptr, 0), "");
        caseEngine.addClip (synth, noteClip(), false);
        ASSERT_NE (caseEngine.addAudioFileClip (audio, wav, 0.0), 0);

        handlers.handleTracks ("duplicate", object ({ { "ids", idList ({ synth, audio }) }, { "mode", c.mode } }));
        const auto ids = caseEngine.trackIds();
        ASSERT_EQ (ids.size(), 5u) << c.mode;
        EXPECT_EQ (ids[0], synth);
        EXPECT_EQ (ids[2], audio);
        EXPECT_EQ (ids[4], last);

        const auto* synthCopy = caseEngine.findTrack (ids[1]);
        const auto* audioCopy = caseEngine.findTrack (ids[3]);
        EXPECT_EQ (synthCopy->instrument != nullptr, c.instrumentKept) << c.mode;
        EXPECT_EQ (! synthCopy->clips.empty() && ! synthCopy->clips.front().notes.empty(), c.notesKept) << c.mode;
        EXPECT_EQ (audioCopy->inserts.slots.size() == 1, c.effectKept) << c.mode;
        EXPECT_EQ (! audioCopy->clips.empty(), c.audioClipKept) << c.mode;

        EXPECT_EQ (handlers.getUndoManager().getUndoDescription(), "Duplicate Tracks") << c.mode;
        EXPECT_EQ (caseEngine.selectedTrackId(), ids[1]);

        handlers.undoOrRedo (true);
        EXPECT_EQ (caseEngine.trackIds(), (std::vector<int> { synth, audio, last })) << c.mode;
    }
}

TEST_F (TrackOperationsTest, MovingPutsTheSelectionInSongOrderBeforeTheNamedTrack)
{
    const int a = addTrack (TrackKind::audio);
    const int b = addTrack (TrackKind::audio);
    const int c = addTrack (TrackKind::audio);
    const int d = addTrack (TrackKind::audio);

    struct Case
    {
        std::initializer_list<int> ids;
        int before;
        std::vector<int> order;
        const char* step;
    };

    for (const auto& move : { Case { { d, b }, a, { b, d, a, c }, "Move Tracks" },
                              Case { { b }, 0, { d, a, c, b }, "Move Track" },
                              Case { { a }, 999, { d, c, b, a }, "Move Track" } })
    {
        main.handleTracks ("move", object ({ { "ids", idList (move.ids) }, { "before", move.before } }));
        EXPECT_EQ (engine.trackIds(), move.order);
        EXPECT_EQ (main.getUndoManager().getUndoDescription(), move.step);
    }

    // "before" among the moved, or an order that stays: nothing at all.
    const auto stepsBefore = steps();
    sent.clear();
    main.handleTracks ("move", object ({ { "ids", idList ({ c, b }) }, { "before", b } }));
    main.handleTracks ("move", object ({ { "ids", idList ({ a }) }, { "before", 0 } }));
    EXPECT_EQ (steps(), stepsBefore);
    EXPECT_TRUE (sent.empty());

    undo();
    undo();
    undo();
    EXPECT_EQ (engine.trackIds(), (std::vector<int> { a, b, c, d }));
}

TEST_F (TrackOperationsTest, ABusForTheSelectionTakesTheTracksThatCanPlayIntoIt)
{
    const int audio = addTrack (TrackKind::audio);
    const int synth = addTrack (TrackKind::instrument);
    const int fx = addTrack (TrackKind::fx);

    main.handleTracks ("addBus", selection ({}));
    EXPECT_EQ (steps(), juce::StringArray ({ "Add Bus Channel" }));

    main.handleTracks ("addBus", selection ({ fx }));
    EXPECT_EQ (steps().size(), 2);
    EXPECT_EQ (steps()[1], "Add Bus for Selected Channels");

    main.handleTracks ("addBus", selection ({ audio, fx, synth }));
    const int bus = engine.trackIds().back();
    EXPECT_EQ (track (bus).kind, TrackKind::bus);
    EXPECT_EQ (engine.busOf (audio), bus);
    EXPECT_EQ (engine.busOf (synth), bus);
    EXPECT_EQ (steps().size(), 3) << "the bus and its routing are one step";

    undo();
    EXPECT_EQ (engine.busOf (audio), 0);
    EXPECT_EQ (engine.findTrack (bus), nullptr);
}

TEST_F (TrackOperationsTest, RenamingRecordsOnlyRealChangesAsOneStep)
{
    const int a = addTrack (TrackKind::audio);
    const int b = addTrack (TrackKind::audio);
    engine.renameTrack (b, "Bass");
    const auto nameOfA = engine.trackNameOf (a);

    auto names = [] (std::initializer_list<std::pair<int, const char*>> list) {
        juce::Array<juce::var> result;
        for (const auto& [id, name] : list)
            result.add (object ({ { "id", id }, { "name", name } }));
        return object ({ { "names", result } });
    };

    main.handleTracks ("rename", names ({ { a, "" }, { b, "Bass" }, { 999, "Ghost" } }));
    EXPECT_TRUE (steps().isEmpty());
    EXPECT_EQ (sentCount ("tracks"), 1);

    main.handleTracks ("rename", names ({ { a, "Drums" }, { b, "Keys" } }));
    EXPECT_EQ (steps(), juce::StringArray ({ "Rename Tracks" }));
    EXPECT_EQ (track (a).name, "Drums");
    EXPECT_FALSE (track (a).nameIsAutomatic);

    undo();
    EXPECT_EQ (track (b).name, "Bass");
    EXPECT_EQ (engine.trackNameOf (a), nameOfA);
}

TEST_F (TrackOperationsTest, SettingsApplyByKeyAndSayWhetherTheTrackListChanged)
{
    const int audio = addTrack (TrackKind::audio);
    const int bus = addTrack (TrackKind::bus);
    const int other = addTrack (TrackKind::audio);

    struct Case
    {
        juce::var settings;
        bool changed;
        std::function<void (const Track&)> check;
    };

    const Case cases[] = {
        { object ({ { "volume", 15 } }), false, [] (const Track& t) { EXPECT_FLOAT_EQ (t.volume.load(), 10.0f); } },
        { object ({ { "volume", -100.0 } }), false, [] (const Track& t) { EXPECT_FLOAT_EQ (t.volume.load(), -72.0f); } },
        { object ({ { "pan", -3 } }), false, [] (const Track& t) { EXPECT_FLOAT_EQ (t.pan.load(), -1.0f); } },
        { object ({ { "height", 5000 } }), false, [] (const Track& t) { EXPECT_EQ (t.height, 1000); } },
        { object ({ { "height", -5 } }), false, [] (const Track& t) { EXPECT_EQ (t.height, 0); } },
        { object ({ { "mute", true }, { "solo", true }, { "polarity", true } }), true,
          [] (const Track& t) { EXPECT_TRUE (t.mute.load() && t.solo.load() && t.polarity.load()); } },
        { object ({ { "colour", "#12aBef" } }), true, [] (const Track& t) { EXPECT_EQ (t.colour, 0xff12abefu); } },
        { object ({ { "colour", "345678" } }), true, [] (const Track& t) { EXPECT_EQ (t.colour, 0xff345678u); } },
        { object ({ { "colour", "#12345" } }), false, [] (const Track& t) { EXPECT_EQ (t.colour, 0xff345678u); } },
        { object ({ { "colour", "#12345678" } }), false, [] (const Track& t) { EXPECT_EQ (t.colour, 0xff345678u); } },
        { object ({ { "colour", "#zz0000" } }), false, [] (const Track& t) { EXPECT_EQ (t.colour, 0xff345678u); } },
        { object ({ { "bus", bus } }), true, [bus] (const Track& t) { EXPECT_EQ (t.bus, bus); } },
        { object ({ { "bus", other } }), true, [bus] (const Track& t) { EXPECT_EQ (t.bus, bus) << "not a bus"; } },
        { object ({ { "bus", 0 } }), true, [] (const Track& t) { EXPECT_EQ (t.bus, 0); } },
        { object ({ { "name", "Vocals" } }), true, [] (const Track& t) { EXPECT_EQ (t.name, "Vocals"); } },
        { object ({ { "monitor", true } }), true, [] (const Track& t) { EXPECT_TRUE (t.monitor.load()); } },
        { object ({ { "recordArm", true } }), true, [] (const Track& t) { EXPECT_TRUE (t.recordArm.load()); } },
        { object ({ { "volume", "loud" } }), false, [] (const Track& t) { EXPECT_FLOAT_EQ (t.volume.load(), 0.0f); } },
    };

    for (const auto& c : cases)
    {
        c.settings.getDynamicObject()->setProperty ("id", audio);
        sent.clear();
        EXPECT_EQ (main.applyTrackSettings (c.settings, true), c.changed) << juce::JSON::toString (c.settings, true);
        EXPECT_EQ (sentCount ("tracks"), c.changed ? 1 : 0) << juce::JSON::toString (c.settings, true);
        c.check (track (audio));
    }

    EXPECT_FALSE (main.applyTrackSettings (object ({ { "id", 999 }, { "mute", true } }), true));
    EXPECT_FALSE (main.applyTrackSettings (object ({ { "mute", true } }), true)) << "Main is no track here";
    EXPECT_TRUE (steps().isEmpty()) << "settings are no steps";
}

TEST_F (TrackOperationsTest, TheSettingsActionChangesEveryNamedTrackWithoutAStep)
{
    const int a = addTrack (TrackKind::audio);
    const int b = addTrack (TrackKind::instrument);

    main.handleTracks ("settings", object ({ { "ids", idList ({ a, b, 999 }) }, { "mute", true }, { "volume", -6 } }));
    for (const int id : { a, b })
    {
        EXPECT_TRUE (track (id).mute.load());
        EXPECT_FLOAT_EQ (track (id).volume.load(), -6.0f);
    }
    EXPECT_TRUE (main.isSongChanged());
    EXPECT_EQ (sentCount ("tracks"), 1);
    EXPECT_TRUE (steps().isEmpty());

    // Only faders moved: the song changed, the track list didn't.
    sent.clear();
    main.handleTracks ("settings", object ({ { "ids", idList ({ a }) }, { "pan", 0.5 } }));
    EXPECT_EQ (sentCount ("tracks"), 0);
}
} // namespace
