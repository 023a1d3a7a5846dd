#include "engine/songstate/SongState.h"
#include "support/engine/EngineFreezeTestSupport.h"
#include "support/engine/AudioEngineTestDevice.h"

#include <cmath>
#include <limits>

using namespace engine_freeze_test;

namespace
{
SongBlocks someBlocks()
{
    SongBlocks blocks;
    SongBlocks::Block block;
    block.id = 3;
    block.name = "Verse";
    block.colour = "#22aa44";
    block.length = 16.0;
    block.bars = 4;
    blocks.blocks.push_back (block);
    blocks.sequence = { 3, 3 };
    blocks.nextId = 4;
    return blocks;
}
} // namespace

// The engine without a device, with the freeze tests' plugins and files.
class EngineSongStateTest : public EngineFreezeTest
{
};

TEST_F (EngineSongStateTest, SongBlocksAreTakenOverAndVersioned)
{
    const int version = engine.songState().blocksVersion();
    auto blocks = someBlocks();

    engine.setSongBlocks (std::move (blocks));
    EXPECT_EQ (engine.songState().blocks(), someBlocks());
    EXPECT_EQ (blocks, SongBlocks {});  // the argument is left empty
    EXPECT_EQ (engine.songState().blocksVersion(), version + 1);

    // The same content again still counts as a new version.
    engine.setSongBlocks (someBlocks());
    EXPECT_EQ (engine.songState().blocksVersion(), version + 2);

    engine.setSongBlocks ({});
    EXPECT_TRUE (engine.songState().blocks().blocks.empty());
    EXPECT_TRUE (engine.songState().blocks().sequence.empty());
    EXPECT_EQ (engine.songState().blocksVersion(), version + 3);
}

TEST_F (EngineSongStateTest, TheSongVideoKeepsAStartNotBelowZero)
{
    struct Case
    {
        double start;
        double kept;
    };

    const std::vector<Case> cases { { 8.5, 8.5 }, { 0.0, 0.0 }, { -4.0, 0.0 },
                                    { std::numeric_limits<double>::quiet_NaN(), 0.0 },
                                    { std::numeric_limits<double>::infinity(), 0.0 } };

    for (const auto& c : cases)
    {
        const int version = engine.songState().videoVersion();
        engine.setSongVideo ("/videos/take.mp4", c.start);
        EXPECT_EQ (engine.songState().videoFile(), "/videos/take.mp4");
        EXPECT_EQ (engine.songState().videoStart(), c.kept) << c.start;
        EXPECT_EQ (engine.songState().videoVersion(), version + 1);
    }

    engine.setSongVideo ({}, 0.0);
    EXPECT_TRUE (engine.songState().videoFile().isEmpty());
}

TEST_F (EngineSongStateTest, TheLiveShowDescriptionIsACopy)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("title", "Friday");
    object->setProperty ("scenes", juce::Array<juce::var> { 1, 2 });
    const juce::var show (object);

    engine.songState().takeLiveShowChanged();
    EXPECT_FALSE (engine.songState().liveShowChanged());
    engine.setLiveShow (show);
    EXPECT_TRUE (engine.songState().liveShowChanged());
    EXPECT_TRUE (engine.songState().takeLiveShowChanged());
    EXPECT_FALSE (engine.songState().liveShowChanged());

    // Later changes of the caller's objects don't reach the engine's copy.
    object->setProperty ("title", "Saturday");
    show["scenes"].getArray()->add (3);
    EXPECT_EQ (engine.songState().liveShow()["title"].toString(), "Friday");
    EXPECT_EQ (engine.songState().liveShow()["scenes"].size(), 2);

    engine.setLiveShow (juce::var());
    EXPECT_TRUE (engine.songState().liveShow().isVoid());
}

TEST_F (EngineSongStateTest, LiveDeckAndPadFilesAreAssignedPathByPath)
{
    LiveDeckFiles decks;
    decks.set (0, "/music/a.wav");
    decks.set (3, "/music/d.wav");
    decks.set (4, "/music/ignored.wav");  // out of range: nothing
    decks.set (-1, "/music/ignored.wav");

    auto& engineDecks = engine.songState().liveDeckFiles();
    engineDecks.set (1, "/music/old.wav");
    engineDecks.assign (decks);
    EXPECT_EQ (engineDecks.get (0), "/music/a.wav");
    EXPECT_EQ (engineDecks.get (1), "");  // replaced by the other's nothing
    EXPECT_EQ (engineDecks.get (3), "/music/d.wav");
    EXPECT_EQ (engineDecks.get (7), "");

    // The texts are shared, not tied: changing the source afterwards changes nothing here.
    decks.set (0, "/music/other.wav");
    decks.clear();
    EXPECT_EQ (engineDecks.get (0), "/music/a.wav");

    LivePadFiles pads;
    pads.set (7, "/pads/last.wav");
    auto& enginePads = engine.songState().livePadFiles();
    enginePads.assign (pads);
    EXPECT_EQ (enginePads.get (7), "/pads/last.wav");
    enginePads.assign (enginePads);  // itself: unchanged
    EXPECT_EQ (enginePads.get (7), "/pads/last.wav");

    enginePads.clear();
    EXPECT_EQ (enginePads.get (7), "");
}

