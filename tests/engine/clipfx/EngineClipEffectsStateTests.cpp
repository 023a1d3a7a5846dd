#include "support/engine/EngineClipEffectsTestSupport.h"

// Capturing clip effects' plugin states into the clip records, and answering
// the plugins' requests.

using namespace clip_effects_test;

namespace
{
class ClipEffectStates : public ClipEffectsTest
{
protected:
    // A clip with the Echo effect running in its slot.
    ClipFx* runningEffect (juce::MemoryBlock recordState = {})
    {
        clipId = addAudioClip();
        clip (clipId).effect = record (fxId, "Echo", std::move (recordState));
        rebuildSlots();
        EXPECT_NE (pluginOf (clipId), nullptr);
        return pluginOf (clipId);
    }

    int clipId = 0;
};
} // namespace

TEST_F (ClipEffectStates, ACaptureMakesANewRecordOnlyWhenTheStateChanged)
{
    auto* plugin = runningEffect (ClipFx::bytes ({ 1 }));
    const auto before = clip (clipId).effect;

    plugin->state = ClipFx::bytes ({ 1, 2 });
    engine->capturePluginStates();

    const auto after = clip (clipId).effect;
    ASSERT_NE (after, before);
    EXPECT_EQ (after->serial, before->serial);
    EXPECT_EQ (after->state, ClipFx::bytes ({ 1, 2 }));
    EXPECT_EQ (after->pluginId, before->pluginId);
    EXPECT_EQ (before->state, ClipFx::bytes ({ 1 })) << "whoever shares the old record keeps its state";
    EXPECT_EQ (engine->clipEffects().record (before->serial), after);

    // Saving again with nothing touched makes no new record.
    engine->capturePluginStates();
    EXPECT_EQ (clip (clipId).effect, after);

    // Same length, one byte different: a change.
    plugin->state = ClipFx::bytes ({ 1, 3 });
    EXPECT_TRUE (engine->captureClipEffectState (track(), *slotOf (clipId)));
    EXPECT_EQ (clip (clipId).effect->state, ClipFx::bytes ({ 1, 3 }));
    EXPECT_FALSE (engine->captureClipEffectState (track(), *slotOf (clipId)));
}

TEST_F (ClipEffectStates, ACaptureLeavesAloneWhatItCantMatch)
{
    auto* plugin = runningEffect();
    plugin->state = ClipFx::bytes ({ 9 });
    auto& slot = *slotOf (clipId);

    // The clip carries another effect now (its slot waits for the rebuild).
    const auto other = record (fxId, "Other");
    clip (clipId).effect = other;
    EXPECT_FALSE (engine->captureClipEffectState (track(), slot));
    EXPECT_EQ (clip (clipId).effect, other);

    // A plugin that can't give a state now.
    clip (clipId).effect = record (fxId, "Echo");
    slot.serial = clip (clipId).effect->serial;
    plugin->stateful = false;
    EXPECT_FALSE (engine->captureClipEffectState (track(), slot));

    // A slot without a plugin.
    plugin->stateful = true;
    slot.plugin.reset();
    EXPECT_FALSE (engine->captureClipEffectState (track(), slot));
}

TEST_F (ClipEffectStates, AFailingPluginIsReportedOnce)
{
    struct FailureCase
    {
        const char* what;
        bool device;
        juce::String reason;
        bool unprepared;
        juce::String expected;  // empty: no failure
    };

    const std::vector<FailureCase> cases {
        { "it stopped and says why", false, "its licence ran out", false, "Echo stopped: its licence ran out" },
        { "it isn't prepared while a device runs", true, {}, true, "Echo couldn't start at 48.0 kHz." },
        { "it stopped without a reason but still runs", true, {}, false, {} },
        { "it isn't prepared with no device running", false, {}, true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshCase (c.device);

        auto* plugin = runningEffect();

        for (int poll = 0; poll < 2; ++poll)
        {
            plugin->requests.stopped = true;
            plugin->error = c.reason;
            plugin->prepared = ! c.unprepared;

            juce::String message;
            int code = 0;
            engine->pollClipEffects (message, code);

            if (c.expected.isEmpty() || poll == 1)
            {
                EXPECT_EQ (message, juce::String()) << "poll " << poll;
                EXPECT_EQ (code, 0) << "poll " << poll;
            }
            else
            {
                EXPECT_EQ (message, c.expected + " (a clip's effect: its clip plays as it is)");
                EXPECT_EQ (code, 2);
            }

            EXPECT_EQ (slotOf (clipId)->message(), c.expected);
        }
    }
}

TEST_F (ClipEffectStates, ARestartHappensWhileTheSlotPlaysDry)
{
    startDevice();
    auto* plugin = runningEffect();
    ASSERT_TRUE (plugin->isPrepared());

    bool busyDuringPrepare = false;
    plugin->onPrepare = [this, &busyDuringPrepare] { busyDuringPrepare = slotOf (clipId)->busy.load(); };
    plugin->requests.restart = true;
    plugin->requests.paramRescan = true;

    juce::String message;
    int code = 0;
    engine->pollClipEffects (message, code);

    EXPECT_TRUE (busyDuringPrepare);
    EXPECT_FALSE (slotOf (clipId)->busy.load());
    EXPECT_EQ (plugin->releases, 1);
    EXPECT_TRUE (plugin->isPrepared());
    EXPECT_EQ (plugin->preparedRate, 48000.0);
    EXPECT_EQ (plugin->rescans, 1);
    EXPECT_EQ (code, 1);
    EXPECT_EQ (message, juce::String());
}

TEST_F (ClipEffectStates, TheOtherRequestsAreAnswered)
{
    struct RequestCase
    {
        const char* what;
        bool device;
        Plugin::Requests requests;
        int codeBefore;
        int expectedCode;
        int callbacks, rescans, flushes, releases;
    };

    const auto asked = [] (bool callback, bool rescan, bool restart, bool flush)
    {
        Plugin::Requests r;
        r.mainThreadCallback = callback;
        r.paramRescan = rescan;
        r.restart = restart;
        r.paramFlush = flush;
        return r;
    };

    const std::vector<RequestCase> cases {
        { "nothing", false, asked (false, false, false, false), 0, 0, 0, 0, 0, 0 },
        { "a callback", false, asked (true, false, false, false), 0, 0, 1, 0, 0, 0 },
        { "a rescan", false, asked (false, true, false, false), 0, 1, 0, 1, 0, 0 },
        { "a rescan after a failure elsewhere", false, asked (false, true, false, false), 2, 2, 0, 1, 0, 0 },
        { "a flush with no device", false, asked (false, false, false, true), 0, 0, 0, 0, 1, 0 },
        { "a flush while a device runs", true, asked (false, false, false, true), 0, 0, 0, 0, 0, 0 },
        { "a restart of a plugin not prepared", false, asked (false, false, true, false), 0, 1, 0, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshCase (c.device);

        auto* plugin = runningEffect();
        plugin->requests = c.requests;

        juce::String message;
        int code = c.codeBefore;
        engine->pollClipEffects (message, code);

        EXPECT_EQ (code, c.expectedCode);
        EXPECT_EQ (plugin->callbacks, c.callbacks);
        EXPECT_EQ (plugin->rescans, c.rescans);
        EXPECT_EQ (plugin->flushes, c.flushes);
        EXPECT_EQ (plugin->releases, c.releases);
        EXPECT_EQ (message, juce::String());
    }
}
