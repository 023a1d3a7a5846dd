#include "support/engine/EngineClipEffectsTestSupport.h"

// Building a track's clip-effect slots from its clips, and swapping them in.

using namespace clip_effects_test;

TEST_F (ClipEffectsTest, ARebuildKeepsTheRunningSlotOfAnUnchangedClip)
{
    const int clipId = addAudioClip();
    clip (clipId).effect = record (fxId, "Echo");
    rebuildSlots();

    auto* slot = slotOf (clipId);
    ASSERT_NE (slot, nullptr);
    auto* plugin = pluginOf (clipId);
    ASSERT_NE (plugin, nullptr);
    const int slotId = slot->id;
    const auto madeBefore = made.size();

    rebuildSlots();

    EXPECT_EQ (slotOf (clipId), slot);
    EXPECT_EQ (slotOf (clipId)->id, slotId);
    EXPECT_EQ (pluginOf (clipId), plugin);
    EXPECT_EQ (made.size(), madeBefore) << "nothing loaded again";
    EXPECT_EQ (plugin->screenCloses, 0);
}

TEST_F (ClipEffectsTest, ANewEffectGetsANewSlotAndTheOldOneKeepsItsState)
{
    const int clipId = addAudioClip();
    const auto first = record (fxId, "Echo");
    clip (clipId).effect = first;
    rebuildSlots();

    auto* oldPlugin = pluginOf (clipId);
    ASSERT_NE (oldPlugin, nullptr);
    oldPlugin->state = ClipFx::bytes ({ 1, 2, 3 });
    const int oldId = slotOf (clipId)->id;

    clip (clipId).effect = record (fxId, "Echo");
    rebuildSlots();

    ASSERT_NE (slotOf (clipId), nullptr);
    EXPECT_GT (slotOf (clipId)->id, oldId) << "ids come from the plugin counter and only grow";
    EXPECT_EQ (engine->nextPluginId(), slotOf (clipId)->id + 1);
    ASSERT_NE (engine->clipEffects().droppedState (first->serial), nullptr);
    EXPECT_EQ (*engine->clipEffects().droppedState (first->serial), ClipFx::bytes ({ 1, 2, 3 }));
    EXPECT_FALSE (alive (oldPlugin)) << "the old slot went with its plugin";
}

TEST_F (ClipEffectsTest, ASlotThatLeavesClosesItsWindowBeforeItGoes)
{
    const int clipId = addAudioClip();
    clip (clipId).effect = record (fxId, "Echo");
    const int serial = clip (clipId).effect->serial;
    rebuildSlots();

    auto* plugin = pluginOf (clipId);
    ASSERT_NE (plugin, nullptr);
    plugin->stateful = false;  // nothing to keep: no entry is made
    int closes = 0, closesSeen = -1;
    plugin->closesOutside = &closes;
    plugin->onDestroyed = [&closesSeen, &closes] (const std::string&) { closesSeen = closes; };

    clip (clipId).effect = nullptr;
    rebuildSlots();

    EXPECT_EQ (slotOf (clipId), nullptr);
    EXPECT_EQ (closesSeen, 1);
    EXPECT_EQ (engine->clipEffects().droppedState (serial), nullptr);
}

TEST_F (ClipEffectsTest, APluginWaitingForItsEffectIsTakenAsItIs)
{
    const int clipId = addAudioClip();
    const auto effect = record ("velmor.builtin.no-such-effect", "Waiting");
    auto waiting = std::make_unique<ClipFx>();
    auto* raw = waiting.get();
    engine->clipEffects().holdPlugin (effect->serial, std::move (waiting));
    clip (clipId).effect = effect;

    rebuildSlots();

    EXPECT_EQ (pluginOf (clipId), raw);
    EXPECT_EQ (slotOf (clipId)->message(), juce::String());
    EXPECT_FALSE (engine->clipEffects().holdsPlugins());
}

TEST_F (ClipEffectsTest, ABuiltInEffectLoadsFromTheProgramEvenWithoutAFile)
{
    const int clipId = addAudioClip();
    clip (clipId).effect = record (fxId, "Echo", {}, {});
    rebuildSlots();

    ASSERT_NE (pluginOf (clipId), nullptr);
    EXPECT_EQ (slotOf (clipId)->message(), juce::String());
    EXPECT_EQ (slotOf (clipId)->name, "Echo");
    EXPECT_EQ (engine->clipEffects().record (clip (clipId).effect->serial), clip (clipId).effect);
}

struct LoadFailureCase
{
    const char* what;
    juce::String pluginId;
    juce::String name;
    juce::String file;
    bool device;
    juce::String expected;
};

TEST_F (ClipEffectsTest, AnEffectThatCantRunLeavesASlotWithoutAPluginAndSaysWhy)
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto programName = juce::File (program).getFileName();
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("velmor-no-such-plugin.vst3").getFullPathName();

    const std::vector<LoadFailureCase> cases {
        { "an instrument", synthId, "Synth", {}, false, "Synth is an instrument: a clip takes an effect." },
        { "a missing file", "com.example.verb", "Verb", missing, false, "Verb isn't on this computer: " + missing },
        { "a relative file", "com.example.verb", "Verb", "plugins/verb.vst3", false,
          "Verb isn't on this computer: plugins/verb.vst3" },
        { "no file at all", "com.example.verb", "Verb", {}, false, "Verb isn't on this computer: " },
        { "no name", "com.example.verb", {}, {}, false, "The clip's effect isn't on this computer: " },
        { "a file the factory can't open", "com.example.verb", "Verb", program, false,
          programName + " couldn't be read as a WCLAP." },
        { "a plugin that can't start", stubbornId, "Stubborn", {}, true, "Stubborn couldn't start at 48.0 kHz." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshCase (c.device);

        const int clipId = addAudioClip();
        clip (clipId).effect = record (c.pluginId, c.name, {}, c.file);
        rebuildSlots();

        auto* slot = slotOf (clipId);
        ASSERT_NE (slot, nullptr) << "the slot stays, so the clip plays dry";
        EXPECT_EQ (slot->plugin, nullptr);
        EXPECT_EQ (slot->message(), c.expected);

        for (auto* plugin : made)
            EXPECT_FALSE (alive (plugin)) << "a refused plugin is deleted";
    }
}

