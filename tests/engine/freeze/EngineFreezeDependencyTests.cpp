#include "support/engine/EngineFreezeTestSupport.h"

#include <map>

using namespace engine_freeze_test;

namespace
{
// A small song described by letters: each track's kind, whether it is
// frozen, and how sound reaches it. Track ids are looked up by letter.
struct TrackPlan
{
    char letter;
    TrackKind kind = Track::instrumentKind;
    bool frozen = false;
    std::string hearsMidiOf;      // "track:" inputs
    std::string hearsAudioOf;     // source tracks (audio tracks)
    char bus = 0;                 // the bus it plays into
    std::string sidechainsInto;   // sidechain sends
    std::string sendsInto;        // plain sends (into FX channels)
};

struct Song
{
    std::map<char, int> ids;

    int id (char letter) const { return ids.at (letter); }

    std::vector<int> idsOf (const std::string& letters) const
    {
        std::vector<int> list;
        for (const char letter : letters)
            list.push_back (id (letter));
        return list;
    }
};

Song build (AudioEngine& engine, const std::vector<TrackPlan>& plan)
{
    Song song;

    for (const auto& t : plan)
        song.ids[t.letter] = engine.addTrack (t.kind, 0);

    int sendId = 1;
    const auto send = [&sendId] (int target, bool sidechain)
    {
        return sidechain ? engine_testing::keySend (target, 0, -6.0f, true, sendId++)
                         : engine_testing::plainSend (target, -6.0f, sendId++);
    };

    for (const auto& t : plan)
    {
        auto& track = *engine.findTrack (song.id (t.letter));

        for (const char from : t.hearsMidiOf)
            track.midiInputs.add ("track:" + juce::String (song.id (from)));

        for (const char from : t.hearsAudioOf)
            track.sourceTracks.push_back (song.id (from));

        if (t.bus != 0)
            track.bus = song.id (t.bus);

        for (const char to : t.sidechainsInto)
            track.sends.push_back (send (song.id (to), true));

        for (const char to : t.sendsInto)
            track.sends.push_back (send (song.id (to), false));

        if (t.frozen)
            track.frozenFile = "/frozen/" + juce::String::charToString (t.letter) + ".wav";
    }

    return song;
}
} // namespace

