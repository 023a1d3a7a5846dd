#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<int> trackIds (const AudioEngine& engine)
{
    std::vector<int> ids;
    for (const auto& track : engine.tracks())
        ids.push_back (track->id);
    return ids;
}

std::vector<juce::String> trackNames (const AudioEngine& engine)
{
    std::vector<juce::String> names;
    for (const auto& track : engine.tracks())
        names.push_back (track->name);
    return names;
}

// Builds a song from a string of kinds ('i' instrument, 'a' audio, 'f' FX,
// 'b' bus) after emptying the engine; answers the ids in song order.
std::vector<int> makeSong (AudioEngine& engine, const std::string& kinds)
{
    engine.clearSong (false);
    std::vector<int> ids;
    for (const char kind : kinds)
        ids.push_back (engine.addTrack (kind == 'a' ? Track::audioKind
                                        : kind == 'f' ? Track::fxKind
                                        : kind == 'b' ? Track::busKind
                                                      : Track::instrumentKind,
                                        0));
    return ids;
}
} // namespace

TEST (AudioEngineTrackList, NewEngineHoldsOneSelectedInstrumentTrack)
{
    AudioEngine engine;

    ASSERT_EQ (engine.tracks().size(), 1u);
    const auto& track = *engine.tracks().front();
    EXPECT_EQ (track.id, 1);
    EXPECT_EQ (track.kind, Track::instrumentKind);
    EXPECT_EQ (track.name, "Track 1");
    EXPECT_TRUE (track.nameIsAutomatic);
    EXPECT_EQ (track.colour, 0xffe5484du);
    EXPECT_FALSE (track.monitor.load());
    EXPECT_EQ (engine.selectedTrackId(), 1);
    EXPECT_EQ (engine.nextTrackId(), 2);
    EXPECT_TRUE (engine.recorderThread().isThreadRunning());
}

TEST (AudioEngineTrackList, AutomaticNamesCountTheirKind)
{
    AudioEngine engine;
    makeSong (engine, "ii");

    engine.addTrack (Track::audioKind, 0);
    engine.addTrack (Track::instrumentKind, 0);
    engine.addTrack (Track::fxKind, 0);
    engine.addTrack (Track::busKind, 0);
    engine.addTrack (Track::audioKind, 0);
    engine.addTrack (Track::fxKind, 0);

    const std::vector<juce::String> expected { "Track 1", "Track 2", "Audio 1", "Track 4",
                                               "FX 1",    "Bus 1",   "Audio 2", "FX 2" };
    EXPECT_EQ (trackNames (engine), expected);

    // Only an instrument track waits for its first instrument to name it.
    for (const auto& track : engine.tracks())
        EXPECT_EQ (track->nameIsAutomatic, track->isInstrumentTrack()) << track->name;
}

TEST (AudioEngineTrackList, UnknownKindMakesAnInstrumentTrack)
{
    AudioEngine engine;
    const int id = engine.addTrack (7, 0);

    ASSERT_NE (engine.findTrack (id), nullptr);
    EXPECT_EQ (engine.findTrack (id)->kind, Track::instrumentKind);
    EXPECT_EQ (engine.findTrack (id)->name, "Track 2");
}

TEST (AudioEngineTrackList, PaletteWrapsAtTheNinthTrack)
{
    AudioEngine engine;
    makeSong (engine, "iiiiiiiii");

    const std::vector<uint32_t> palette { 0xffe5484d, 0xfff08c2e, 0xffe9c93b, 0xff4cbf67, 0xff3cc0c8,
                                          0xff3e82f7, 0xff9b6cf2, 0xffe85aa8, 0xffe5484d };
    ASSERT_EQ (engine.tracks().size(), palette.size());
    for (size_t i = 0; i < palette.size(); ++i)
        EXPECT_EQ (engine.tracks()[i]->colour, palette[i]) << "track " << i + 1;
}

