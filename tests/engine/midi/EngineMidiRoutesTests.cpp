#include "engine/AudioEngine.h"

#include "support/engine/EngineMidiTestSupport.h"

#include <gtest/gtest.h>

// What a track may choose as its MIDI sources, and how its choice becomes
// routes (input index, channel mask, filters), source tracks and an MPE bend
// range; the binding keys.

using engine_midi_testing::device;
using engine_midi_testing::FakePort;
using engine_midi_testing::MidiRig;
using Settings = AudioEngine::MidiDeviceSettings;
using Kind = AudioEngine::MidiBindingKind;

namespace
{
constexpr uint16_t ch (int channel) { return (uint16_t) (1u << (channel - 1)); }

struct Route
{
    int input;
    uint16_t channels;
    uint8_t filters;
    bool operator== (const Route& other) const = default;
};

std::vector<Route> routesOf (const Track& track)
{
    std::vector<Route> routes;
    for (const auto& r : track.midiRoutes.live())
        routes.push_back ({ r.input, r.channels, r.filters });
    return routes;
}

void PrintTo (const Route& r, std::ostream* os)
{
    *os << "{" << r.input << ", 0x" << std::hex << r.channels << ", " << std::dec << (int) r.filters << "}";
}

Settings mpeDevice (const char* name, const char* input, int range)
{
    auto d = device (name, input);
    d.mpe = true;
    d.pitchRange = range;
    return d;
}
} // namespace