TEST_F (EngineFreezeTest, AChangeUnfreezesTheFrozenTracksItReaches)
{
    struct Case
    {
        const char* what;
        std::vector<TrackPlan> plan;
        char changed;
        std::string unfrozen;     // in the order of the notices
        std::string stillFrozen;
    };

    const std::vector<Case> cases {
        { "a sidechain into a frozen track, and a frozen track hearing that one's MIDI",
          { { 'A', Track::instrumentKind, false, "", "", 0, "B" },
            { 'B', Track::instrumentKind, true },
            { 'C', Track::instrumentKind, true, "B" } },
          'A', "BC", "" },
        { "a frozen track whose sources don't include the change stays frozen",
          { { 'A' }, { 'B', Track::instrumentKind, true, "" }, { 'C', Track::instrumentKind, true, "B" } },
          'A', "", "BC" },
        { "a chain of frozen tracks goes down to its end",
          { { 'A' },
            { 'B', Track::instrumentKind, true, "A" },
            { 'C', Track::audioKind, true, "", "B" },
            { 'D', Track::instrumentKind, true, "", "", 0, "" },
            { 'E', Track::instrumentKind, true, "C" } },
          'A', "BCE", "D" },
        { "tracks that feed each other don't loop",
          { { 'A', Track::instrumentKind, false, "", "", 0, "B" },
            { 'B', Track::instrumentKind, true, "", "", 0, "C" },
            { 'C', Track::instrumentKind, true, "", "", 0, "B" } },
          'A', "BC", "" },
        { "the changed track, frozen itself, goes first",
          { { 'A', Track::instrumentKind, true }, { 'B', Track::instrumentKind, true, "A" } },
          'A', "AB", "" },
        { "a plain send into a track that isn't an FX channel carries nothing",
          { { 'A', Track::instrumentKind, false, "", "", 0, "", "B" }, { 'B', Track::instrumentKind, true } },
          'A', "", "B" },
        { "an audio track hearing another track's output",
          { { 'A', Track::audioKind }, { 'B', Track::audioKind, true, "", "A" } },
          'A', "B", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioEngine fresh;
        const auto song = build (fresh, c.plan);

        std::map<int, int> versions;
        for (const auto& [letter, id] : song.ids)
            versions[id] = fresh.findTrack (id)->changeCount;

        fresh.markTrackChanged (song.id (c.changed));

        EXPECT_EQ (fresh.freezeFiles().unfrozenTracks(), song.idsOf (c.unfrozen));

        for (const char letter : c.unfrozen)
        {
            const auto& t = *fresh.findTrack (song.id (letter));
            EXPECT_FALSE (t.isFrozen()) << letter;
            EXPECT_EQ (t.changeCount, versions[t.id] + 1) << letter;  // the version went up once
        }

        for (const char letter : c.stillFrozen)
        {
            const auto& t = *fresh.findTrack (song.id (letter));
            EXPECT_TRUE (t.isFrozen()) << letter;
            EXPECT_EQ (t.changeCount, versions[t.id]) << letter;
        }
    }
}

TEST_F (EngineFreezeTest, RenderSourcesListTheTrackThenWhatReachesIt)
{
    struct Case
    {
        const char* what;
        std::vector<TrackPlan> plan;
        char of;
        std::string sources;
    };

    const std::vector<Case> cases {
        { "a track alone", { { 'A' }, { 'B' } }, 'A', "A" },
        { "MIDI inputs, then what reaches them",
          { { 'A', Track::instrumentKind, false, "BC" }, { 'B', Track::instrumentKind, false, "D" }, { 'C' }, { 'D' } },
          'A', "ABCD" },
        { "an FX channel hears every send into it",
          { { 'F', Track::fxKind }, { 'A', Track::instrumentKind, false, "", "", 0, "", "F" },
            { 'B', Track::instrumentKind, false, "", "", 0, "F" } },
          'F', "FAB" },
        { "a bus hears its members",
          { { 'S', Track::busKind }, { 'A', Track::instrumentKind, false, "", "", 'S' }, { 'B' } },
          'S', "SA" },
        { "tracks that sidechain into each other appear once",
          { { 'A', Track::instrumentKind, false, "", "", 0, "B" }, { 'B', Track::instrumentKind, false, "", "", 0, "A" } },
          'A', "AB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioEngine fresh;
        const auto song = build (fresh, c.plan);
        EXPECT_EQ (fresh.renderSources (song.id (c.of)), song.idsOf (c.sources));
    }

    // Inputs that aren't a track input add nothing; an id whose track is gone
    // is listed but leads nowhere.
    AudioEngine fresh;
    const int id = fresh.addTrack (Track::instrumentKind, 0);
    fresh.findTrack (id)->midiInputs = { "track:", "track:abc", "track:99999999999", "track:-3", "track:0",
                                         "Some keyboard", "track:4242" };
    EXPECT_EQ (fresh.renderSources (id), (std::vector<int> { id, 4242 }));
}

TEST_F (EngineFreezeTest, TheSidechainSnapshotRecordsTheFeedersAsTheyAre)
{
    const int feeder = addTrack (Track::instrumentKind);
    const int quiet = addTrack (Track::instrumentKind);
    const int off = addTrack (Track::instrumentKind);
    const int frozen = addTrack (Track::instrumentKind);
    const int heard = addTrack (Track::instrumentKind);

    // The frozen track hears `heard`'s MIDI, so a sidechain into `heard` counts too.
    track (frozen).midiInputs = { "track:" + juce::String (heard) };
    track (feeder).sends = { plainSend (frozen), sidechainSend (heard, -12.0f) };
    track (feeder).volume.store (-3.0f);
    track (feeder).pan.store (0.25f);
    track (feeder).mute.store (true);
    track (quiet).sends = { sidechainSend (frozen, Send::silentDb) };
    track (off).sends = { sidechainSend (frozen, 0.0f, false) };

    auto snapshot = engine.sidechainSnapshot (frozen, false);
    ASSERT_EQ (snapshot.size(), 1u);
    EXPECT_EQ (snapshot[0].id, feeder);
    EXPECT_TRUE (snapshot[0].mute);
    EXPECT_FALSE (snapshot[0].volumeAutomated);
    EXPECT_FALSE (snapshot[0].panAutomated);
    EXPECT_EQ (snapshot[0].volume, -3.0f);
    EXPECT_EQ (snapshot[0].pan, 0.25f);

    // Made on the board: empty.
    EXPECT_TRUE (engine.sidechainSnapshot (frozen, true).empty());

    // Automated volume is recorded as automated, without its value; a lane
    // counts only with points, and only while the automation is on.
    AutomationLane volumeLane;
    volumeLane.kind = AutomationLane::volume;
    volumeLane.points = { { 0.0, -6.0 } };
    AutomationLane emptyPan;
    emptyPan.kind = AutomationLane::pan;
    track (feeder).automation = { volumeLane, emptyPan };

    snapshot = engine.sidechainSnapshot (frozen, false);
    EXPECT_TRUE (snapshot[0].volumeAutomated);
    EXPECT_EQ (snapshot[0].volume, 0.0f);
    EXPECT_FALSE (snapshot[0].panAutomated);
    EXPECT_EQ (snapshot[0].pan, 0.25f);

    engine.setAutomationMode (feeder, 0);
    snapshot = engine.sidechainSnapshot (frozen, false);
    EXPECT_FALSE (snapshot[0].volumeAutomated);
    EXPECT_EQ (snapshot[0].volume, -3.0f);
}

TEST_F (EngineFreezeTest, SnapshotsCompareOnlyWhatTheRenderTook)
{
    const SidechainSnapshot base { 2, false, false, false, -6.0f, 0.5f };

    struct Case
    {
        const char* what;
        SidechainSnapshot other;
        bool same;
    };

    const std::vector<Case> cases {
        { "identical", base, true },
        { "another track", { 3, false, false, false, -6.0f, 0.5f }, false },
        { "muted", { 2, true, false, false, -6.0f, 0.5f }, false },
        { "another volume", { 2, false, false, false, -5.0f, 0.5f }, false },
        { "another pan", { 2, false, false, false, -6.0f, 0.0f }, false },
        { "volume now automated", { 2, false, true, false, 0.0f, 0.5f }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SidechainSnapshot::same ({ base }, { c.other }), c.same) << c.what;

    // Automated values don't take part.
    const SidechainSnapshot automated { 2, false, true, true, 0.0f, 0.0f };
    auto drifted = automated;
    drifted.volume = -20.0f;
    drifted.pan = 1.0f;
    EXPECT_TRUE (SidechainSnapshot::same ({ automated }, { drifted }));

    EXPECT_FALSE (SidechainSnapshot::same ({ base }, { base, base }));
    EXPECT_TRUE (SidechainSnapshot::same ({}, {}));
}

TEST_F (EngineFreezeTest, RecheckingUnfreezesTracksWhoseSidechainFeedersChanged)
{
    const int feeder = addTrack (Track::instrumentKind);
    const int frozen = addTrack (Track::instrumentKind);
    const int onBoard = addTrack (Track::instrumentKind);
    track (feeder).sends = { sidechainSend (frozen), sidechainSend (onBoard) };

    ASSERT_TRUE (engine.applyFreeze (frozen, writeWav ("frozen.wav"), false, true));
    ASSERT_TRUE (engine.applyFreeze (onBoard, writeWav ("board.wav"), true, true));
    ASSERT_EQ (track (frozen).frozenSnapshot.size(), 1u);
    EXPECT_TRUE (track (onBoard).frozenSnapshot.empty());

    // Nothing changed: both stay.
    engine.recheckSidechainSnapshots();
    EXPECT_TRUE (engine.isTrackFrozen (frozen));

    // While the feeder's volume is automated, its fader doesn't matter...
    AutomationLane lane;
    lane.kind = AutomationLane::volume;
    lane.points = { { 0.0, -6.0 } };
    track (feeder).automation = { lane };
    ASSERT_TRUE (engine.applyFreeze (frozen, writeWav ("frozen2.wav"), false, true));
    track (feeder).volume.store (-20.0f);
    engine.recheckSidechainSnapshots();
    EXPECT_TRUE (engine.isTrackFrozen (frozen));

    // ...its mute does.
    track (feeder).mute.store (true);
    engine.recheckSidechainSnapshots();
    EXPECT_FALSE (engine.isTrackFrozen (frozen));
    EXPECT_EQ (engine.freezeFiles().unfrozenTracks(), std::vector<int> { frozen });

    // A render made on the board took nothing through sends.
    EXPECT_TRUE (engine.isTrackFrozen (onBoard));
}

TEST_F (EngineFreezeTest, SourceUnchangedComparesTheVersion)
{
    const int id = addTrack (Track::audioKind);
    const int version = track (id).changeCount;

    EXPECT_TRUE (engine.sourceUnchanged ({ id, version }));
    engine.markTrackChanged (id);
    EXPECT_FALSE (engine.sourceUnchanged ({ id, version }));
    EXPECT_TRUE (engine.sourceUnchanged ({ id, version + 1 }));
    EXPECT_FALSE (engine.sourceUnchanged ({ 999, 0 }));
}