TEST (AudioEngineTrackList, WantedIds)
{
    struct Case
    {
        const char* what;
        int wanted;
        int expectedId;
        int expectedNext;
    };

    // The song holds tracks 1 and 5 (next id 6) before each case.
    const std::vector<Case> cases {
        { "a free id is kept and raises the next id", 10, 10, 11 },
        { "a free id below the next id is kept", 3, 3, 6 },
        { "an id in use gets the next id", 5, 6, 7 },
        { "zero gets the next id", 0, 6, 7 },
        { "a negative id gets the next id", -5, 6, 7 },
    };

    for (const auto& c : cases)
    {
        AudioEngine engine;
        engine.addTrack (Track::instrumentKind, 5);
        ASSERT_EQ (engine.nextTrackId(), 6);

        EXPECT_EQ (engine.addTrack (Track::audioKind, c.wanted), c.expectedId) << c.what;
        EXPECT_EQ (engine.nextTrackId(), c.expectedNext) << c.what;
    }
}

TEST (AudioEngineTrackList, IdsNeverComeBackAfterClearSong)
{
    AudioEngine engine;
    engine.addTrack (Track::instrumentKind, 40);
    engine.clearSong (false);

    EXPECT_EQ (engine.addTrack (Track::instrumentKind, 0), 41);
}

TEST (AudioEngineTrackList, AddingFxOrBusKeepsTheSelection)
{
    AudioEngine engine;
    const auto ids = makeSong (engine, "ia");
    ASSERT_EQ (engine.selectedTrackId(), ids[1]);

    engine.addTrack (Track::fxKind, 0);
    engine.addTrack (Track::busKind, 0);
    EXPECT_EQ (engine.selectedTrackId(), ids[1]);
}

TEST (AudioEngineTrackList, TakeTrackMovesTheSelection)
{
    struct Case
    {
        const char* what;
        std::string kinds;
        int take;      // place of the selected track taken out
        int expected;  // place (in the song before) of the newly selected track; -1 none
        int index;
    };

    const std::vector<Case> cases {
        { "the next instrument or audio track", "iai", 0, 1, 0 },
        { "FX channels and buses after it are skipped", "ifbai", 0, 3, 0 },
        { "the last one falls back to the nearest before", "iai", 2, 1, 2 },
        { "falling back skips FX channels and buses", "ifbi", 3, 0, 3 },
        { "only FX channels and buses left: nothing", "fib", 1, -1, 1 },
        { "the only track: nothing", "i", 0, -1, 0 },
    };

    for (const auto& c : cases)
    {
        AudioEngine engine;
        const auto ids = makeSong (engine, c.kinds);
        engine.selectTrack (ids[(size_t) c.take]);
        ASSERT_EQ (engine.selectedTrackId(), ids[(size_t) c.take]) << c.what;

        int index = -1;
        auto taken = engine.takeTrack (ids[(size_t) c.take], index);

        ASSERT_NE (taken, nullptr) << c.what;
        EXPECT_EQ (taken->id, ids[(size_t) c.take]) << c.what;
        EXPECT_EQ (index, c.index) << c.what;
        EXPECT_EQ (engine.tracks().size(), c.kinds.size() - 1) << c.what;
        EXPECT_EQ (engine.findTrack (taken->id), nullptr) << c.what;
        EXPECT_EQ (engine.selectedTrackId(), c.expected < 0 ? 0 : ids[(size_t) c.expected]) << c.what;

        // Silent should it come back.
        EXPECT_TRUE (taken->midiResetPending.load()) << c.what;
        EXPECT_EQ (taken->midiPlayer.releaseRequest.load(), 1) << c.what;
    }
}

TEST (AudioEngineTrackList, TakeTrackLeavesOtherSelectionsAndUnknownIdsAlone)
{
    AudioEngine engine;
    const auto ids = makeSong (engine, "iii");
    engine.selectTrack (ids[2]);
    const int changesBefore = engine.findTrack (ids[0])->changeCount;

    int index = 99;
    EXPECT_EQ (engine.takeTrack (12345, index), nullptr);
    EXPECT_EQ (index, 99);

    auto taken = engine.takeTrack (ids[0], index);
    ASSERT_NE (taken, nullptr);
    EXPECT_EQ (index, 0);
    EXPECT_EQ (taken->changeCount, changesBefore + 1);
    EXPECT_EQ (engine.selectedTrackId(), ids[2]);
    EXPECT_EQ (trackIds (engine), (std::vector<int> { ids[1], ids[2] }));
}

