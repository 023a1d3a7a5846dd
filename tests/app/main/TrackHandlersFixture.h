#pragma once

#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <vector>

// The track handlers over an engine of the test's, with every event they
// send to the page recorded. Plugins are the program's own built-ins.
namespace track_handlers_test
{
inline const juce::String eqId ("velmor.builtin.eq");
inline const juce::String compressorId ("velmor.builtin.compressor");
inline const juce::String synthId ("velmor.builtin.testsynth");  // named "Marnox"

// A new engine starts with a track of its own; the tests start from none.
inline void emptySong (AudioEngine& engine)
{
    for (const int id : engine.trackIds())
        engine.deleteTrack (id);
}

class TrackHandlersTest : public ::testing::Test
{
protected:
    struct Sent
    {
        juce::String id;
        juce::var payload;
    };

    void SetUp() override
    {
        emptySong (engine);
        main.setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
    }

    int addTrack (TrackKind kind) { return engine.addTrack (kind, 0); }
    Track& track (int id) { return *engine.findTrack (id); }

    int sentCount (const juce::String& id) const
    {
        int n = 0;
        for (const auto& event : sent)
            n += event.id == id ? 1 : 0;
        return n;
    }

    juce::var lastSent (const juce::String& id) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->id == id)
                return it->payload;
        return {};
    }

    // The undo history's step names, the newest last.
    juce::StringArray steps() const
    {
        auto names = main.getUndoManager().getUndoDescriptions();
        std::reverse (names.begin(), names.end());
        return names;
    }

    void undo() { main.undoOrRedo (true); }
    void redo() { main.undoOrRedo (false); }

    // Runs the message loop until no load is pending.
    void waitForLoads()
    {
        ASSERT_TRUE (testing_support::pumpMessagesUntil (
            [this] { return main.getTrackNotes().trackLoading().empty(); }, 20000));
    }

    // Loads a built-in onto the channel and waits for it; the new insert's
    // id, or 0 when it became the instrument or nothing was placed.
    int load (int channel, const juce::String& pluginId, int position = -1, int replace = 0)
    {
        const int nextBefore = engine.nextPluginId();
        main.loadPluginInto (channel, {}, pluginId, position, replace, false);
        waitForLoads();
        return engine.nextPluginId() != nextBefore ? engine.nextPluginId() - 1 : 0;
    }

    std::vector<int> insertIds (int channel)
    {
        std::vector<int> ids;
        const auto& slots = channel != 0 ? track (channel).inserts.slots : engine.mainInserts().slots;
        for (const auto& slot : slots)
            ids.push_back (slot->id);
        return ids;
    }

    AudioEngine engine;
    velmor::MainComponent main { engine };
    std::vector<Sent> sent;
};
} // namespace track_handlers_test
