#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

// The Song Builder's blocks, building the song from them, and the clip
// launcher laying blocks just ahead of the playhead as one "Live Jam" step.
namespace
{
using velmor::MainComponent;

juce::var json (const juce::String& text) { return juce::JSON::parse (text); }

class MainBlocksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main.setEventEmitter ([this] (const juce::String& id, const juce::var& payload) {
            ids.add (id);
            last[id] = payload;
        });
        first = engine.addTrack (0, 0);
        second = engine.addTrack (0, 0);
    }

    int clip (int trackId, double start, double length)
    {
        MidiClip c;
        c.start = start;
        c.length = length;
        c.notes.push_back ({});
        c.notes.back().start = 0.5;
        return engine.addClip (trackId, c, false);
    }

    void blocks (const juce::String& payload) { main.handleSongBlocks (json (payload)); }

    int makeBlock (std::initializer_list<int> clipIds, const juce::String& name = {})
    {
        juce::StringArray list;
        for (auto id : clipIds)
            list.add (juce::String (id));
        blocks ("{\"action\": \"make\", \"clipIds\": [" + list.joinIntoString (",") + "], \"name\": \"" + name + "\"}");
        return (int) last["songBlockMade"]["id"];
    }

    const SongBlocks& song() const { return engine.songState().blocks(); }
    juce::String undoName() const { return main.getUndoManager().getUndoDescription(); }

    void playAt (double ppq)
    {
        engine.transport().playing = true;
        engine.transport().position = ppq;
    }

    void stopAt (double ppq)
    {
        engine.transport().playing = false;
        engine.transport().position = ppq;
    }

    std::vector<MidiClip> clipsFrom (int trackId, double from) const
    {
        std::vector<MidiClip> found;
        for (const auto& c : engine.getClips (trackId))
            if (c.start >= from - 1.0e-9)
                found.push_back (c);
        return found;
    }

    AudioEngine engine;
    MainComponent main { engine };
    juce::StringArray ids;
    std::map<juce::String, juce::var> last;
    int first = 0, second = 0;
};

//==============================================================================
TEST_F (MainBlocksTest, ABlockCoversTheBarsOfItsClipsAsOneStep)
{
    // From bar 3 beat 2 (quarter note 9) to the middle of bar 5 (18).
    const int a = clip (first, 9.0, 4.0);
    const int b = clip (second, 12.0, 6.0);
    const int id = makeBlock ({ a, b, 9999 });
    ASSERT_GT (id, 0);
    EXPECT_EQ (undoName(), "Make Block");
    EXPECT_EQ (last["songBlockMade"]["action"].toString(), "make");

    const auto& block = song().blocks.at (0);
    EXPECT_EQ (block.name, "Block 1");
    EXPECT_EQ (block.colour, "#2fb36b");
    EXPECT_DOUBLE_EQ (block.length, 12.0);
    EXPECT_EQ (block.bars, 3);
    ASSERT_EQ (block.parts.size(), 2u);
    EXPECT_DOUBLE_EQ (block.parts[0].clip.start, 1.0);
    EXPECT_EQ (block.parts[0].clip.id, 0);

    const auto sent = last["songBlocks"];
    EXPECT_EQ (sent["blocks"][0]["parts"][0]["notes"][0][1].toString(), "1.5") << "notes drawn at block positions";

    main.undoOrRedo (true);
    EXPECT_TRUE (song().blocks.empty());
}

TEST_F (MainBlocksTest, ASelectionEndingOnABarLineEndsThereAndEmptySelectionsAreRefused)
{
    const int a = clip (first, 4.0, 8.0);
    makeBlock ({ a });
    EXPECT_DOUBLE_EQ (song().blocks.at (0).length, 8.0);
    EXPECT_EQ (song().blocks.at (0).bars, 2);

    const auto steps = main.getEditCount();
    makeBlock ({ 12345 });
    EXPECT_EQ (last["tracks"]["notice"].toString(), "Select the clips to make a block from first.");
    EXPECT_EQ (main.getEditCount(), steps);
}