TEST (AudioEngineTrackList, InsertTrackClampsTheIndexAndSelects)
{
    struct Case
    {
        int index;
        std::vector<int> expectedOrder;  // by the ids 1, 2, 3 of the song and 4 put back
    };

    const std::vector<Case> cases {
        { -3, { 4, 1, 2, 3 } },
        { 0, { 4, 1, 2, 3 } },
        { 2, { 1, 2, 4, 3 } },
        { 3, { 1, 2, 3, 4 } },
        { 50, { 1, 2, 3, 4 } },
    };

    for (const auto& c : cases)
    {
        AudioEngine engine;
        makeSong (engine, "iiii");
        const int firstId = engine.tracks().front()->id;  // ids of this song start after the first engine track

        int index = 0;
        auto taken = engine.takeTrack (firstId + 3, index);
        engine.selectTrack (firstId);

        engine.insertTrack (std::move (taken), c.index);

        std::vector<int> order;
        for (const int id : trackIds (engine))
            order.push_back (id - firstId + 1);

        EXPECT_EQ (order, c.expectedOrder) << "index " << c.index;
        EXPECT_EQ (engine.selectedTrackId(), firstId + 3) << "index " << c.index;
        EXPECT_TRUE (engine.findTrack (firstId + 3)->midiResetPending.load());
    }
}

TEST (AudioEngineTrackList, InsertTrackOfFxChannelKeepsTheSelection)
{
    AudioEngine engine;
    const auto ids = makeSong (engine, "if");

    int index = 0;
    auto fx = engine.takeTrack (ids[1], index);
    engine.insertTrack (std::move (fx), 0);

    EXPECT_EQ (trackIds (engine), (std::vector<int> { ids[1], ids[0] }));
    EXPECT_EQ (engine.selectedTrackId(), ids[0]);
}

TEST (AudioEngineTrackList, ManyTracksGrowTheStorageAndKeepTheirOrder)
{
    AudioEngine engine;
    std::vector<int> expected { 1 };
    for (int i = 0; i < 40; ++i)
        expected.push_back (engine.addTrack (i % 4, 0));

    EXPECT_EQ (trackIds (engine), expected);
    EXPECT_GE (engine.tracks().capacity(), engine.tracks().size());
}

TEST (AudioEngineTrackList, SetTrackOrder)
{
    struct Case
    {
        const char* what;
        std::vector<int> ids;
        std::vector<int> expected;
    };

    // The song holds tracks 1 to 4 in order.
    const std::vector<Case> cases {
        { "an empty list keeps the order", {}, { 1, 2, 3, 4 } },
        { "a full list is followed", { 4, 3, 2, 1 }, { 4, 3, 2, 1 } },
        { "named tracks first, the rest in their old order", { 3, 1 }, { 3, 1, 2, 4 } },
        { "a repeated id counts once", { 2, 2, 4, 2 }, { 2, 4, 1, 3 } },
        { "unknown ids have no effect", { 99, 4, -1, 0 }, { 4, 1, 2, 3 } },
    };

    for (const auto& c : cases)
    {
        AudioEngine engine;
        for (int i = 0; i < 3; ++i)
            engine.addTrack (Track::instrumentKind, 0);

        engine.setTrackOrder (c.ids);
        EXPECT_EQ (trackIds (engine), c.expected) << c.what;
    }
}

TEST (AudioEngineTrackList, SelectTrack)
{
    AudioEngine engine;
    const auto ids = makeSong (engine, "iaf");
    engine.selectTrack (ids[0]);
    for (const auto& track : engine.tracks())
        track->midiResetPending.store (false);

    engine.selectTrack (ids[2]);  // an FX channel can't be selected
    EXPECT_EQ (engine.selectedTrackId(), ids[0]);
    engine.selectTrack (999);
    EXPECT_EQ (engine.selectedTrackId(), ids[0]);

    engine.selectTrack (ids[0]);  // no change: nothing is released
    EXPECT_FALSE (engine.findTrack (ids[0])->midiResetPending.load());

    engine.selectTrack (ids[1]);
    EXPECT_EQ (engine.selectedTrackId(), ids[1]);
    EXPECT_TRUE (engine.findTrack (ids[0])->midiResetPending.load());  // its held notes end
}