TEST (EngineMidiRoutes, BindingKeys)
{
    struct Case
    {
        const char* what;
        uint32_t key;
        uint32_t expected;
    };

    const auto note = [] (int input, const juce::MidiMessage& m) { return AudioEngine::midiBindingKey (input, m); };
    const std::vector<Case> cases {
        { "controller", AudioEngine::midiBindingKey (3, 0, 16, 74), 0x80000000u | 3u << 20 | 0u << 16 | 15u << 8 | 74u },
        { "note", AudioEngine::midiBindingKey (0, 1, 1, 60), 0x80000000u | 1u << 16 | 60u },
        { "input 31", AudioEngine::midiBindingKey (31, 2, 1, 0), 0x80000000u | 31u << 20 | 2u << 16 },
        { "input 32", AudioEngine::midiBindingKey (32, 0, 1, 1), 0 },
        { "negative input", AudioEngine::midiBindingKey (-1, 0, 1, 1), 0 },
        { "kind 3", AudioEngine::midiBindingKey (0, 3, 1, 1), 0 },
        { "channel 0", AudioEngine::midiBindingKey (0, 0, 0, 1), 0 },
        { "channel 17", AudioEngine::midiBindingKey (0, 0, 17, 1), 0 },
        { "number 128", AudioEngine::midiBindingKey (0, 0, 1, 128), 0 },
        { "a controller message", note (2, juce::MidiMessage::controllerEvent (5, 7, 100)),
          AudioEngine::midiBindingKey (2, 0, 5, 7) },
        { "a note off is the note's key", note (2, juce::MidiMessage::noteOff (3, 61)),
          AudioEngine::midiBindingKey (2, 1, 3, 61) },
        { "a pitch bend's number is 0 whatever its value", note (2, juce::MidiMessage::pitchWheel (4, 12000)),
          AudioEngine::midiBindingKey (2, 2, 4, 0) },
        { "a program change has no key", note (2, juce::MidiMessage::programChange (1, 3)), 0 },
        { "a message from input 32 has no key", note (32, juce::MidiMessage::controllerEvent (1, 7, 1)), 0 },
        { "a clock has no key", note (0, juce::MidiMessage::midiClock()), 0 },
        { "a data byte of 128 or more", note (0, juce::MidiMessage (0xb0, 0x80, 0x10)), 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.key, c.expected) << c.what;
}

TEST (EngineMidiRoutes, BoundKeysFollowTheInputsNamed)
{
    // Two ports of one name are both bound; a binding of a port not seen binds nothing.
    MidiRig rig ({ { "Keys", "a" }, { "Pads", "b" }, { "Keys", "c" } });
    auto& engine = rig.engine;
    const auto& midi = engine.midiInputs();
    engine.setMidiBindings ({ { "Keys", Kind::controller, 1, 7 }, { "Gone", Kind::note, 1, 60 },
                              { "Pads", Kind::pitchBend, 3, 0 }, { "Pads", Kind::controller, 0, 1 } });

    std::vector<uint32_t> expected { AudioEngine::midiBindingKey (0, 0, 1, 7), AudioEngine::midiBindingKey (2, 0, 1, 7),
                                     AudioEngine::midiBindingKey (1, 2, 3, 0) };
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (midi.boundKeys(), expected);

    // An input that joins later is bound from then on.
    rig.plug ({ "Gone", "d" });
    EXPECT_TRUE (std::binary_search (midi.boundKeys().begin(), midi.boundKeys().end(),
                                     AudioEngine::midiBindingKey (3, 1, 1, 60)));
}

TEST (EngineMidiRoutes, SourceChoices)
{
    struct Case
    {
        const char* what;
        std::vector<Settings> devices;
        juce::StringArray reserved;
        juce::StringArray expected;
    };

    auto split = device ("Keys", "Port A", ch (1) | ch (3) | ch (5));
    split.splitChannels = true;

    const std::vector<Case> cases {
        { "plain inputs, in the enabled order", {}, {}, { "Port A", "Port B", "Port C" } },
        { "a device takes its input's place under its own name", { device ("Keys", "Port B") }, {},
          { "Keys", "Port A", "Port C" } },
        { "a split device offers each enabled channel", { split }, {},
          { "Keys", "Keys|1", "Keys|3", "Keys|5", "Port B", "Port C" } },
        { "a device whose input isn't enabled offers nothing and still claims it",
          { device ("Far", "Port D"), device ("Keys", "Port A") }, {}, { "Keys", "Port B", "Port C" } },
        { "reserved inputs aren't offered", {}, { "Port B" }, { "Port A", "Port C" } },
        { "a device without an input claims nothing", { device ("Nothing", "") }, {}, { "Port A", "Port B", "Port C" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiRig rig ({ { "Port A", "a" }, { "Port B", "b" }, { "Port C", "c" }, { "Port D", "d", false } });
        rig.engine.setReservedMidiInputs (c.reserved);
        rig.engine.setMidiDevices (c.devices);
        EXPECT_EQ (rig.engine.midiInputs().sourceChoices(), c.expected);
        EXPECT_EQ (rig.engine.findMidiDevice ("Keys") != nullptr,
                   std::any_of (c.devices.begin(), c.devices.end(), [] (const Settings& d) { return d.name == "Keys"; }));
    }
}

TEST (EngineMidiRoutes, DefaultSource)
{
    struct Case
    {
        const char* what;
        std::vector<FakePort> ports;
        std::vector<Settings> devices;
        juce::StringArray reserved;
        juce::String preferred;
        juce::String expected;
    };

    auto defaultDevice = device ("Main keys", "Port B");
    defaultDevice.defaultInput = true;

    const std::vector<Case> cases {
        { "no inputs at all", {}, {}, {}, "", "" },
        { "a device marked default wins", { { "Port A", "a" }, { "Port B", "b" } }, { defaultDevice }, {}, "Port A",
          "Main keys" },
        { "the page's choice while it is offered", { { "Port A", "a" }, { "Port B", "b" } }, {}, {}, "Port B",
          "Port B" },
        { "the page's choice is no longer offered: the first choice", { { "Port A", "a" }, { "Port B", "b" } }, {}, {},
          "Gone", "Port A" },
        { "nothing offered: the first known input that isn't reserved",
          { { "Port A", "a", false }, { "Port B", "b", false } }, {}, { "Port A" }, "", "Port B" },
        { "only reserved inputs", { { "Port A", "a" } }, {}, { "Port A" }, "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiRig rig (c.ports);
        rig.engine.setReservedMidiInputs (c.reserved);
        rig.engine.setMidiDevices (c.devices);
        rig.engine.setPreferredMidiSource (c.preferred);
        EXPECT_EQ (rig.engine.defaultMidiSource(), c.expected);
    }
}

// A track's sources as routes: the input's index, the channels it hears and
// the kinds of message it drops; plus the tracks it hears and its bend range.
TEST (EngineMidiRoutes, TrackRoutes)
{
    struct Case
    {
        const char* what;
        juce::StringArray sources;
        std::vector<Route> routes;
        std::vector<int> sourceTracks = {};
        int bendRange = 0;
    };

    // Inputs: 0 "Port A", 1 "Port B", 2 "Port C". "Keys" is on Port A with
    // channels 1, 3 and 5; "Lead" on Port B drops aftertouch and pitch bend;
    // "Bass" on Port B drops pitch bend and controllers; "Far" is on a port
    // never seen; "Synth" sends MPE on Port C.
    const std::vector<Case> cases {
        { "a device", { "Keys" }, { { 0, ch (1) | ch (3) | ch (5), 0 } } },
        { "one channel of a device", { "Keys|3" }, { { 0, ch (3), 0 } } },
        { "a channel the device doesn't have", { "Keys|2" }, {} },
        { "a channel that isn't one", { "Keys|x" }, {} },
        { "an input that is no device hears every channel, whatever follows |", { "Port C|3" }, { { 2, 0xffff, 0 } } },
        { "an input by name", { "Port C" }, { { 2, 0xffff, 0 } } },
        { "two channels of one input make one route", { "Keys|1", "Keys|5" }, { { 0, ch (1) | ch (5), 0 } } },
        { "a kind stays dropped only when every source of the input drops it", { "Lead", "Bass" },
          { { 1, 0xffff, AudioEngine::filterPitchBend } } },
        { "a device on a port never seen adds nothing", { "Far" }, {} },
        { "a name that is neither device nor input", { "Nobody" }, {} },
        { "MPE raises the bend range", { "Synth", "Keys" }, { { 2, 0xffff, 0 }, { 0, ch (1) | ch (3) | ch (5), 0 } }, {},
          24 },
        { "tracks heard, in order, once, never itself or 0", { "track:3", "track:1", "track:0", "track:", "track:3",
                                                               "track:2" },
          {}, { 3, 2 } },
    };

    MidiRig rig ({ { "Port A", "a" }, { "Port B", "b" }, { "Port C", "c" } });
    auto& engine = rig.engine;
    auto far = device ("Far", "Port Z");
    far.mpe = true;
    engine.setMidiDevices ({ device ("Keys", "Port A", ch (1) | ch (3) | ch (5)),
                             device ("Lead", "Port B", 0xffff, AudioEngine::filterAftertouch | AudioEngine::filterPitchBend),
                             device ("Bass", "Port B", 0xffff, AudioEngine::filterPitchBend | AudioEngine::filterControllers),
                             far, mpeDevice ("Synth", "Port C", 24) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& track = *engine.findTrack (1);
        track.midiInputs = c.sources;
        engine.updateTrackMidiRoutes (track);
        EXPECT_EQ (routesOf (track), c.routes);
        EXPECT_EQ (track.midiSourceTracks, c.sourceTracks);
        EXPECT_EQ (track.mpeBendRange.load(), c.bendRange);
    }
}

TEST (EngineMidiRoutes, TheBendRangeChangeIsFlaggedOnlyWhenItRisesAboveNothing)
{
    MidiRig rig ({ { "Port A", "a" } });
    auto& engine = rig.engine;
    auto& track = *engine.findTrack (1);
    engine.setMidiDevices ({ mpeDevice ("Synth", "Port A", 48), device ("Plain", "Port A") });

    struct Step
    {
        const char* source;
        int range;
        bool flagged;
    };
    const std::vector<Step> steps { { "Synth", 48, true }, { "Synth", 48, false }, { "Plain", 0, false },
                                    { "Synth", 48, true } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.source);
        track.midiInputs = { step.source };
        engine.updateTrackMidiRoutes (track);
        EXPECT_EQ (track.mpeBendRange.load(), step.range);
        EXPECT_EQ (track.mpeBendRangeChanged.exchange (false), step.flagged);
    }
}

TEST (EngineMidiRoutes, RoutesFollowDevicesAndInputs)
{
    MidiRig rig ({ { "Port A", "a" } });
    auto& engine = rig.engine;
    const int other = engine.addTrack (Track::instrumentKind, 0);
    engine.findTrack (1)->midiInputs = { "Keys" };
    engine.findTrack (other)->midiInputs = { "Port B" };
    engine.updateTrackMidiRoutes (*engine.findTrack (1));
    engine.updateTrackMidiRoutes (*engine.findTrack (other));
    EXPECT_TRUE (engine.findTrack (1)->midiRoutes.live().empty());
    EXPECT_TRUE (engine.findTrack (other)->midiRoutes.live().empty());

    // New settings give every track its routes again...
    engine.setMidiDevices ({ device ("Keys", "Port A", ch (2)) });
    EXPECT_EQ (routesOf (*engine.findTrack (1)), (std::vector<Route> { { 0, ch (2), 0 } }));

    // ...and so does a port that is plugged in.
    rig.plug ({ "Port B", "b" });
    EXPECT_EQ (routesOf (*engine.findTrack (other)), (std::vector<Route> { { 1, 0xffff, 0 } }));
}

TEST (EngineMidiRoutes, RenamingASource)
{
    MidiRig rig ({ { "Port A", "a" } });
    auto& engine = rig.engine;
    auto& track = *engine.findTrack (1);
    track.midiInputs = { "Keys", "Keys|12", "Keyboard", "track:2" };

    engine.renameMidiSource ("Keys", "");
    engine.renameMidiSource ("Keys", "Keys");
    EXPECT_EQ (track.midiInputs, juce::StringArray ({ "Keys", "Keys|12", "Keyboard", "track:2" }));

    engine.setMidiDevices ({ device ("Piano", "Port A") });
    engine.renameMidiSource ("Keys", "Piano");
    EXPECT_EQ (track.midiInputs, juce::StringArray ({ "Piano", "Piano|12", "Keyboard", "track:2" }));
    EXPECT_EQ (routesOf (track), (std::vector<Route> { { 0, 0xffff, 0 } }));
}

TEST (EngineMidiRoutes, TrackSourceIdsAreTheTrackEntriesSorted)
{
    EXPECT_EQ (AudioEngine::trackSourceIds ({ "track:9", "Keys", "track:10", "track:2", "tracks" }),
               juce::StringArray ({ "track:10", "track:2", "track:9" }));
    EXPECT_TRUE (AudioEngine::trackSourceIds ({ "Keys" }).isEmpty());
}

TEST (EngineMidiRoutes, ANewInstrumentTrackHearsTheDefaultSource)
{
    MidiRig rig ({ { "Port A", "a" }, { "Port B", "b" } });
    auto& engine = rig.engine;
    auto keys = device ("Keys", "Port B");
    keys.defaultInput = true;
    engine.setMidiDevices ({ keys });

    const int instrument = engine.addTrack (Track::instrumentKind, 0);
    const int audio = engine.addTrack (Track::audioKind, 0);
    EXPECT_EQ (engine.findTrack (instrument)->midiInputs, juce::StringArray ({ "Keys" }));
    EXPECT_EQ (routesOf (*engine.findTrack (instrument)), (std::vector<Route> { { 1, 0xffff, 0 } }));
    EXPECT_TRUE (engine.findTrack (audio)->midiInputs.isEmpty());
}