TEST_F (MainBlocksTest, NamesAreFreeAndColoursCycle)
{
    const int a = clip (first, 0.0, 4.0);
    const int b1 = makeBlock ({ a });
    const int b2 = makeBlock ({ a });
    EXPECT_EQ (song().blocks.back().id, b2);
    EXPECT_EQ (song().blocks.back().name, "Block 2");
    blocks ("{\"action\": \"remove\", \"id\": " + juce::String (b1) + "}");
    makeBlock ({ a });
    EXPECT_EQ (song().blocks.back().name, "Block 3") << "numbered past the blocks there are";

    makeBlock ({ a }, "Chorus");
    makeBlock ({ a }, "chorus");
    EXPECT_EQ (song().blocks.back().name, "chorus 2");

    const auto sixty = juce::String::repeatedString ("x", 57) + "  y";
    makeBlock ({ a }, sixty);
    makeBlock ({ a }, sixty);
    EXPECT_EQ (song().blocks.back().name, juce::String::repeatedString ("x", 57) + " 2");

    while (song().blocks.size() < 8)
        makeBlock ({ a });
    makeBlock ({ a });
    EXPECT_EQ (song().blocks.back().colour, "#2fb36b") << "the ninth block is green again";
}

TEST_F (MainBlocksTest, EditsDuplicatesRemovalsAndOrderAreStepsOnlyWhenTheyChangeSomething)
{
    const int a = clip (first, 0.0, 4.0);
    const int id = makeBlock ({ a }, "Chorus");
    const auto steps = main.getEditCount();

    for (const auto* payload : { "{\"action\": \"edit\", \"id\": ID, \"name\": \"Chorus\"}",
                                 "{\"action\": \"edit\", \"id\": ID, \"name\": \"   \"}",
                                 "{\"action\": \"edit\", \"id\": ID, \"colour\": \"#2FB36B\"}",
                                 "{\"action\": \"edit\", \"id\": ID, \"colour\": \"red\"}",
                                 "{\"action\": \"edit\", \"id\": 99}", "{\"action\": \"duplicate\", \"id\": 99}",
                                 "{\"action\": \"remove\", \"id\": 99}", "{\"action\": \"dance\"}" })
        blocks (juce::String (payload).replace ("ID", juce::String (id)));
    EXPECT_EQ (main.getEditCount(), steps);

    blocks ("{\"action\": \"edit\", \"id\": " + juce::String (id) + ", \"name\": \"Verse\", \"colour\": \"#ABCDEF\"}");
    EXPECT_EQ (undoName(), "Rename Block");
    EXPECT_EQ (song().blocks[0].colour, "#abcdef");
    blocks ("{\"action\": \"edit\", \"id\": " + juce::String (id) + ", \"colour\": \"#123456\"}");
    EXPECT_EQ (undoName(), "Colour Block");

    blocks ("{\"action\": \"duplicate\", \"id\": " + juce::String (id) + "}");
    blocks ("{\"action\": \"duplicate\", \"id\": " + juce::String (id) + "}");
    EXPECT_EQ (undoName(), "Duplicate Block");
    ASSERT_EQ (song().blocks.size(), 3u);
    EXPECT_EQ (song().blocks[1].name, "Verse 3") << "each copy goes right after the block";
    EXPECT_EQ (song().blocks[2].name, "Verse 2");

    blocks ("{\"action\": \"sequence\", \"ids\": [" + juce::String (id) + ", 77, " + juce::String (id) + ", " + juce::String (id) + "]}");
    EXPECT_EQ (undoName(), "Arrange Song Builder Blocks");
    EXPECT_EQ (song().sequence, (std::vector<int> { id, id, id }));

    ids.clear();
    blocks ("{\"action\": \"sequence\", \"ids\": [" + juce::String (id) + ", " + juce::String (id) + ", " + juce::String (id) + "], \"label\": \"Move Block in the Song\"}");
    EXPECT_EQ (undoName(), "Arrange Song Builder Blocks") << "the same order is no step";
    EXPECT_TRUE (ids.contains ("songBlocks")) << "but the page gets the real order back";

    blocks ("{\"action\": \"remove\", \"id\": " + juce::String (id) + "}");
    EXPECT_EQ (undoName(), "Delete Block");
    EXPECT_TRUE (song().sequence.empty()) << "every use goes in the one step";
    main.undoOrRedo (true);
    EXPECT_EQ (song().sequence.size(), 3u);
}