TEST_F (ClipEffectsTest, WithoutADeviceAPluginThatCouldntStartStillLoads)
{
    const int clipId = addAudioClip();
    clip (clipId).effect = record (stubbornId, "Stubborn");
    rebuildSlots();

    ASSERT_NE (pluginOf (clipId), nullptr);
    EXPECT_FALSE (slotOf (clipId)->message().contains ("couldn't start at"));
}

TEST_F (ClipEffectsTest, ANewSlotStartsFromTheFreshestState)
{
    // The record's own state; then the state kept when a slot left; then a
    // running plugin's (a copied clip shares its original's effect).
    const int first = addAudioClip();
    const auto effect = record (fxId, "Echo", ClipFx::bytes ({ 1 }));
    clip (first).effect = effect;
    rebuildSlots();
    ASSERT_NE (pluginOf (first), nullptr);
    EXPECT_EQ (pluginOf (first)->state, ClipFx::bytes ({ 1 }));

    clip (first).effect = nullptr;
    rebuildSlots();
    ASSERT_NE (engine->clipEffects().droppedState (effect->serial), nullptr);
    EXPECT_EQ (*engine->clipEffects().droppedState (effect->serial), ClipFx::bytes ({ 1 }));
    engine->clipEffects().keepDroppedState (effect->serial, ClipFx::bytes ({ 2 }));
    clip (first).effect = effect;
    rebuildSlots();
    ASSERT_NE (pluginOf (first), nullptr);
    EXPECT_EQ (pluginOf (first)->state, ClipFx::bytes ({ 2 }));

    pluginOf (first)->state = ClipFx::bytes ({ 4, 4 });
    const int copy = addAudioClip (0, 8.0);
    clip (copy).effect = effect;
    rebuildSlots();

    ASSERT_NE (pluginOf (copy), nullptr);
    EXPECT_NE (pluginOf (copy), pluginOf (first));
    EXPECT_EQ (pluginOf (copy)->state, ClipFx::bytes ({ 4, 4 }));
    EXPECT_EQ (pluginOf (copy)->restores, 1);
}

TEST_F (ClipEffectsTest, SlotsFollowTheClipsThatCarryAnAudioFileAndAnEffect)
{
    startDevice();
    const int plain = addAudioClip (0, 0.0);
    const int withEffect = addAudioClip (0, 4.0);
    const int muted = addAudioClip (0, 8.0);
    clip (withEffect).effect = record (fxId, "Echo");
    clip (muted).effect = record (fxId, "Echo");
    clip (muted).muted = true;

    const auto slots = engine->buildClipEffectSlots (track());

    ASSERT_EQ (slots.size(), 2u);
    EXPECT_EQ (slots[0]->clipId, withEffect);
    EXPECT_EQ (slots[1]->clipId, muted);
    EXPECT_EQ (Track::clipEffectSlotId (slots, plain), 0);
    EXPECT_EQ (Track::clipEffectSlotId (slots, withEffect), slots[0]->id);
    EXPECT_EQ (slots[0]->buffer.getNumChannels(), 2);
    EXPECT_EQ (slots[0]->buffer.getNumSamples(), track().buffer.getNumSamples());
    EXPECT_TRUE (track().clipEffects.live().empty()) << "nothing reaches the track before the swap";

    engine->swapInClipEffects (track(), nullptr, slots);
    EXPECT_TRUE (engine->clipEffectIdInUse (slots[1]->id));
    EXPECT_FALSE (engine->clipEffectIdInUse (slots[1]->id + 1));
}

TEST_F (ClipEffectsTest, TheSwapPutsThePlaylistAndTheSlotsInTogether)
{
    const int clipId = addAudioClip();
    clip (clipId).effect = record (fxId, "Echo");
    auto slots = engine->buildClipEffectSlots (track());
    auto playlist = std::make_unique<AudioPlaylist>();
    playlist->items.resize (1);
    playlist->items[0].slot = Track::clipEffectSlotId (slots, clipId);
    const auto* rawPlaylist = playlist.get();

    engine->swapInClipEffects (track(), std::move (playlist), slots);

    EXPECT_EQ (track().playlist.get(), rawPlaylist);
    ASSERT_EQ (track().clipEffects.live().size(), 1u);
    EXPECT_EQ (track().playlist->items[0].slot, track().clipEffects.live()[0]->id);
}

TEST_F (ClipEffectsTest, ATrackTakenClosesItsClipEffectsAndOnePutBackPreparesThem)
{
    startDevice();
    const int clipId = addAudioClip();
    clip (clipId).effect = record (fxId, "Echo");
    rebuildSlots();

    auto* plugin = pluginOf (clipId);
    ASSERT_NE (plugin, nullptr);
    const int prepares = plugin->prepareCalls;

    int index = 0;
    auto taken = engine->takeTrack (audio, index);
    ASSERT_NE (taken, nullptr);
    EXPECT_EQ (plugin->screenCloses, 1);

    engine->insertTrack (std::move (taken), index);
    EXPECT_EQ (pluginOf (clipId), plugin);
    EXPECT_EQ (plugin->prepareCalls, prepares + 1);
    EXPECT_EQ (plugin->preparedRate, device.getCurrentSampleRate());
}
