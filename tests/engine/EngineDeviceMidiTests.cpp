#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

// The MIDI input bookkeeping that the device set-up keeps. The machines the
// tests run on have no MIDI ports, so the known inputs are set by hand the way
// updateMidiInputs leaves them.

namespace
{
using Record = AudioEngine::MidiInputRecord;

Record input (const char* identifier, const char* name, bool isDefault = false)
{
    Record r;
    r.identifier = identifier;
    r.name = name;
    r.isDefault = isDefault;
    return r;
}
} // namespace

TEST (EngineDeviceMidi, DefaultSourceForANewInstrumentTrack)
{
    struct Case
    {
        const char* what;
        std::vector<Record> known;
        juce::StringArray enabled;
        juce::String chosen;  // defaultMidiSource
        juce::String expected;
    };
    const std::vector<Case> cases {
        { "nothing known", {}, {}, "", "" },
        { "an input marked default wins", { input ("20:0", "Keys"), input ("24:0", "Pads", true) }, { "20:0" }, "20:0",
          "24:0" },
        { "the chosen source while it is in use", { input ("20:0", "Keys"), input ("24:0", "Pads") },
          { "20:0", "24:0" }, "24:0", "24:0" },
        { "the chosen source is not in use: the first in use", { input ("20:0", "Keys"), input ("24:0", "Pads") },
          { "24:0" }, "20:0", "24:0" },
        { "nothing in use: the first known", { input ("20:0", "Keys"), input ("24:0", "Pads") }, {}, "24:0", "20:0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioEngine engine;
        engine.midiInputRecords = c.known;
        engine.enabledMidiInputs = c.enabled;
        engine.defaultMidiSource = c.chosen;
        EXPECT_EQ (engine.defaultMidiSourceFor(), c.expected);
    }
}

// Tracks are offered the enabled inputs by name, in the enabled order, each
// name once; an identifier the engine can't name offers nothing.
TEST (EngineDeviceMidi, SourcesAreTheEnabledInputsByName)
{
    AudioEngine engine;
    engine.midiInputRecords = { input ("20:0", "Keys"), input ("24:0", "Pads"), input ("28:0", "Keys") };
    engine.enabledMidiInputs = { "24:0", "99:9", "28:0", "20:0" };

    engine.updateMidiSources();
    EXPECT_EQ (engine.midiSources, juce::StringArray ({ "Pads", "Keys" }));
}

// A refresh follows what the system offers and the device manager has
// enabled: inputs that went away are no longer offered, but stay known (their
// place in the list names them for the whole run).
TEST (EngineDeviceMidi, RefreshKeepsKnownInputsAndDropsGoneOnes)
{
    AudioEngine engine;
    const auto offered = juce::MidiInput::getAvailableDevices();
    if (! offered.isEmpty())
        GTEST_SKIP() << "this machine has MIDI inputs; the test needs a machine without";

    engine.midiInputRecords = { input ("20:0", "Keys") };
    engine.enabledMidiInputs = { "20:0" };
    engine.midiSources = { "Keys" };

    engine.refreshMidiInputs();
    EXPECT_TRUE (engine.enabledMidiInputs.isEmpty());
    EXPECT_TRUE (engine.midiSources.isEmpty());
    ASSERT_EQ (engine.midiInputRecords.size(), 1u);
    EXPECT_EQ (engine.midiInputRecords[0].identifier, "20:0");
    EXPECT_EQ (engine.defaultMidiSourceFor(), "20:0");
}
