#pragma once

#include "engine/AudioEngine.h"
#include "support/BuiltinTestPlugins.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Built-in test plugins the engine can load by id, and an engine without a
// device. Every plugin the makers hand out is remembered (not owned) so tests
// can look at what the engine did with it.
namespace engine_inserts_test
{
inline const juce::String effectId ("velmor.builtin.test-inserts-effect");
inline const juce::String synthId ("velmor.builtin.test-inserts-synth");
inline const juce::String namelessSynthId ("velmor.builtin.test-inserts-nameless");
inline const juce::String failingId ("velmor.builtin.test-inserts-failing");

// An effect that counts how often its window was asked to close.
using ScreenEffect = testing_support::CountingPlugin;

class ScreenSynth : public testing_support::InstrumentPlugin
{
public:
    void closeScreen() override { ++screenCloses; }
    int screenCloses = 0;
};

class EngineInsertsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugins.add (effectId, [this] { return remember (std::make_unique<ScreenEffect>(), "Echo"); });
        plugins.add (synthId, [this] { return remember (std::make_unique<ScreenSynth>(), "Synth"); });
        plugins.add (namelessSynthId, [this] { return remember (std::make_unique<ScreenSynth>(), ""); });
        plugins.add (failingId, [this]
        {
            auto plugin = std::make_unique<ScreenEffect>();
            plugin->prepareFails = true;
            return remember (std::move (plugin), "Stubborn");
        });

        freshEngine();
    }

    // Tables of cases start each case from a new engine.
    void freshEngine()
    {
        engine.reset();
        made.clear();
        engine = std::make_unique<AudioEngine>();
    }

    void TearDown() override
    {
        engine.reset();
        plugins.clear();
    }

    template <typename PluginType>
    std::unique_ptr<Plugin> remember (std::unique_ptr<PluginType> plugin, const std::string& name)
    {
        return testing_support::rememberMade (std::move (plugin), name, made);
    }

    // Loads an insert and expects it to work; answers its id.
    int addEffect (int channel, int position = -1)
    {
        int newId = -1;
        const auto message = engine->loadPlugin (channel, {}, effectId, position, 0, newId, nullptr, 0);
        EXPECT_EQ (message, juce::String()) << "on channel " << channel;
        return newId;
    }

    int addTrack (TrackKind kind)
    {
        const int id = engine->addTrack (kind, 0);
        EXPECT_NE (engine->findTrack (id), nullptr) << Track::kindName (kind);
        return id;
    }

    Track& track (int id) { return *engine->findTrack (id); }

    std::vector<int> idsOn (int channel)
    {
        std::vector<int> ids;
        auto* chain = channel == 0 ? &engine->mainInserts() : &track (channel).inserts;

        for (auto& slot : chain->slots)
            ids.push_back (slot->id);

        return ids;
    }

    InsertChain::Slot* slotOn (int channel, int id)
    {
        auto* chain = channel == 0 ? &engine->mainInserts() : &track (channel).inserts;

        for (auto& slot : chain->slots)
            if (slot->id == id)
                return slot.get();

        return nullptr;
    }

    testing_support::BuiltinTestPlugins plugins;
    std::unique_ptr<AudioEngine> engine;
    std::vector<testing_support::BarePlugin*> made;
};
} // namespace engine_inserts_test