TEST (AudioEngineTrackList, RenameTrack)
{
    struct Case
    {
        juce::String name;
        juce::String expected;  // empty: nothing changes
    };

    const juce::String seventy = juce::String::repeatedString ("abcdefghij", 7);

    const std::vector<Case> cases {
        { "Lead", "Lead" },
        { "  Pad strings \t", "Pad strings" },
        { "   ", {} },
        { {}, {} },
        { seventy, seventy.substring (0, 64) },
        { "   " + seventy, seventy.substring (0, 64) },
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 70),
          juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 64) },
    };

    for (const auto& c : cases)
    {
        AudioEngine engine;
        engine.renameTrack (1, c.name);

        const auto& track = *engine.findTrack (1);
        if (c.expected.isEmpty())
        {
            EXPECT_EQ (track.name, "Track 1") << c.name;
            EXPECT_TRUE (track.nameIsAutomatic) << c.name;
        }
        else
        {
            EXPECT_EQ (track.name, c.expected) << c.name;
            EXPECT_FALSE (track.nameIsAutomatic) << c.name;
        }
    }

    AudioEngine engine;
    engine.renameTrack (42, "Nobody");  // no such track: nothing happens
    EXPECT_EQ (engine.findTrack (1)->name, "Track 1");
}

TEST (AudioEngineTrackList, Monitoring)
{
    AudioEngine engine;
    auto& track = *engine.findTrack (1);

    engine.setMonitor (1, true, false);
    EXPECT_TRUE (track.monitor.load());
    EXPECT_FALSE (track.monitorDecided);
    EXPECT_FALSE (track.midiResetPending.exchange (false));

    // Switching it off releases held notes.
    engine.setMonitor (1, false, true);
    EXPECT_FALSE (track.monitor.load());
    EXPECT_TRUE (track.monitorDecided);
    EXPECT_TRUE (track.midiResetPending.exchange (false));

    // Off that was off releases nothing.
    engine.setMonitor (1, false, false);
    EXPECT_FALSE (track.midiResetPending.load());

    // A frozen track never monitors.
    track.frozenFile = "/tmp/frozen.wav";
    engine.setMonitor (1, true, true);
    EXPECT_FALSE (track.monitor.load());

    engine.setMonitor (77, true, true);  // no such track: nothing happens
}

TEST (AudioEngineTrackList, MonitorNewInstrumentTrack)
{
    struct Case
    {
        const char* what;
        TrackKind kind;
        bool decided;
        bool frozen;
        bool expectedMonitor;
        bool expectedDecided;
    };

    const std::vector<Case> cases {
        { "undecided instrument track: on", Track::instrumentKind, false, false, true, true },
        { "decided by the user: left alone", Track::instrumentKind, true, false, false, true },
        { "frozen: decided, but off", Track::instrumentKind, false, true, false, true },
        { "an audio track: left alone", Track::audioKind, false, false, false, false },
    };

    for (const auto& c : cases)
    {
        AudioEngine engine;
        const int id = engine.addTrack (c.kind, 0);
        auto& track = *engine.findTrack (id);
        track.monitorDecided = c.decided;
        if (c.frozen)
            track.frozenFile = "/tmp/frozen.wav";

        engine.monitorNewInstrumentTrack (id);
        EXPECT_EQ (track.monitor.load(), c.expectedMonitor) << c.what;
        EXPECT_EQ (track.monitorDecided, c.expectedDecided) << c.what;
    }
}

TEST (AudioEngineTrackList, GetClipsCopiesTheTracksClips)
{
    AudioEngine engine;
    MidiClip clip;
    clip.id = 5;
    clip.start = 8.0;
    engine.findTrack (1)->clips.push_back (clip);

    const auto clips = engine.getClips (1);
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_EQ (clips.front().id, 5);
    EXPECT_TRUE (engine.getClips (2).empty());
}
