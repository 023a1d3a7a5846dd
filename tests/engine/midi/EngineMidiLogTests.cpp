#include "engine/AudioEngine.h"

#include "support/engine/EngineMidiTestSupport.h"

#include <gtest/gtest.h>

// The studios' MIDI: which inputs each studio route hears, which studio has
// the focus, and the MIDI log the Sampling Studio's page shows.

using engine_midi_testing::device;
using engine_midi_testing::MidiRig;
using Kind = AudioEngine::MidiBindingKind;

namespace
{
// A Sampling Studio session's tap that plays and takes nothing.
class SessionTap : public AudioEngine::SamplingTap
{
public:
    void control (juce::MidiBuffer&, int) override {}
    void audioBlock (const float*, const float*, int) override {}
    double tempo() override { return 0.0; }
};

constexpr int keyboard = -2;
constexpr int unlisted = -1;

// A note-on on channel 1.
juce::MidiMessage note (int number) { return engine_midi_testing::on (1, number); }

std::vector<AudioEngine::MidiLogRecord> takeLog (AudioEngine& engine)
{
    std::vector<AudioEngine::MidiLogRecord> out;
    engine.takeMidiLog (out);
    return out;
}
} // namespace

TEST (EngineMidiStudios, RouteListsAreCleanedAndBecomeMasks)
{
    MidiRig rig ({ { "Keys", "k" }, { "Pads", "p" }, { "Keys", "k2" } });
    auto& engine = rig.engine;
    const auto& midi = engine.midiInputs();
    const auto& creator = midi.studioRoute (AudioEngine::creatorRoute);
    const auto& sampling = midi.studioRoute (AudioEngine::samplingRoute);

    engine.setStudioMidiInputs (AudioEngine::creatorRoute, { " Keys ", "Keys", "", "  ", "Gone" });
    EXPECT_EQ (engine.studioMidiInputs(), juce::StringArray ({ "Keys", "Gone" }));
    EXPECT_EQ (creator.inputs.load(), 0b101u);  // both ports named Keys
    EXPECT_FALSE (creator.allInputs.load());

    engine.setStudioMidiInputs (AudioEngine::samplingRoute, { "Pads", "*" });
    EXPECT_EQ (sampling.inputs.load(), 0xffffffffu);
    EXPECT_TRUE (sampling.allInputs.load());
    EXPECT_EQ (engine.studioMidiInputs(), juce::StringArray ({ "Keys", "Gone" }));  // the Creator's list

    // An input that joins later is heard by the route that names it.
    rig.plug ({ "Gone", "g" });
    EXPECT_EQ (creator.inputs.load(), 0b1101u);

    // A route number that names no route changes nothing.
    engine.setStudioMidiInputs (2, { "Pads" });
    EXPECT_EQ (creator.inputs.load(), 0b1101u);
}

TEST (EngineMidiStudios, AvailableInputsForTheStudios)
{
    MidiRig rig ({ { "Port A", "a" }, { "Port B", "b" }, { "Surface", "s" }, { "Off", "o", false } });
    auto& engine = rig.engine;
    engine.setReservedMidiInputs ({ "Surface" });
    engine.setMidiDevices ({ device ("Keys", "Port B"), device ("Other", "Port B") });

    using Pairs = std::vector<std::pair<juce::String, juce::String>>;
    EXPECT_EQ (engine.availableMidiInputs(), (Pairs { { "Port A", "" }, { "Port B", "Keys" } }));
}

