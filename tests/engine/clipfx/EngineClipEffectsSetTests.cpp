#include "support/engine/EngineClipEffectsTestSupport.h"

// Setting and removing a clip's effect, its freshest state, its slot's id and
// the clip envelopes.

using namespace clip_effects_test;

namespace
{
struct RefusalCase
{
    const char* what;
    bool missingTrack;
    bool frozen;
    bool missingClip;
    bool midiClip;
    juce::String pluginId;
    bool device;
    juce::String expected;
};
} // namespace

TEST_F (ClipEffectsTest, SetClipEffectRefusesWithTheSentenceToShow)
{
    const std::vector<RefusalCase> cases {
        { "no such track", true, false, false, false, fxId, false, "That track no longer exists." },
        { "a frozen track", false, true, false, false, fxId, false,
          "\"Vocals\" is frozen: its snowflake unfreezes it first." },
        { "no such clip", false, false, true, false, fxId, false, "That clip no longer exists." },
        { "a MIDI clip", false, false, false, true, fxId, false, "Only an audio clip takes an effect of its own." },
        { "a plugin the factory doesn't know", false, false, false, false, "velmor.builtin.nothing-here", false,
          "This version of Velmor has no system tool called nothing-here." },
        { "an instrument", false, false, false, false, synthId, false, "Synth is an instrument: a clip takes an effect." },
        { "a plugin that can't start", false, false, false, false, stubbornId, true,
          "Stubborn couldn't start at 48.0 kHz." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshCase (c.device);

        int trackId = audio;
        int clipId = addAudioClip();

        if (c.midiClip)
        {
            trackId = engine->addTrack (Track::instrumentKind, 0);
            MidiClip midi;
            clipId = engine->addClip (trackId, midi, false);
        }

        track (trackId).name = "Vocals";

        if (c.frozen)
            track (trackId).frozenFile = "/frozen/vocals.wav";

        const auto changesBefore = track (trackId).changeCount;
        const auto message = engine->setClipEffect (c.missingTrack ? 9999 : trackId, c.missingClip ? 9999 : clipId,
                                                    {}, c.pluginId);

        EXPECT_EQ (message, c.expected);
        EXPECT_EQ (clip (clipId, trackId).effect, nullptr) << "the song is left as it was";
        EXPECT_EQ (track (trackId).changeCount, changesBefore);
        EXPECT_FALSE (engine->clipEffects().holdsPlugins());

        for (auto* plugin : made)
            EXPECT_FALSE (alive (plugin)) << "a refused plugin is deleted";
    }
}

TEST_F (ClipEffectsTest, SetClipEffectGivesTheClipANewEffectRecord)
{
    startDevice();
    const int clipId = addAudioClip();
    const auto changesBefore = track().changeCount;

    EXPECT_EQ (engine->setClipEffect (audio, clipId, {}, fxId), juce::String());

    const auto& effect = clip (clipId).effect;
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->pluginId, fxId);
    EXPECT_EQ (effect->name, "Echo");
    EXPECT_EQ (effect->format, "Built-in");
    EXPECT_EQ (effect->file, juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    EXPECT_EQ (effect->state.getSize(), 0u);
    EXPECT_EQ (track().changeCount, changesBefore + 1);
    EXPECT_FALSE (engine->clipEffects().holdsPlugins());

    // The rebuild put the plugin made into the clip's slot, started at the
    // device's rate; nothing was made twice.
    ASSERT_EQ (made.size(), 1u);
    ASSERT_EQ (pluginOf (clipId), made[0]);
    EXPECT_TRUE (made[0]->isPrepared());
    EXPECT_EQ (made[0]->preparedRate, 48000.0);
    EXPECT_EQ (slotOf (clipId)->serial, effect->serial);

    // A second effect is a new record with a serial of its own, in a new slot.
    const int firstSerial = effect->serial;
    EXPECT_EQ (engine->setClipEffect (audio, clipId, {}, fxId), juce::String());
    EXPECT_GT (clip (clipId).effect->serial, firstSerial);
    ASSERT_EQ (made.size(), 2u);
    EXPECT_EQ (pluginOf (clipId), made[1]);
    EXPECT_FALSE (alive (made[0]));
}

TEST_F (ClipEffectsTest, TwoEffectsNeverShareASerial)
{
    const int clipId = addAudioClip();
    ASSERT_EQ (engine->setClipEffect (audio, clipId, {}, fxId), juce::String());
    const int first = clip (clipId).effect->serial;

    // Also across songs: the counter belongs to the program.
    engine->clearSong (false);
    audio = engine->addTrack (Track::audioKind, 0);
    const int again = addAudioClip();
    ASSERT_EQ (engine->setClipEffect (audio, again, {}, fxId), juce::String());

    EXPECT_GT (clip (again).effect->serial, first);
}

TEST_F (ClipEffectsTest, RemoveClipEffectTakesTheEffectAwayOnce)
{
    const int clipId = addAudioClip();
    clip (clipId).effect = record (fxId, "Echo");
    rebuildSlots();
    const auto changesBefore = track().changeCount;

    EXPECT_TRUE (engine->removeClipEffect (audio, clipId));
    EXPECT_EQ (clip (clipId).effect, nullptr);
    EXPECT_EQ (track().changeCount, changesBefore + 1);

    EXPECT_FALSE (engine->removeClipEffect (audio, clipId));
    EXPECT_FALSE (engine->removeClipEffect (audio, 9999));
    EXPECT_FALSE (engine->removeClipEffect (9999, clipId));
}

TEST_F (ClipEffectsTest, CurrentClipEffectCarriesTheFreshestState)
{
    const int clipId = addAudioClip();
    const auto effect = record (fxId, "Echo", ClipFx::bytes ({ 1 }));
    clip (clipId).effect = effect;

    EXPECT_EQ (engine->currentClipEffect (effect->serial), nullptr) << "not yet known to the engine";

    rebuildSlots();
    ASSERT_NE (pluginOf (clipId), nullptr);
    pluginOf (clipId)->state = ClipFx::bytes ({ 7, 7 });

    // While the plugin plays: a copy with its state, the record untouched.
    auto current = engine->currentClipEffect (effect->serial);
    ASSERT_NE (current, nullptr);
    EXPECT_NE (current, effect);
    EXPECT_EQ (current->serial, effect->serial);
    EXPECT_EQ (current->pluginId, fxId);
    EXPECT_EQ (current->state, ClipFx::bytes ({ 7, 7 }));
    EXPECT_EQ (effect->state, ClipFx::bytes ({ 1 }));

    // With a plugin that can't give its state now and none kept: the record itself.
    pluginOf (clipId)->stateful = false;
    EXPECT_EQ (engine->currentClipEffect (effect->serial), effect);
    pluginOf (clipId)->stateful = true;

    // With the plugin gone: the state it had when it left.
    clip (clipId).effect = nullptr;
    rebuildSlots();
    current = engine->currentClipEffect (effect->serial);
    ASSERT_NE (current, nullptr);
    EXPECT_EQ (current->state, ClipFx::bytes ({ 7, 7 }));
}

TEST_F (ClipEffectsTest, ClipEffectPluginIdNamesTheSlot)
{
    const int clipId = addAudioClip();
    const int plain = addAudioClip (0, 8.0);
    clip (clipId).effect = record (namelessId, {});
    rebuildSlots();

    juce::String name = "stale";
    EXPECT_EQ (engine->clipEffectPluginId (audio, clipId, name), slotOf (clipId)->id);
    EXPECT_EQ (name, "The clip's effect");

    name = "stale";
    EXPECT_EQ (engine->clipEffectPluginId (audio, plain, name), 0);
    EXPECT_EQ (name, juce::String());
    EXPECT_EQ (engine->clipEffectPluginId (9999, clipId, name), 0);
}

TEST_F (ClipEffectsTest, SetClipEnvelopeReplacesOrRemovesOneLane)
{
    const int clipId = addAudioClip();
    const auto changesBefore = track().changeCount;

    EXPECT_TRUE (engine->setClipEnvelope (audio, clipId, "fx:12", { { 0.5, 0.25 }, { 0.0, 1.0 } }));
    ASSERT_EQ (clip (clipId).envelopes.size(), 1u);
    EXPECT_EQ (clip (clipId).envelopes[0].key, "fx:12");
    EXPECT_EQ (clip (clipId).envelopes[0].points.front().time, 0.0) << "points are sorted";
    EXPECT_EQ (track().changeCount, changesBefore + 1);

    EXPECT_FALSE (engine->setClipEnvelope (audio, clipId, "fx:12", { { 0.0, 1.0 }, { 0.5, 0.25 } }))
        << "the same lane again changes nothing";
    EXPECT_TRUE (engine->setClipEnvelope (audio, clipId, "fx:12", {}));
    EXPECT_TRUE (clip (clipId).envelopes.empty());
    EXPECT_FALSE (engine->setClipEnvelope (audio, clipId, "fx:12", {}));
    EXPECT_EQ (track().changeCount, changesBefore + 2);
}

TEST_F (ClipEffectsTest, SetClipEnvelopeTakesOnlyTheKeysOfTheClipsKind)
{
    const int audioClip = addAudioClip();
    const int instrument = engine->addTrack (Track::instrumentKind, 0);
    const int midiClip = engine->addClip (instrument, MidiClip {}, false);

    struct KeyCase
    {
        int trackId;
        int clipId;
        const char* key;
        bool expected;
    };

    const std::vector<KeyCase> cases {
        { audio, audioClip, "gain", true },  { audio, audioClip, "pan", true },
        { audio, audioClip, "cc:7", false }, { audio, audioClip, "fx:", false },
        { instrument, midiClip, "gain", false }, { instrument, midiClip, "cc:128", false },
        { instrument, midiClip, "cc:7", true },  { audio, 9999, "gain", false },
        { 9999, audioClip, "gain", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (engine->setClipEnvelope (c.trackId, c.clipId, c.key, { { 0.0, 0.5 } }), c.expected) << c.key;
}
