#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "services/remote/PadControllers.h"
#include "support/engine/EngineMidiTestSupport.h"

#include <gtest/gtest.h>

// The MIDI set aside for the program: pad presses become launcher presses,
// the rest waits for the control surfaces.
namespace
{
using engine_midi_testing::MidiRig;
using velmor::MainComponent;


class IncomingMidiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.engine.setReservedMidiInputs ({ "Pads", "Surface", "Pads Too" });
        main.padControllers().setControllers ({ { PadControllers::Model::apcMini, "Pads" },
                                                { PadControllers::Model::launchpad, "Pads" } });
    }

    void withSurfaces()
    {
        auto surfaces = std::make_unique<ControlSurfaces> (main, [] (ControlSurfaces::MidiPairs&) {});
        surfaces->setSurfaces ({ "Mackie Control" });
        main.setControlSurfaces (std::move (surfaces));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    MidiRig rig { { "Pads", "id-pads" }, { "Surface", "id-surface" }, { "Pads Too", "id-pads-too" } };
    MainComponent main { rig.engine };
};

TEST_F (IncomingMidiTest, PadMessagesNeverReachTheSurfaces)
{
    withSurfaces();
    rig.play ("id-pads", { juce::MidiMessage::noteOn (1, 0, (juce::uint8) 100),
                           juce::MidiMessage::noteOn (1, 0, (juce::uint8) 0),  // a release on many devices
                           juce::MidiMessage::noteOff (1, 0),
                           juce::MidiMessage::controllerEvent (1, 19, 0) });
    rig.play ("id-surface", juce::MidiMessage::controllerEvent (1, 7, 64));
    main.drainIncomingMidi();

    ASSERT_EQ (main.getSurfaceInput().size(), 1u);
    EXPECT_EQ (main.getSurfaceInput()[0].first, "Surface");

    // The surfaces take it when they look, and it is gone from the list.
    ControlSurfaces::MidiPairs taken;
    main.passMidiToSurfaces (taken);
    ASSERT_EQ (taken.size(), 1u);
    EXPECT_EQ (taken[0].second.getControllerNumber(), 7);
    EXPECT_TRUE (main.getSurfaceInput().empty());
}

TEST_F (IncomingMidiTest, WithoutSurfacesNothingWaits)
{
    rig.play ("id-surface", juce::MidiMessage::controllerEvent (1, 7, 64));
    main.drainIncomingMidi();
    EXPECT_TRUE (main.getSurfaceInput().empty());
}

TEST_F (IncomingMidiTest, AtMost4096MessagesWait)
{
    withSurfaces();
    std::vector<juce::MidiMessage> messages (4096, juce::MidiMessage::controllerEvent (1, 7, 1));
    rig.play ("id-surface", messages);
    main.drainIncomingMidi();
    EXPECT_EQ (main.getSurfaceInput().size(), 4096u);

    rig.play ("id-surface", juce::MidiMessage::controllerEvent (1, 7, 2));
    main.drainIncomingMidi();
    EXPECT_TRUE (main.getSurfaceInput().empty());
}

TEST (PadControllers, PressesByLayoutToEveryControllerOfTheInput)
{
    struct Press
    {
        juce::String kind;
        int row, column;
        bool operator== (const Press& other) const = default;
    };
    std::vector<Press> presses;
    PadControllers pads ([&presses] (const juce::String& kind, int row, int column) {
        presses.push_back ({ kind, row, column });
    });
    pads.setControllers ({ { PadControllers::Model::apcMini, "Grid" }, { PadControllers::Model::apcMini, "Grid" },
                           { PadControllers::Model::launchpad, "Launch" }, { PadControllers::Model::apcMini, "" } });

    struct Case
    {
        const char* what;
        juce::String device;
        juce::MidiMessage message;
        bool belongs;
        std::vector<Press> expected;
    };
    const Case cases[] = {
        { "a cell on both controllers of one input", "Grid", juce::MidiMessage::noteOn (1, 9, (juce::uint8) 127), true,
          { { "cell", 7, 2 }, { "cell", 7, 2 } } },
        { "a row button", "Grid", juce::MidiMessage::noteOn (1, 82, (juce::uint8) 127), true, { { "row", 1, 0 }, { "row", 1, 0 } } },
        { "a release launches nothing", "Grid", juce::MidiMessage::noteOn (1, 9, (juce::uint8) 0), true, {} },
        { "pitch bend is dropped", "Grid", juce::MidiMessage::pitchWheel (1, 100), true, {} },
        { "a Launchpad pad", "Launch", juce::MidiMessage::noteOn (1, 81, (juce::uint8) 10), true, { { "cell", 1, 1 } } },
        { "a Launchpad stop-all", "Launch", juce::MidiMessage::controllerEvent (1, 19, 127), true, { { "stopAll", 0, 0 } } },
        { "outside the layout", "Launch", juce::MidiMessage::noteOn (1, 5, (juce::uint8) 10), true, {} },
        { "an empty device name is nobody's", "", juce::MidiMessage::noteOn (1, 9, (juce::uint8) 127), false, {} },
        { "another device", "Keys", juce::MidiMessage::noteOn (1, 9, (juce::uint8) 127), false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        presses.clear();
        EXPECT_EQ (pads.handleMessage (c.device, c.message), c.belongs);
        EXPECT_TRUE (presses == c.expected);
    }
}
} // namespace