TEST_F (MainBlocksTest, ALongOrderKeepsTheFirstThousand)
{
    const int id = makeBlock ({ clip (first, 0.0, 4.0) });
    juce::StringArray list;
    for (int i = 0; i < 1200; ++i)
        list.add (juce::String (id));
    blocks ("{\"action\": \"sequence\", \"ids\": [" + list.joinIntoString (",") + "], \"label\": \"Add Block to the Song\"}");
    EXPECT_EQ (song().sequence.size(), 1000u);
    EXPECT_EQ (undoName(), "Add Block to the Song");
}

//==============================================================================
TEST_F (MainBlocksTest, BuildingLaysTheOrderOneBlockAfterAnother)
{
    const int a = makeBlock ({ clip (first, 0.0, 16.0) }, "A");
    const int b = makeBlock ({ clip (second, 16.0, 32.0) }, "B");
    blocks ("{\"action\": \"sequence\", \"ids\": [" + juce::String (a) + "," + juce::String (b) + "," + juce::String (a) + "]}");

    const auto before = engine.getClips (first).size();
    blocks ("{\"action\": \"build\", \"at\": 32}");
    EXPECT_EQ (undoName(), "Build Song");
    const auto built = last["songBlocksBuilt"];
    EXPECT_DOUBLE_EQ ((double) built["from"], 32.0);
    EXPECT_DOUBLE_EQ ((double) built["to"], 96.0);
    EXPECT_EQ ((int) built["placed"], 3);
    EXPECT_EQ (built["notice"].toString(), "");

    const auto laid = clipsFrom (first, 32.0);
    ASSERT_EQ (laid.size(), 2u);
    EXPECT_DOUBLE_EQ (laid[0].start, 32.0);
    EXPECT_DOUBLE_EQ (laid[1].start, 80.0);
    EXPECT_DOUBLE_EQ (clipsFrom (second, 32.0).at (0).start, 48.0);

    main.undoOrRedo (true);
    EXPECT_EQ (engine.getClips (first).size(), before) << "one undo takes the whole build back";
}

TEST_F (MainBlocksTest, BuildingReportsWhatCouldNotBeLaid)
{
    blocks ("{\"action\": \"build\", \"at\": 0}");
    EXPECT_EQ (last["tracks"]["notice"].toString(), "Put blocks in the song first: click their pads.");

    const int a = makeBlock ({ clip (first, 0.0, 4.0), clip (second, 0.0, 4.0) });
    blocks ("{\"action\": \"sequence\", \"ids\": [" + juce::String (a) + "]}");
    int index = 0;
    engine.takeTrack (second, index);

    blocks ("{\"action\": \"build\", \"at\": -8}");
    auto built = last["songBlocksBuilt"];
    EXPECT_DOUBLE_EQ ((double) built["from"], 0.0) << "a negative position builds from the start";
    EXPECT_EQ ((int) built["skipped"], 1);
    EXPECT_EQ (built["notice"].toString(), "1 clip's track isn't in the song any more: left out.");

    engine.takeTrack (first, index);
    const auto steps = main.getEditCount();
    blocks ("{\"action\": \"build\", \"at\": 0}");
    built = last["songBlocksBuilt"];
    EXPECT_EQ ((int) built["placed"], 0);
    EXPECT_EQ (built["notice"].toString(), "None of the blocks' tracks are in the song any more.");
    EXPECT_EQ (main.getEditCount(), steps);
}

