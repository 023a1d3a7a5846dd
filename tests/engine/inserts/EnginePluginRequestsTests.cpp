#include "engine/AudioEngine.h"

#include "support/TestPlugins.h"
#include "support/engine/AudioEngineTestDevice.h"
#include "support/engine/InsertSlots.h"

#include <gtest/gtest.h>

#include <vector>

using engine_testing::FakeDevice;
using testing_support::makeSlot;
using testing_support::RequestingPlugin;

namespace
{
// An engine on a 44.1 kHz device whose first track has a requesting
// instrument and three requesting inserts (ids 3, 4, 5), and Main one (id 7).
class EnginePluginRequests : public ::testing::Test
{
protected:
    EnginePluginRequests()
    {
        engine_testing::startOnFakeDevice (engine, device);

        auto played = std::make_unique<RequestingPlugin> ("synth");
        played->roleValue = PluginRole::instrument;
        instrument = played.get();
        track().instrument = std::move (played);

        for (const int id : { 3, 4, 5 })
        {
            auto plugin = std::make_unique<RequestingPlugin> ("insert " + std::to_string (id));
            inserts.push_back (plugin.get());
            track().inserts.insert (makeSlot (id, std::move (plugin)), -1);
        }

        auto plugin = std::make_unique<RequestingPlugin> ("main");
        onMain = plugin.get();
        engine.insertChainOf (0)->insert (makeSlot (7, std::move (plugin)), -1);
    }

    Track& track() { return *engine.findTrack (1); }

    std::vector<int> insertIds()
    {
        std::vector<int> ids;
        for (auto& slot : track().inserts.slots)
            ids.push_back (slot->id);
        return ids;
    }

    AudioEngine engine;
    FakeDevice device { 44100.0, 256 };
    RequestingPlugin* instrument = nullptr;
    std::vector<RequestingPlugin*> inserts;
    RequestingPlugin* onMain = nullptr;
};

Plugin::Requests asking (bool callback, bool rescan, bool restart, bool flush, bool stopped)
{
    return { callback, rescan, restart, flush, stopped };
}
} // namespace

TEST_F (EnginePluginRequests, FailuresAreReportedWithTheirSentenceAndNothingElseIsDone)
{
    struct Case
    {
        const char* what;
        bool stopped;
        juce::String error;
        bool prepared;
        juce::String message;  // empty: no failure
    };

    const std::vector<Case> cases {
        { "stopped with a reason", true, "it trapped", true, "insert 4 stopped: it trapped" },
        { "not prepared while the device runs", false, {}, false, "insert 4 couldn't start at 44.1 kHz." },
        { "stopped with a reason and not prepared", true, "out of memory", false, "insert 4 stopped: out of memory" },
        { "stopped without a reason", true, {}, true, {} },
    };

    auto& plugin = *inserts[1];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        plugin.asked = asking (true, false, false, false, c.stopped);
        plugin.error = c.error;
        plugin.prepared = c.prepared;
        plugin.callbacks = 0;

        AudioEngine::PluginAnswers answers;
        engine.answerPluginRequests (answers, plugin, 1, 4);

        if (c.message.isEmpty())
        {
            EXPECT_TRUE (answers.failures.empty());
            EXPECT_EQ (plugin.callbacks, 1);
            continue;
        }

        ASSERT_EQ (answers.failures.size(), 1u);
        EXPECT_EQ (answers.failures[0].trackId, 1);
        EXPECT_EQ (answers.failures[0].slot, 4);
        EXPECT_EQ (answers.failures[0].message, c.message);
        EXPECT_EQ (plugin.callbacks, 0);
        EXPECT_EQ (answers.result, 0);
    }
}

TEST_F (EnginePluginRequests, AnInsertRestartsOutOfItsChainAndComesBackInItsPlace)
{
    auto& plugin = *inserts[1];
    plugin.preparedRate = 0.0;

    // While it prepares, nothing the audio thread walks holds it and the lock is free.
    bool checked = false;
    plugin.whilePreparing = [&]
    {
        EXPECT_EQ (insertIds(), (std::vector<int> { 3, 5 }));
        EXPECT_TRUE (engine.trackLock().tryEnter());
        engine.trackLock().exit();
        checked = true;
    };

    plugin.asked = asking (false, true, true, false, false);
    AudioEngine::PluginAnswers answers;
    engine.answerPluginRequests (answers, plugin, 1, 4);

    EXPECT_TRUE (checked);
    EXPECT_EQ (plugin.releases, 1);
    EXPECT_EQ (plugin.preparedRate, 44100.0);
    EXPECT_EQ (plugin.preparedBlock, 256);
    EXPECT_EQ (plugin.rescans, 1);  // rescanned while away, not swapped as well
    EXPECT_EQ (plugin.swaps, 0);
    EXPECT_EQ (insertIds(), (std::vector<int> { 3, 4, 5 }));
    EXPECT_EQ (track().inserts.slots[1]->wet, 0.0f);  // fades in over its first block
    EXPECT_EQ (answers.result, 1);
}

