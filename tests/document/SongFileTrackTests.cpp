#include "document/DocumentTestSupport.h"

#include "song/MidiClip.h"

using namespace document_test;

namespace
{
class SongFileTracks : public DocumentTest
{
protected:
    int read (const char* text, juce::StringArray& problems, bool* monitorOut = nullptr)
    {
        bool monitor = false;
        const int id = SongFile::readTrack (*engine, parse (text), problems, {}, monitor, false);
        if (monitorOut != nullptr)
            *monitorOut = monitor;
        return id;
    }
};

TEST_F (SongFileTracks, ValuesReadLenientlyWithTheirDefaultsAndRanges)
{
    struct Case
    {
        const char* object;
        TrackKind kind;
        float volume, pan;
        uint32_t colour;  // 0: the engine's default stays
    };
    const Case cases[] = {
        { R"({"kind":"midi","volume":20,"pan":-3,"colour":"FF00AA33"})", TrackKind::instrument, 10.0f, -1.0f, 0xff00aa33 },
        { R"({"volume":"6","colour":"ff00aa33"})", TrackKind::instrument, 0.0f, 0.0f, 0xff00aa33 },
        { R"({"kind":"audio","volume":-200,"colour":"#ff00aa33"})", TrackKind::audio, -144.0f, 0.0f, 0 },
        { R"({"kind":"fx","pan":0.5,"colour":"f00"})", TrackKind::fx, 0.0f, 0.5f, 0 },
        { R"({"kind":"bus","volume":1e400})", TrackKind::bus, 0.0f, 0.0f, 0 },
    };

    for (const auto& c : cases)
    {
        juce::StringArray problems;
        const int id = read (c.object, problems);
        auto* track = engine->findTrack (id);
        ASSERT_NE (track, nullptr) << c.object;
        EXPECT_EQ (track->kind, c.kind) << c.object;
        EXPECT_EQ (track->volume.load(), c.volume) << c.object;
        EXPECT_EQ (track->pan.load(), c.pan) << c.object;
        if (c.colour != 0)
        {
            EXPECT_EQ (track->colour, c.colour) << c.object;
        }
    }

    auto* last = engine->tracks().back().get();
    const auto written = SongFile::writeTrack (*engine, *last, {}, false);
    EXPECT_EQ (written["colour"].toString().length(), 8);
    EXPECT_EQ (written["kind"].toString(), "bus");
}

TEST_F (SongFileTracks, AnEmptyNameKeepsTheDefaultAndAMissingInstrumentIsUndecided)
{
    juce::StringArray problems;
    const int id = read (R"({"name":"","nameIsAutomatic":false,"instrumentOff":true,
        "instrument":{"name":"Gone","pluginId":"x","file":"/nonexistent/Gone.clap"}})", problems);
    auto* track = engine->findTrack (id);
    ASSERT_NE (track, nullptr);
    EXPECT_TRUE (track->name.isNotEmpty());
    EXPECT_FALSE (track->nameIsAutomatic);
    EXPECT_EQ (track->instrument, nullptr);
    EXPECT_FALSE (track->instrumentOff.load());
    EXPECT_FALSE (track->monitorDecided);
    EXPECT_EQ (problems.joinIntoString ("|"), "Gone is missing: /nonexistent/Gone.clap");
}

TEST_F (SongFileTracks, ClipsTheEngineRefusesAreNamedAndMissingAudioIsReported)
{
    juce::StringArray problems;
    const int id = read (R"({"kind":"audio","name":"Vox","clips":[
        {"start":0,"length":4,"notes":[]},
        {"audioFile":"/nonexistent/velmor/take.wav","audioLength":0,"length":4},
        {"audioFile":"/nonexistent/velmor/take2.wav","audioLength":2,"length":4}]})", problems);
    auto* track = engine->findTrack (id);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->clips.size(), 1u);
    EXPECT_EQ (problems.size(), 4);
    EXPECT_TRUE (problems.contains ("A clip on \"Vox\" was left out: a MIDI clip doesn't fit an audio track."));
    EXPECT_TRUE (problems.contains ("An audio file is missing: /nonexistent/velmor/take.wav"));
    EXPECT_TRUE (problems.contains ("A clip on \"Vox\" was left out: its audio length isn't positive."));
    EXPECT_TRUE (problems.contains ("An audio file is missing: /nonexistent/velmor/take2.wav"));
}

TEST_F (SongFileTracks, ATrackIsWrittenAndReadBackKeyForKey)
{
    const int id = addTrack (TrackKind::instrument);
    addSynth (id);
    const int insert = addEffect (id);
    effect (id, insert)->state.append ("st", 2);
    auto* track = engine->findTrack (id);
    engine->renameTrack (id, "Lead");
    track->volume.store (-3.5f);
    track->mute.store (true);
    track->height = 120;
    MidiClip clip;
    clip.start = 4;
    clip.length = 8;
    engine->addClip (id, clip, false);

    const auto written = SongFile::writeTrack (*engine, *track, {}, false);
    const juce::StringArray expectedKeys { "kind", "autoMode", "automation", "input", "output", "name", "nameIsAutomatic",
                                           "colour", "volume", "pan", "mute", "solo", "polarity", "monitor",
                                           "monitorDecided", "recordArm", "instrument", "inserts", "sends", "height",
                                           "midiInputs", "clips" };
    juce::StringArray keys;
    for (const auto& property : written.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys, expectedKeys);

    juce::StringArray problems;
    bool monitor = false;
    const int copyId = SongFile::readTrack (*engine, written, problems, {}, monitor, false);
    SongFile::readTrackLinks (*engine, copyId, written, {}, nullptr, false);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("|");
    auto* copy = engine->findTrack (copyId);
    ASSERT_NE (copy, nullptr);
    const auto again = SongFile::writeTrack (*engine, *copy, {}, false);
    EXPECT_EQ (juce::JSON::toString (again), juce::JSON::toString (written));
}

