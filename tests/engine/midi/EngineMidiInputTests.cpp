#include "engine/AudioEngine.h"

#include "support/engine/EngineMidiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The MIDI input thread: the inputs the engine knows, and where each message
// from an input goes (the surfaces, learning, the collectors).

using engine_midi_testing::bytesOf;
using engine_midi_testing::FakePort;
using engine_midi_testing::MidiRig;
using Kind = AudioEngine::MidiBindingKind;

namespace
{
using engine_midi_testing::cc;
} // namespace

TEST (EngineMidiInputs, InputsAreListedOnceAndNeverForgotten)
{
    MidiRig rig ({ { "Keys", "id-keys" }, { "Pads", "id-pads", false } });
    auto& engine = rig.engine;
    const auto& midi = engine.midiInputs();

    // Every input the system offers is known, enabled or not; only the
    // enabled ones are in use, by name.
    EXPECT_EQ (midi.inputIds(), juce::StringArray ({ "id-keys", "id-pads" }));
    EXPECT_EQ (midi.inputNames(), juce::StringArray ({ "Keys", "Pads" }));
    EXPECT_EQ (midi.inputCount(), 2);
    EXPECT_EQ (midi.enabledInputs(), juce::StringArray ({ "Keys" }));

    // An input that goes away keeps its place; a new one comes after it.
    rig.list->ports = { { "Drums", "id-drums" }, { "Keys", "id-keys" } };
    engine.refreshMidiInputs();
    EXPECT_EQ (midi.inputIds(), juce::StringArray ({ "id-keys", "id-pads", "id-drums" }));
    EXPECT_EQ (midi.inputNames(), juce::StringArray ({ "Keys", "Pads", "Drums" }));
    EXPECT_EQ (midi.inputCount(), 3);
    EXPECT_EQ (midi.enabledInputs(), juce::StringArray ({ "Drums", "Keys" }));
}

TEST (EngineMidiInputs, TheThirtyThirdInputIsNeverListedAndStillPlays)
{
    std::vector<FakePort> ports;
    for (int i = 0; i < 33; ++i)
        ports.push_back ({ "Port " + juce::String (i), "id-" + juce::String (i) });

    MidiRig rig (ports);
    auto& engine = rig.engine;
    const auto& midi = engine.midiInputs();
    EXPECT_EQ (midi.inputIds().size(), 32);
    EXPECT_EQ (midi.inputCount(), 32);
    EXPECT_FALSE (midi.inputIds().contains ("id-32"));

    rig.play ("id-32", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    rig.play ("id-31", juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100));
    rig.collect();

    EXPECT_EQ (bytesOf (midi.unlistedBlock()), (std::vector<std::vector<int>> { { 0x90, 60, 100 } }));
    EXPECT_EQ (bytesOf (midi.inputBlock (31)), (std::vector<std::vector<int>> { { 0x90, 61, 100 } }));
    EXPECT_EQ (midi.noteOnCount(), 2);
}

// Where one message from an input goes, by what it is and what the input is.
TEST (EngineMidiInputs, EachMessageIsFiledByWhatItIs)
{
    struct Case
    {
        const char* what;
        const char* input;  // identifier; "" for a message without an input
        juce::MidiMessage message;
        bool plays;          // reaches the input's collector (or the unlisted one)
        bool unlisted;       // through the unlisted collector
        bool learnt;         // queued for learning
        bool forSurface;     // queued for the surfaces
        int noteOns;         // counted for the MIDI light
    };

    const std::vector<Case> cases {
        { "a note on plays, counts and is offered for learning", "id-keys",
          juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90), true, false, true, false, 1 },
        { "a note on of velocity 0 doesn't count", "id-keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), true,
          false, true, false, 0 },
        { "a note off", "id-keys", juce::MidiMessage::noteOff (1, 60), true, false, true, false, 0 },
        { "an unbound controller plays and is offered for learning", "id-keys", cc (1, 7, 100), true, false,
          true, false, 0 },
        { "a bound controller is only offered for learning", "id-keys", cc (1, 1, 64), false, false, true,
          false, 0 },
        { "the same controller on another channel is not bound", "id-keys", cc (2, 1, 64), true, false, true,
          false, 0 },
        { "a pitch bend is bindable", "id-keys", juce::MidiMessage::pitchWheel (1, 9000), true, false, true, false, 0 },
        { "a program change can't be bound", "id-keys", juce::MidiMessage::programChange (1, 5), true, false, false,
          false, 0 },
        { "a control surface's note is the surface's alone", "id-surface",
          juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), false, false, false, true, 0 },
        { "an input the engine doesn't list plays unlisted and can't be learnt", "id-unknown",
          juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), true, true, false, false, 1 },
        { "a message without an input plays unlisted", "", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), true,
          true, false, false, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiRig rig ({ { "Keys", "id-keys" }, { "Surface", "id-surface" } });
        auto& engine = rig.engine;
    const auto& midi = engine.midiInputs();
        engine.setReservedMidiInputs ({ "Surface" });
        engine.setMidiBindings ({ { "Keys", Kind::controller, 1, 1 } });

        if (juce::String (c.input).isEmpty())
            rig.playWithoutInput (c.message);
        else
            rig.play (c.input, c.message);
        rig.collect();

        const auto expected = std::vector<std::vector<int>> {
            std::vector<int> (c.message.getRawData(), c.message.getRawData() + c.message.getRawDataSize())
        };
        const std::vector<std::vector<int>> none;
        EXPECT_EQ (bytesOf (midi.inputBlock (0)), c.plays && ! c.unlisted ? expected : none);
        EXPECT_EQ (bytesOf (midi.unlistedBlock()), c.plays && c.unlisted ? expected : none);
        EXPECT_TRUE (midi.inputBlock (1).isEmpty());
        EXPECT_EQ (midi.noteOnCount(), c.noteOns);

        AudioEngine::NamedMidiList learnt, surface;
        engine.takeLearnMidi (learnt);
        engine.takeSurfaceMidi (surface);
        ASSERT_EQ (learnt.size(), c.learnt ? 1u : 0u);
        ASSERT_EQ (surface.size(), c.forSurface ? 1u : 0u);
        if (c.learnt)
        {
            EXPECT_EQ (learnt[0].first, "Keys");
        }
        if (c.forSurface)
        {
            EXPECT_EQ (surface[0].first, "Surface");
        }
    }
}