//==============================================================================
// The launcher

class LauncherTest : public MainBlocksTest
{
protected:
    void SetUp() override
    {
        MainBlocksTest::SetUp();
        blockA = makeBlock ({ clip (first, 0.0, 4.0) }, "A");
        blockB = makeBlock ({ clip (first, 4.0, 8.0), clip (second, 4.0, 4.0) }, "B");
        live (true);
    }

    void live (bool on) { blocks (juce::String ("{\"action\": \"launcherOn\", \"on\": ") + (on ? "true" : "false") + "}"); }

    void launch (int trackId, int blockId)
    {
        blocks ("{\"action\": \"launch\", \"trackId\": " + juce::String (trackId) + ", \"blockId\": " + juce::String (blockId) + "}");
    }

    void quantize (int value) { blocks ("{\"action\": \"launchQuantize\", \"value\": " + juce::String (value) + "}"); }

    int blockA = 0, blockB = 0;
};

TEST_F (LauncherTest, LaunchPointsFallOnTheNextBeatBarOrPairOfBars)
{
    const struct
    {
        double position;
        int quantize;
        double at;
    } cases[] = { { 13.5, 1, 16.0 }, { 13.5, 0, 14.0 }, { 13.5, 2, 16.0 }, { 3.9, 1, 8.0 }, { 3.9, 2, 8.0 }, { 4.6, 2, 8.0 },
                  { 7.9, 2, 16.0 } };

    for (const auto& c : cases)
    {
        playAt (c.position);
        quantize (c.quantize);
        EXPECT_DOUBLE_EQ (main.nextLaunchPoint().first, c.at) << c.position << " quantize " << c.quantize;
        EXPECT_FALSE (main.nextLaunchPoint().second);
    }

    stopAt (6.0);
    EXPECT_DOUBLE_EQ (main.nextLaunchPoint().first, 4.0);
    EXPECT_TRUE (main.nextLaunchPoint().second);
}

TEST_F (LauncherTest, TurningLiveOnGoesToTheBarAfterTheSongAndIgnoresActionsWhileOff)
{
    live (false);
    const auto steps = main.getEditCount();
    launch (first, blockA);
    EXPECT_TRUE (main.getLaunchSlots().empty());
    EXPECT_EQ (main.getEditCount(), steps);

    live (true);
    EXPECT_TRUE ((bool) last["songLive"]["on"]);
    EXPECT_DOUBLE_EQ (engine.transport().seekRequest.load(), 12.0) << "the clips end inside bar 3 at quarter note 12";
}

TEST_F (LauncherTest, ALaunchWhileStoppedLaysTheBlockFromTheBarAndStartsTheSong)
{
    stopAt (6.0);
    launch (first, blockA);
    const auto laid = clipsFrom (first, 4.0);
    ASSERT_FALSE (laid.empty());
    EXPECT_DOUBLE_EQ (laid.back().start, 4.0);
    EXPECT_EQ (engine.transport().playRequest.load(), 1);
    EXPECT_DOUBLE_EQ (engine.transport().seekRequest.load(), 4.0);
    EXPECT_EQ (undoName(), "Live Jam");

    const auto& slot = main.getLaunchSlots().at (first);
    EXPECT_EQ (slot.blockId, blockA);
    EXPECT_DOUBLE_EQ (slot.startsAt, 4.0);
    EXPECT_EQ ((int) last["songLive"]["tracks"][0]["blockId"], blockA);
}