TEST_F (SongFileTracks, LinksByPositionAreDroppedOrKept)
{
    // Positions in the file: 0 an instrument track, 1 an FX channel, 2 a bus.
    const std::vector<int> positions { addTrack (TrackKind::instrument), addTrack (TrackKind::fx),
                                       addTrack (TrackKind::bus) };
    addSynth (positions[0]);
    const int mainInsert = addEffect (0);
    const int fxInsert = addEffect (positions[1]);
    const int audio = addTrack (TrackKind::audio);
    SongFile::InsertIds inserts { { 0, { mainInsert } }, { positions[1], { 0, fxInsert } } };

    const auto object = parse (R"({
        "kind":"audio","height":5000,"bus":2,"boardKey":0,
        "sources":["input:2","weird","track:0"],
        "sends":[{"track":1,"level":-6},
                 {"sidechain":true,"track":0},
                 {"sidechain":true,"track":0,"insert":-1},
                 {"sidechain":true,"track":1,"insert":0},
                 {"sidechain":true,"track":1,"insert":1},
                 {"sidechain":true,"main":true,"insert":0},
                 {"track":9}]})");
    SongFile::readTrackLinks (*engine, audio, object, positions, &inserts, false);

    auto* track = engine->findTrack (audio);
    EXPECT_EQ (track->height, 1000);
    EXPECT_EQ (engine->busOf (audio), positions[2]);
    EXPECT_EQ (track->board.keyTrack(), positions[0]);
    EXPECT_TRUE (engine->trackInputIds (audio).contains ("track:" + juce::String (positions[0])));
    EXPECT_FALSE (engine->trackInputIds (audio).contains ("weird"));

    const auto sends = engine->getSends (audio);
    ASSERT_EQ (sends.size(), 4u);
    EXPECT_EQ (sends[0].target, positions[1]);
    EXPECT_EQ (sends[0].level, -6.0f);
    EXPECT_TRUE (sends[0].on);
    EXPECT_EQ (sends[0].id, 1);
    EXPECT_EQ (sends[1].target, positions[0]);
    EXPECT_EQ (sends[1].slot, 0u);
    EXPECT_EQ (sends[2].slot, (uint32_t) fxInsert);
    EXPECT_EQ (sends[3].target, 0);
    EXPECT_EQ (sends[3].slot, (uint32_t) mainInsert);

    // With no positions (a track preset) only Main's sidechain and inputs stay.
    const int lone = addTrack (TrackKind::audio);
    SongFile::readTrackLinks (*engine, lone, object, {}, nullptr, false);
    EXPECT_EQ (engine->busOf (lone), 0);
    ASSERT_EQ (engine->getSends (lone).size(), 1u);
    EXPECT_EQ (engine->getSends (lone)[0].slot, (uint32_t) mainInsert);

    // MIDI inputs: "track:" entries by position, other inputs as they are.
    const int player = addTrack (TrackKind::instrument);
    const std::vector<int> players { addTrack (TrackKind::instrument), addTrack (TrackKind::instrument) };
    SongFile::readTrackLinks (*engine, player, parse (R"({"midiInputs":["track:1","Keyboard","track:7","track:x"]})"),
                              players, nullptr, false);
    EXPECT_EQ (engine->findTrack (player)->midiInputs.joinIntoString (","),
               "track:" + juce::String (players[1]) + ",Keyboard,track:" + juce::String (players[0]));
}

TEST_F (SongFileTracks, SnapshotsPasteAndDuplicateWithTheirLinks)
{
    const int fx = addTrack (TrackKind::fx);
    const int source = addTrack (TrackKind::instrument);
    addSynth (source);
    engine->renameTrack (source, "Keys");
    MidiClip clip;
    clip.length = 4;
    engine->addClip (source, clip, false);
    Send send;
    send.target = fx;
    send.level = -3.0f;
    engine->setSends (source, { send });

    EXPECT_TRUE (SongFile::trackSnapshot (*engine, 999).isVoid());
    juce::StringArray problems;
    EXPECT_EQ (SongFile::duplicateTrack (*engine, 999, problems, true, true), 0);
    EXPECT_EQ (SongFile::addTrackFromSnapshot (*engine, parse (R"({"track":5})"), problems), 0);
    EXPECT_EQ (engine->tracks().size(), 2u);

    const int full = SongFile::duplicateTrack (*engine, source, problems, true, true);
    ASSERT_NE (full, 0);
    EXPECT_NE (engine->findTrack (full)->instrument, nullptr);
    EXPECT_EQ (engine->findTrack (full)->clips.size(), 1u);
    ASSERT_EQ (engine->getSends (full).size(), 1u);
    EXPECT_EQ (engine->getSends (full)[0].target, fx);

    const int basic = SongFile::duplicateTrack (*engine, source, problems, false, false);
    ASSERT_NE (basic, 0);
    EXPECT_EQ (engine->findTrack (basic)->instrument, nullptr);
    EXPECT_TRUE (engine->findTrack (basic)->clips.empty());
    EXPECT_EQ (engine->findTrack (basic)->name, "Keys");
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("|");

    // Pasted into another song: links to tracks that are gone lead nowhere.
    const auto snapshot = SongFile::trackSnapshot (*engine, source);
    engine->clearSong (false);
    const int pasted = SongFile::addTrackFromSnapshot (*engine, snapshot, problems);
    ASSERT_NE (pasted, 0);
    for (const auto& kept : engine->getSends (pasted))
        EXPECT_EQ (engine->findTrack (kept.target), nullptr);
}
} // namespace