TEST (EngineMidiInputs, QueuesHoldAtMost4096AndEmptyWhenTaken)
{
    MidiRig rig ({ { "Keys", "id-keys" }, { "Surface", "id-surface" } });
    auto& engine = rig.engine;
    engine.setReservedMidiInputs ({ "Surface" });

    std::vector<juce::MidiMessage> messages;
    for (int i = 0; i < 5000; ++i)
        messages.push_back (cc (1, i % 120, i % 128));
    rig.play ("id-surface", messages);
    rig.play ("id-keys", messages);

    AudioEngine::NamedMidiList surface, learnt;
    engine.takeSurfaceMidi (surface);
    engine.takeLearnMidi (learnt);
    ASSERT_EQ (surface.size(), 4096u);
    ASSERT_EQ (learnt.size(), 4096u);

    // The oldest are kept: a full queue refuses the newest.
    EXPECT_EQ (surface.back().second.getControllerNumber(), 4095 % 120);
    EXPECT_EQ (learnt.front().second.getControllerValue(), 0);

    surface.clear();
    engine.takeSurfaceMidi (surface);
    EXPECT_TRUE (surface.empty());
}

// A reserved input's flag follows the input's name, whenever either changes.
TEST (EngineMidiInputs, ReservingFollowsTheInputList)
{
    MidiRig rig ({ { "Keys", "id-keys" } });
    auto& engine = rig.engine;
    const auto& midi = engine.midiInputs();
    engine.setReservedMidiInputs ({ "Surface" });
    EXPECT_FALSE (midi.isReserved (0));

    rig.plug ({ "Surface", "id-surface" });
    EXPECT_TRUE (midi.isReserved (1));

    rig.play ("id-surface", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    rig.collect();
    EXPECT_TRUE (midi.inputBlock (1).isEmpty());

    engine.setReservedMidiInputs ({});
    EXPECT_FALSE (midi.isReserved (1));
    rig.play ("id-surface", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    rig.collect();
    EXPECT_EQ (midi.inputBlock (1).getNumEvents(), 1);
}

// Inputs join while another thread plays: every message ends up in exactly
// one collector, the unlisted one until its input is listed.
TEST (EngineMidiInputs, InputsJoinWhileMessagesArrive)
{
    MidiRig rig;
    auto& engine = rig.engine;
    const auto& midi = engine.midiInputs();

    constexpr int perInput = 200;
    std::atomic<bool> go { false };
    std::thread input ([&]
    {
        while (! go.load())
            std::this_thread::yield();

        for (int i = 0; i < perInput; ++i)
            for (int port = 0; port < 8; ++port)
                engine.handleIncomingMidiMessage (juce::MidiDeviceInfo { "P" + juce::String (port), "id" + juce::String (port) },
                                                  MidiRig::stamp (cc (1, 7, i % 128)));
    });

    go = true;
    for (int port = 0; port < 8; ++port)
        rig.plug ({ "P" + juce::String (port), "id" + juce::String (port) });
    input.join();

    rig.collect();
    int filed = midi.unlistedBlock().getNumEvents();
    for (int i = 0; i < 8; ++i)
        filed += midi.inputBlock (i).getNumEvents();
    EXPECT_EQ (filed, 8 * perInput);
    EXPECT_EQ (midi.inputCount(), 8);
}

// A machine without any MIDI system: the engine starts, lists nothing and
// still plays what comes without an input.
TEST (EngineMidiInputs, NoMidiSystemAtAll)
{
    MidiRig rig;
    auto& engine = rig.engine;
    const auto& midi = engine.midiInputs();
    EXPECT_EQ (midi.inputCount(), 0);
    EXPECT_TRUE (midi.enabledInputs().isEmpty());
    EXPECT_TRUE (midi.sourceChoices().isEmpty());
    EXPECT_TRUE (engine.defaultMidiSource().isEmpty());

    rig.playWithoutInput (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80));
    rig.collect();
    EXPECT_EQ (midi.unlistedBlock().getNumEvents(), 1);
}
