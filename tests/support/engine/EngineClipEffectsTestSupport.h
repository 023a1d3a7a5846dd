#pragma once

#include "engine/AudioEngine.h"
#include "support/engine/AudioEngineTestDevice.h"
#include "support/BuiltinTestPlugins.h"
#include "support/TestPlugins.h"
#include "support/song/SongBuilders.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Clip effects under test: an effect plugin with a state, parameters sent by
// automation and requests to hand out; built-in ids the engine can make it
// by; and an engine with one audio track.
namespace clip_effects_test
{
inline const juce::String fxId ("velmor.builtin.test-clip-fx");
inline const juce::String namelessId ("velmor.builtin.test-clip-nameless");
inline const juce::String synthId ("velmor.builtin.test-clip-synth");
inline const juce::String stubbornId ("velmor.builtin.test-clip-stubborn");

// A gain effect that keeps a state, remembers the automation it was sent and
// counts what the host asked of it.
class ClipFx : public testing_support::GainPlugin
{
public:
    struct Sent
    {
        uint32_t id = 0;
        double value = 0.0;
    };

    PluginInfo info() const override { return { idValue, name, "Tests", "1", { "audio-effect" } }; }
    int role() const override { return roleValue; }
    juce::File file() const override { return juce::File::getSpecialLocation (juce::File::currentExecutableFile); }
    juce::String formatName() const override { return "Built-in"; }

    bool hasState() const override { return stateful; }
    bool getState (juce::MemoryBlock& out) override
    {
        if (! stateful)
            return false;
        out = state;
        return true;
    }
    bool setState (const juce::MemoryBlock& in) override
    {
        state = in;
        ++restores;
        return true;
    }

    // Audio thread: kept in a fixed array, so it allocates nothing.
    void setParamFromAutomation (uint32_t id, int& indexHint, double value) override
    {
        if (sentCount < (int) sent.size())
            sent[(size_t) sentCount] = { id, value };
        ++sentCount;
        indexHint = (int) id;
    }

    bool prepare (double rate, int maxBlock) override
    {
        if (onPrepare)
            onPrepare();
        return GainPlugin::prepare (rate, maxBlock);
    }
    void release() override
    {
        ++releases;
        GainPlugin::release();
    }

    Requests takeRequests() override { return std::exchange (requests, Requests {}); }
    bool lastError (juce::String& text) const override
    {
        if (error.isEmpty())
            return false;
        text = error;
        return true;
    }
    void onMainThread() override { ++callbacks; }
    bool prepareParamRescan() override { return false; }
    void rescanParams() override { ++rescans; }
    void flushParams() override { ++flushes; }
    void closeScreen() override
    {
        ++screenCloses;
        if (closesOutside != nullptr)
            ++*closesOutside;
    }

    static juce::MemoryBlock bytes (std::initializer_list<uint8_t> values)
    {
        std::vector<uint8_t> v (values);
        return juce::MemoryBlock (v.data(), v.size());
    }

    juce::String idValue { fxId };
    bool stateful = true;
    juce::MemoryBlock state;
    int restores = 0;
    std::array<Sent, 16> sent {};
    int sentCount = 0;
    Requests requests;
    juce::String error;
    int releases = 0, callbacks = 0, rescans = 0, flushes = 0, screenCloses = 0;
    // A count kept by the test, which outlives the plugin (read after it is gone).
    int* closesOutside = nullptr;
    std::function<void()> onPrepare;
};

class ClipEffectsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugins.add (fxId, [this] { return remember (std::make_unique<ClipFx>(), "Echo", fxId); });
        plugins.add (namelessId, [this] { return remember (std::make_unique<ClipFx>(), "", namelessId); });
        plugins.add (synthId, [this]
        {
            auto synth = std::make_unique<ClipFx>();
            synth->roleValue = PluginRole::instrument;
            return remember (std::move (synth), "Synth", synthId);
        });
        plugins.add (stubbornId, [this]
        {
            auto plugin = std::make_unique<ClipFx>();
            plugin->prepareFails = true;
            return remember (std::move (plugin), "Stubborn", stubbornId);
        });

        engine = std::make_unique<AudioEngine>();
        audio = engine->addTrack (Track::audioKind, 0);
        ASSERT_GT (audio, 0);
    }

    void TearDown() override
    {
        engine.reset();
        plugins.clear();
    }

    // Tables of cases start each case from a new fixture, with the fake
    // device running when the case asks for it.
    void freshCase (bool withDevice)
    {
        TearDown();
        SetUp();

        if (withDevice)
            startDevice();
    }

    std::unique_ptr<Plugin> remember (std::unique_ptr<ClipFx> plugin, const std::string& name, const juce::String& id)
    {
        plugin->idValue = id;
        plugin->onDestroyed = [this, raw = plugin.get()] (const std::string&) { destroyed.push_back (raw); };
        return testing_support::rememberMade (std::move (plugin), name, made);
    }

    bool alive (const ClipFx* plugin) const
    {
        return std::find (destroyed.begin(), destroyed.end(), plugin) == destroyed.end();
    }

    void startDevice() { engine_testing::startOnFakeDevice (*engine, device); }

    Track& track (int id = 0) { return *engine->findTrack (id == 0 ? audio : id); }

    // An audio clip whose file is never read: the slots don't need its sound.
    int addAudioClip (int trackId = 0, double start = 0.0)
    {
        const auto clip = song_test::audioClip ("/no/such/folder/take.wav", start, 1.0);
        const int id = engine->addClip (trackId == 0 ? audio : trackId, clip, false);
        EXPECT_GT (id, 0);
        return id;
    }

    MidiClip& clip (int clipId, int trackId = 0)
    {
        for (auto& c : track (trackId).clips)
            if (c.id == clipId)
                return c;

        ADD_FAILURE() << "no clip " << clipId;
        static MidiClip none;
        return none;
    }

    static std::shared_ptr<const ClipEffect> record (const juce::String& pluginId, const juce::String& name,
                                                     juce::MemoryBlock state = {}, const juce::String& file = {})
    {
        return song_test::clipEffect (pluginId, name, "Built-in", file, std::move (state));
    }

    // What the playback rebuild does with the slots: build, swap in, retire.
    void rebuildSlots (int trackId = 0)
    {
        auto& t = track (trackId);
        engine->swapInClipEffects (t, nullptr, engine->buildClipEffectSlots (t));
    }

    Track::ClipEffectSlot* slotOf (int clipId, int trackId = 0) { return track (trackId).findClipEffect (clipId); }

    ClipFx* pluginOf (int clipId, int trackId = 0)
    {
        auto* slot = slotOf (clipId, trackId);
        return slot != nullptr ? dynamic_cast<ClipFx*> (slot->plugin.get()) : nullptr;
    }

    engine_testing::FakeDevice device { 48000.0, 256 };
    testing_support::BuiltinTestPlugins plugins;
    std::unique_ptr<AudioEngine> engine;
    int audio = 0;
    std::vector<ClipFx*> made;
    std::vector<ClipFx*> destroyed;
};
} // namespace clip_effects_test