TEST_F (LauncherTest, TheTimerLoopsABlockAheadAndTheJamIsOneStep)
{
    stopAt (20.0);
    launch (first, blockA);
    const auto steps = main.getEditCount();
    playAt (20.0);
    main.updateLauncher();

    // At 120 bpm 2.5 s is 5 quarter notes: copies up to 25 are laid.
    const auto laid = clipsFrom (first, 20.0);
    ASSERT_EQ (laid.size(), 2u);
    EXPECT_DOUBLE_EQ (laid[1].start, 24.0);
    EXPECT_EQ (main.getEditCount(), steps) << "the laid copies join the jam's step";

    // Launching B before A's next copy: the copy crossing the launch point ends there.
    playAt (25.0);
    launch (first, blockB);
    auto slot = main.getLaunchSlots().at (first);
    EXPECT_EQ (slot.blockId, blockB);
    EXPECT_EQ (slot.beforeBlockId, blockA);
    EXPECT_DOUBLE_EQ (slot.startsAt, 28.0);
    for (const auto& c : clipsFrom (first, 24.0))
        EXPECT_FALSE (c.start < 28.0 && c.start + c.length > 28.0 + 1.0e-9) << "nothing of A plays past the launch point";

    // Stopping the song mid-bar cuts what was laid at the next bar line.
    stopAt (29.0);
    main.updateLauncher();
    for (const auto& c : engine.getClips (first))
        EXPECT_LE (c.start + c.length, 32.0 + 1.0e-9);
    EXPECT_TRUE (main.getLaunchSlots().at (first).blockId == 0);

    const auto total = engine.getClips (first).size();
    main.undoOrRedo (true);
    EXPECT_LT (engine.getClips (first).size(), total);
    EXPECT_EQ (engine.getClips (first).size(), 2u) << "one undo removes everything the jam laid";
}

TEST_F (LauncherTest, ACopyThatWouldBeTooShortToKeepIsRemovedNotLeftPlaying)
{
    // A block whose clip starts just before its second bar line: laid at 24,
    // it plays from 27.97 into the next bar.
    const int late = makeBlock ({ clip (first, 3.97, 0.5) }, "Late");
    stopAt (24.0);
    launch (first, late);
    playAt (26.0);

    // The cut at 28 would leave 0.03 quarter notes, less than the engine's
    // shortest clip: the copy goes rather than play on over block A.
    launch (first, blockA);
    for (const auto& c : engine.getClips (first))
        EXPECT_FALSE (c.start < 28.0 && c.start + c.length > 28.0 + 1.0e-9) << c.start << " + " << c.length;
}

TEST_F (LauncherTest, KeysAndPadsLaunchByRowAndColumn)
{
    stopAt (0.0);
    main.handleLaunch (juce::StringArray { "launch", "cell", "2", "2" }, true);
    EXPECT_EQ (main.getLaunchSlots().at (second).blockId, blockB) << "row 2 is block B, column 2 the second track";

    main.handleLaunch (juce::StringArray { "launch", "cell", "9", "1" }, true);
    EXPECT_EQ (main.getLaunchSlots().count (first), 0u) << "a row past the blocks does nothing";
    main.handleLaunch (juce::StringArray { "launch", "row", "1" }, false);
    EXPECT_EQ (main.getLaunchSlots().count (first), 0u) << "releases do nothing";

    main.handleLaunch (juce::StringArray { "launch", "row", "2" }, true);
    EXPECT_EQ (main.getLaunchSlots().at (first).blockId, blockB);

    auto pads = main.launcherPadState();
    EXPECT_TRUE (pads.on);
    EXPECT_TRUE (pads.rowPresent[1]);
    EXPECT_FALSE (pads.rowPresent[2]);
    EXPECT_EQ (pads.colours[0], 0xff2fb36bu);
    EXPECT_EQ (pads.cells[0 * 8 + 1], 0) << "block A has no part on the second track";
    EXPECT_EQ (pads.cells[1 * 8 + 0], 2) << "the song was started at the launch point: B plays";

    main.handleLaunch (juce::StringArray { "launch", "stopall" }, true);
    playAt (0.5);
    pads = main.launcherPadState();
    EXPECT_EQ (pads.stops[0], 0);

    live (false);
    EXPECT_FALSE (main.launcherPadState().on);
    EXPECT_TRUE (main.getLaunchSlots().empty());
}
} // namespace
