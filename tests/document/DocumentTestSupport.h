#pragma once

#include "document/SongDocument.h"
#include "engine/AudioEngine.h"
#include "support/BuiltinTestPlugins.h"
#include "support/TempFolder.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

#include <memory>

// An engine without a device, with a few built-in test plugins: an effect
// that keeps a state and two parameters, a synth, and one that refuses every
// state (so its parameters are read instead).
namespace document_test
{
inline const juce::String effectId ("velmor.builtin.test-doc-effect");
inline const juce::String synthId ("velmor.builtin.test-doc-synth");
inline const juce::String plainId ("velmor.builtin.test-doc-plain");

class StatePlugin : public testing_support::GainPlugin
{
public:
    explicit StatePlugin (bool takesState) : takes (takesState) {}

    PluginInfo info() const override { return { effectIdFor(), name, "Tests", "1", { "audio-effect" } }; }
    juce::String effectIdFor() const { return takes ? effectId : plainId; }

    bool hasState() const override { return takes; }
    bool getState (juce::MemoryBlock& out) override
    {
        if (! takes)
            return false;
        out = state;
        return true;
    }
    bool setState (const juce::MemoryBlock& in) override
    {
        if (! takes)
            return false;
        state = in;
        return true;
    }

    std::vector<PluginParam> params() const override
    {
        PluginParam a, b;
        a.id = 7;
        a.name = "Drive";
        b.id = 4000000000u;
        b.name = "Tone";
        return { a, b };
    }
    int indexOfParam (uint32_t id) const override { return id == 7 ? 0 : id == 4000000000u ? 1 : -1; }
    double paramValue (int index) const override { return index >= 0 && index < 2 ? values[(size_t) index] : 0.0; }
    double readParamValue (int index) const override { return paramValue (index); }
    double setParam (int index, double value) override
    {
        if (index < 0 || index >= 2)
            return 0.0;
        values[(size_t) index] = juce::jlimit (0.0, 1.0, value);
        return values[(size_t) index];
    }

    bool takes;
    juce::MemoryBlock state;
    std::array<double, 2> values { 0.0, 0.0 };
};

class SynthPlugin : public testing_support::InstrumentPlugin
{
public:
    PluginInfo info() const override { return { synthId, "Synth", "Tests", "1", { "instrument" } }; }
};

class DocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugins.add (effectId, [] { auto p = std::make_unique<StatePlugin> (true); p->name = "Echo"; return p; });
        plugins.add (plainId, [] { auto p = std::make_unique<StatePlugin> (false); p->name = "Plain"; return p; });
        plugins.add (synthId, [] { auto p = std::make_unique<SynthPlugin>(); p->name = "Synth"; return p; });
        engine = std::make_unique<AudioEngine>();
        engine->clearSong (false);  // the tests make their own songs from nothing
        SongFile::setUserDataFolder (dataFolder.folder);
    }

    void TearDown() override
    {
        engine.reset();
        plugins.clear();
        SongFile::setUserDataFolder ({});
    }

    int addTrack (TrackKind kind) { return engine->addTrack (kind, 0); }

    int addEffect (int channel, const juce::String& id = effectId)
    {
        int newId = -1;
        EXPECT_EQ (engine->loadPlugin (channel, {}, id, -1, 0, newId, nullptr, 0), juce::String());
        return newId;
    }

    void addSynth (int trackId)
    {
        int newId = -1;
        EXPECT_EQ (engine->loadPlugin (trackId, {}, synthId, -1, 0, newId, nullptr, 0), juce::String());
    }

    StatePlugin* effect (int channel, int insertId)
    {
        return dynamic_cast<StatePlugin*> (engine->findPlugin (channel, insertId));
    }

    static juce::var parse (const char* text) { return juce::JSON::parse (juce::String (text)); }

    // The whole song as the file's text (ids mode or not).
    juce::String songText (bool keepIds, const juce::String& songFile = {})
    {
        return juce::JSON::toString (SongFile::write (*engine, "Song", {}, songFile, keepIds));
    }

    testing_support::BuiltinTestPlugins plugins;
    testing_support::TempFolder dataFolder { "velmor-doc-data" };
    std::unique_ptr<AudioEngine> engine;
};
} // namespace document_test