//==============================================================================
class EnginePluginWalkTest : public EngineSongStateTest
{
protected:
    // Track 1 (the engine's own) gets an instrument, two inserts around an
    // empty slot and a clip effect; an audio track gets nothing at all; Main
    // gets one insert.
    void SetUp() override
    {
        auto& first = track (1);
        first.instrument = make<CountingInstrument> ("instrument");
        first.inserts.insert (makeSlot (10, make<CountingPlugin> ("insert 1")), -1);
        first.inserts.insert (makeSlot (11, nullptr), -1);
        first.inserts.insert (makeSlot (12, make<CountingPlugin> ("insert 2")), -1);

        auto effect = std::make_shared<Track::ClipEffectSlot>();
        effect->id = 20;
        effect->plugin = make<CountingPlugin> ("clip effect");
        first.clipEffects.live().push_back (effect);
        first.clipEffects.live().push_back (std::make_shared<Track::ClipEffectSlot>());  // no plugin

        addTrack (Track::audioKind);

        const int second = addTrack (Track::instrumentKind);
        track (second).inserts.insert (makeSlot (30, make<CountingPlugin> ("second track insert")), -1);

        engine.insertChainOf (0)->insert (makeSlot (40, make<CountingPlugin> ("main insert")), -1);
    }

    template <typename Kind>
    std::unique_ptr<Plugin> make (const std::string& name)
    {
        auto plugin = std::make_unique<Kind> (name);
        plugin->visits = &visits;
        plugin->prepared = false;
        plugins.push_back (plugin.get());
        return plugin;
    }

    std::vector<std::string> visits;
    std::vector<CountingPlugin*> plugins;
};

TEST_F (EnginePluginWalkTest, TheWalksVisitEveryPluginInSongOrder)
{
    engine.stopPlugins();
    EXPECT_EQ (visits, (std::vector<std::string> { "instrument", "insert 1", "insert 2", "clip effect",
                                                   "second track insert", "main insert" }));
}

TEST_F (EnginePluginWalkTest, PreparingNeedsADevice)
{
    engine.preparePlugins();
    for (auto* plugin : plugins)
        EXPECT_EQ (plugin->prepareCalls, 0) << plugin->name;

    // The device's start prepares every plugin once, the walk once more.
    engine_testing::FakeDevice device { 44100.0, 256 };
    engine.audioDeviceAboutToStart (&device);
    engine.preparePlugins();

    for (auto* plugin : plugins)
    {
        EXPECT_EQ (plugin->prepareCalls, 2) << plugin->name;
        EXPECT_EQ (plugin->preparedRate, 44100.0) << plugin->name;
        EXPECT_EQ (plugin->preparedBlock, 256) << plugin->name;
    }

    engine.audioDeviceStopped();
}

TEST_F (EnginePluginWalkTest, PluginChangesAreTakenFromEveryPluginAtOnce)
{
    EXPECT_FALSE (engine.takePluginChanges());

    plugins[1]->changed = true;  // insert 1
    plugins.back()->changed = true;  // Main's insert

    EXPECT_TRUE (engine.takePluginChanges());
    for (auto* plugin : plugins)
        EXPECT_FALSE (plugin->changed) << plugin->name;  // every flag taken by the one call

    EXPECT_FALSE (engine.takePluginChanges());

    plugins[3]->changed = true;  // the clip effect
    EXPECT_TRUE (engine.takePluginChanges());
}

// The song's AI memory keeps its first 8000 characters, counted as characters.
TEST (SongStateAiMemory, KeepsTheFirst8000Characters)
{
    SongState state;
    state.setAiMemory (juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 9000));
    EXPECT_EQ (state.aiMemory().length(), 8000);

    const auto shortText = juce::String::repeatedString ("a", 100);
    state.setAiMemory (shortText);
    EXPECT_EQ (state.aiMemory(), shortText);
}