// Whether the focused studio hears a source: the log's "heard".
TEST (EngineMidiStudios, WhatTheFocusedStudioHears)
{
    struct Case
    {
        const char* what;
        int focus;
        bool creatorActive;
        bool samplingOn;
        bool sessionAttached;
        std::vector<std::pair<int, bool>> heard;  // source, heard
    };

    // The Creator route hears input 0, the Sampling route input 1.
    const std::vector<Case> cases {
        { "the Studio hears everything", 0, true, true, true, { { keyboard, true }, { unlisted, true }, { 5, true } } },
        { "the Creator Studio without audio hears everything", 1, false, false, false,
          { { keyboard, true }, { 0, true }, { 1, true }, { unlisted, true } } },
        { "the Creator Studio with audio hears its route and the keyboard", 1, true, false, false,
          { { keyboard, true }, { 0, true }, { 1, false }, { unlisted, false }, { 40, false } } },
        { "the Sampling Studio with its route off hears nothing", 2, false, false, false,
          { { keyboard, false }, { 1, false } } },
        { "the Sampling Studio with a session attached hears nothing", 2, false, true, true,
          { { keyboard, false }, { 1, false } } },
        { "the Sampling Studio hears its route and the keyboard", 2, false, true, false,
          { { keyboard, true }, { 1, true }, { 0, false }, { unlisted, false } } },
        { "no studio", 3, false, true, false, { { keyboard, false }, { 0, false } } },
        { "an unknown focus is the Studio", 9, true, true, true, { { 7, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SessionTap tap;
        MidiRig rig ({ { "Keys", "k" }, { "Pads", "p" } });
        auto& engine = rig.engine;
        engine.setStudioMidiInputs (AudioEngine::creatorRoute, { "Keys" });
        engine.setStudioMidiInputs (AudioEngine::samplingRoute, { "Pads" });
        engine.setMidiFocus (c.focus);
        engine.setCreatorOutputOn (c.creatorActive);
        engine.setSamplingRouteOn (c.samplingOn);
        if (c.sessionAttached)
            engine.setSamplingTap (&tap, -1);

        for (const auto& [source, heard] : c.heard)
            EXPECT_EQ (engine.focusHears (source), heard) << "source " << source;
    }

    // "*" lets a route hear the inputs the engine doesn't list, the 33rd on too.
    MidiRig rig;
    rig.engine.setStudioMidiInputs (AudioEngine::samplingRoute, { "*" });
    rig.engine.setMidiFocus (2);
    rig.engine.setSamplingRouteOn (true);
    EXPECT_TRUE (rig.engine.focusHears (unlisted));
    EXPECT_TRUE (rig.engine.focusHears (32));
}

TEST (EngineMidiLog, FillsOnlyWhileTheSamplingStudioHasTheFocus)
{
    MidiRig rig ({ { "Keys", "k" } });
    auto& engine = rig.engine;
    const auto& midi = engine.midiInputs();

    rig.play ("k", note (60));
    EXPECT_TRUE (takeLog (engine).empty());

    engine.setMidiFocus (2);
    EXPECT_TRUE (midi.logOn());
    engine.setSamplingRouteOn (true);
    engine.setStudioMidiInputs (AudioEngine::samplingRoute, { "Keys" });

    rig.play ("k", { note (61), juce::MidiMessage::midiClock(), juce::MidiMessage (0xfe) });
    rig.play ("unknown", note (62));
    engine.noteOn (63, 0.5f);
    const auto sysEx = juce::MidiMessage::createSysExMessage ("\x01\x02\x03\x04", 4);
    rig.play ("k", sysEx);

    const auto log = takeLog (engine);
    ASSERT_EQ (log.size(), 4u);

    EXPECT_EQ (log[0].source, "Keys");
    EXPECT_EQ (log[0].bytes, (std::array<uint8_t, 3> { 0x90, 61, 100 }));
    EXPECT_EQ (log[0].length, 3);
    EXPECT_EQ (log[0].sysExLength, 0);
    EXPECT_TRUE (log[0].heard);

    EXPECT_EQ (log[1].source, "MIDI");  // an input the engine doesn't list
    EXPECT_FALSE (log[1].heard);

    EXPECT_EQ (log[2].source, "Keyboard");
    EXPECT_EQ (log[2].bytes[0], 0x90);
    EXPECT_TRUE (log[2].heard);

    EXPECT_EQ (log[3].bytes, (std::array<uint8_t, 3> { 0xf0, 0x01, 0x02 }));
    EXPECT_EQ (log[3].length, 3);
    EXPECT_EQ (log[3].sysExLength, sysEx.getRawDataSize());
    EXPECT_LE (log[0].time, log[3].time);

    // Taken means gone; leaving the Sampling Studio stops the log.
    EXPECT_TRUE (takeLog (engine).empty());
    engine.setMidiFocus (0);
    EXPECT_FALSE (midi.logOn());
    rig.play ("k", note (64));
    EXPECT_TRUE (takeLog (engine).empty());
}

TEST (EngineMidiLog, KeepsTheNewest256)
{
    AudioEngine engine;
    engine.setMidiFocus (2);
    for (int i = 0; i < 300; ++i)
        engine.logMidi (unlisted, juce::MidiMessage::controllerEvent (1, i % 128, i / 128));

    const auto log = takeLog (engine);
    ASSERT_EQ (log.size(), 256u);
    EXPECT_EQ (log.front().bytes[1], 44);  // entry 44 is the oldest kept
    EXPECT_EQ (log.back().bytes[1], 299 % 128);
    EXPECT_EQ (log.back().bytes[2], 299 / 128);
}

// Reserved inputs' messages and bound messages never reach the log: they
// belong to the surfaces and to bindings.
TEST (EngineMidiLog, SurfaceAndBoundMessagesAreNotLogged)
{
    MidiRig rig ({ { "Keys", "k" }, { "Surface", "s" } });
    auto& engine = rig.engine;
    engine.setReservedMidiInputs ({ "Surface" });
    engine.setMidiBindings ({ { "Keys", Kind::controller, 1, 1 } });
    engine.setMidiFocus (2);

    rig.play ("s", note (60));
    rig.play ("k", juce::MidiMessage::controllerEvent (1, 1, 10));
    rig.play ("k", juce::MidiMessage::controllerEvent (1, 2, 10));

    const auto log = takeLog (engine);
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].bytes[1], 2);
}