TEST_F (EnginePluginRequests, AnInstrumentRestartsAwayFromItsTrackAndComesBack)
{
    instrument->whilePreparing = [&]
    {
        EXPECT_EQ (track().instrument, nullptr);
        EXPECT_TRUE (track().instrumentAway);  // silent, not the stand-in synth
    };

    instrument->asked = asking (false, false, true, false, false);
    AudioEngine::PluginAnswers answers;
    engine.answerPluginRequests (answers, *instrument, 1, 0);

    EXPECT_EQ (instrument->releases, 1);
    EXPECT_EQ (track().instrument.get(), instrument);
    EXPECT_FALSE (track().instrumentAway);
    EXPECT_EQ (instrument->rescans + instrument->swaps, 0);
    EXPECT_EQ (answers.result, 1);
}

TEST_F (EnginePluginRequests, ARestartThatCannotHappenLeavesTheRescanAlone)
{
    struct Case
    {
        const char* what;
        int trackId;
        int slot;
        bool prepared;
        bool deviceRuns;
        bool aside;  // the plugin builds its new list before the swap
    };

    const std::vector<Case> cases {
        { "no longer in that place", 1, 3, true, true, false },
        { "its track is gone", 99, 4, true, true, true },
        { "not prepared, no device", 1, 4, false, false, true },
        { "not prepared, no device, rebuilt under the lock", 1, 4, false, false, false },
    };

    auto& plugin = *inserts[1];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (! c.deviceRuns)
            engine.audioDeviceStopped();

        plugin.prepared = c.prepared;
        plugin.rescanAside = c.aside;
        plugin.releases = plugin.rescans = plugin.swaps = 0;
        plugin.asked = asking (false, true, true, false, false);

        AudioEngine::PluginAnswers answers;
        engine.answerPluginRequests (answers, plugin, c.trackId, c.slot);

        EXPECT_TRUE (answers.failures.empty());
        EXPECT_EQ (plugin.releases, 0);
        EXPECT_EQ (plugin.swaps, c.aside ? 1 : 0);
        EXPECT_EQ (plugin.rescans, c.aside ? 0 : 1);
        EXPECT_EQ (insertIds(), (std::vector<int> { 3, 4, 5 }));
        EXPECT_EQ (answers.result, 1);

        if (! c.deviceRuns)
            engine.audioDeviceAboutToStart (&device);
    }
}

TEST_F (EnginePluginRequests, AFlushWaitsUntilTheDeviceHasStopped)
{
    onMain->asked = asking (false, false, false, true, false);
    AudioEngine::PluginAnswers answers;
    engine.answerPluginRequests (answers, *onMain, 0, 7);
    EXPECT_EQ (onMain->flushes, 0);

    engine.audioDeviceStopped();
    onMain->asked = asking (false, false, false, true, false);
    engine.answerPluginRequests (answers, *onMain, 0, 7);
    EXPECT_EQ (onMain->flushes, 1);
    EXPECT_EQ (answers.result, 0);
}

TEST_F (EnginePluginRequests, ThePollTakesFailedPluginsOut)
{
    inserts[2]->asked = asking (false, false, false, false, true);
    inserts[2]->error = "it trapped";
    instrument->prepared = false;
    inserts[0]->asked = asking (false, true, false, false, false);

    juce::String message;
    EXPECT_EQ (engine.servicePlugins (message), 2);
    EXPECT_EQ (message, "insert 5 stopped: it trapped");
    EXPECT_EQ (insertIds(), (std::vector<int> { 3, 4 }));
    EXPECT_EQ (track().instrument, nullptr);
    EXPECT_EQ (inserts[0]->rescans, 1);

    // A plugin reported and taken out is not reported again.
    message.clear();
    EXPECT_EQ (engine.servicePlugins (message), 0);
    EXPECT_TRUE (message.isEmpty());
}
