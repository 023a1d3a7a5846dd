#include "engine/AudioEngine.h"

#include "support/engine/EngineMidiTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

// The audio thread's side of MIDI input: a block from each collector, the
// keys sounding, the studio routes and a track's live MIDI.

using engine_midi_testing::bytesOf;
using engine_midi_testing::device;
using engine_midi_testing::MidiRig;
using Bytes = std::vector<std::vector<int>>;

namespace
{
constexpr int block = 512;

using engine_midi_testing::cc;
using engine_midi_testing::off;
using engine_midi_testing::on;

std::vector<int> raw (const juce::MidiMessage& m)
{
    return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
}

// An instrument that puts out MIDI of its own (an arpeggiator, say).
class MidiMakingPlugin : public testing_support::BarePlugin
{
public:
    MidiMakingPlugin() { roleValue = PluginRole::instrument; }
    bool producesMidi() const override { return true; }
};

// Two ports, "Port A" (input 0) and "Port B" (input 1), and track 1.
class EngineMidiBlock : public ::testing::Test
{
protected:
    EngineMidiBlock()
        : rig ({ { "Port A", "a" }, { "Port B", "b" } }), engine (rig.engine), midi (engine.midiInputs())
    {
    }

    Track& track (int id) { return *engine.findTrack (id); }

    Bytes gather (Track& t, bool live = true)
    {
        t.liveMidi.clear();
        engine.gatherTrackMidi (t, live, block);
        return bytesOf (t.liveMidi);
    }

    Bytes studio (int route, bool active)
    {
        midi.collectStudioRoute (route, active, block);
        return bytesOf (midi.studioRouteBlock (route));
    }

    // A route heard by the track through a device on Port A, by its channels and filters.
    void routeThrough (Track& t, uint16_t channels, uint8_t filters)
    {
        engine.setMidiDevices ({ device ("Keys", "Port A", channels, filters) });
        t.midiInputs = { "Keys" };
        engine.updateTrackMidiRoutes (t);
    }

    MidiRig rig;
    AudioEngine& engine;
    MidiInputs& midi;
};
} // namespace

// The list of inputs grows under the MIDI-route lock, which the audio thread
// never takes; what it reads is the count, stored once the entries are whole.
// A route to an input past the count plays nothing until the input is counted.
TEST_F (EngineMidiBlock, TheRenderReadsTheInputCountNotTheNameList)
{
    auto& t = track (1);
    t.monitor = true;
    t.midiInputs = { "Port A", "Port C" };
    engine.updateTrackMidiRoutes (t);
    t.midiRoutes.live().push_back ({ 2, 0xffff, 0 });  // as if the third input were being added
    engine.setStudioMidiInputs (AudioEngine::creatorRoute, { "*" });

    rig.play ("a", on (1, 60));
    rig.collect();
    EXPECT_EQ (midi.blockInputCount(), 2);
    EXPECT_TRUE (midi.inputBlock (2).isEmpty());
    EXPECT_EQ (gather (t), (Bytes { raw (on (1, 60)) }));
    EXPECT_EQ (studio (AudioEngine::creatorRoute, true), (Bytes { raw (on (1, 60)) }));

    // Once the count says so, the third input plays.
    rig.plug ({ "Port C", "c" });
    EXPECT_EQ (midi.inputCount(), 3);
    rig.play ("c", on (1, 70));
    rig.collect();
    EXPECT_EQ (midi.blockInputCount(), 3);
    EXPECT_EQ (gather (t), (Bytes { raw (on (1, 70)) }));
}

TEST (EngineMidiKeys, KeysSounding)
{
    struct Case
    {
        const char* what;
        std::vector<juce::MidiMessage> messages;
        uint64_t low, high;
    };

    const std::vector<Case> cases {
        { "note ons on any channel", { on (1, 0), on (16, 63), on (3, 64), on (9, 127) },
          1ull | 1ull << 63, 1ull | 1ull << 63 },
        { "a note off", { on (1, 60), on (2, 61), off (5, 60) }, 1ull << 61, 0 },
        { "a note on of velocity 0", { on (1, 60), juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0) }, 0, 0 },
        { "all notes off clears every key", { on (1, 10), on (1, 100), cc (7, 123, 0) }, 0, 0 },
        { "all sound off clears every key", { on (1, 10), on (1, 100), cc (7, 120, 0), on (1, 11) }, 1ull << 11, 0 },
        { "other controllers and short messages change nothing", { on (1, 5), cc (1, 64, 127),
                                                                    juce::MidiMessage::programChange (1, 5) },
          1ull << 5, 0 },
    };

    const std::atomic<bool> creatorOutputOn { false }, samplingSessionAttached { false };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiInputs inputs (std::make_unique<engine_midi_testing::FakeMidiPorts> (
                               std::make_shared<engine_midi_testing::FakePortList>()),
                           creatorOutputOn, samplingSessionAttached);
        juce::MidiBuffer buffer;
        int sample = 0;
        for (const auto& m : c.messages)
            buffer.addEvent (m, sample++);
        inputs.trackSoundingKeys (buffer);
        EXPECT_EQ (inputs.soundingKeys (0), c.low);
        EXPECT_EQ (inputs.soundingKeys (1), c.high);
    }
}

// The render's collection follows every input, the page's keyboard and the unlisted inputs.
TEST_F (EngineMidiBlock, KeysSoundingFromEverySource)
{
    rig.play ("b", on (2, 1));
    rig.playWithoutInput (on (2, 2));
    engine.noteOn (3, 1.0f);
    rig.collect();
    EXPECT_EQ (midi.soundingKeys (0), 0b1110u);
}

// What a track hears of live MIDI: the selected track the page's keyboard;
// a monitoring or armed track its routes and the unlisted inputs; every
// track the MIDI of the instruments it listens to, live or not.
TEST_F (EngineMidiBlock, ATracksLiveMidi)
{
    engine.setMidiDevices ({ device ("Keys", "Port A", 1, AudioEngine::filterPitchBend) });
    const int second = engine.addTrack (Track::instrumentKind, 0);
    auto& t = track (1);
    t.midiInputs = { "Keys", "track:" + juce::String (second) };
    engine.updateTrackMidiRoutes (t);

    auto maker = std::make_unique<MidiMakingPlugin>();
    maker->midiOut.addEvent (on (10, 36), 7);
    track (second).instrument = std::move (maker);

    rig.play ("a", { on (1, 60), on (2, 61), juce::MidiMessage::pitchWheel (1, 100), juce::MidiMessage::midiClock() });
    rig.play ("b", on (1, 62));
    rig.playWithoutInput (on (1, 63));
    engine.noteOn (64, 1.0f);
    engine.addSamplingPageMidi (on (1, 65));
    rig.collect();

    const auto fromKeys = Bytes { raw (on (1, 60)), raw (juce::MidiMessage::midiClock()) };
    const auto unlisted = raw (on (1, 63));
    const auto keyboard = raw (juce::MidiMessage::noteOn (1, 64, 1.0f));
    const auto fromTrack = raw (on (10, 36));
    const auto samplingPage = raw (on (1, 65));

    struct Case
    {
        const char* what;
        bool selected, monitor, arm, live;
        int samplingTarget;
        std::vector<std::vector<int>> expected;  // compared as a set: order within one sample time is the buffer's
    };

    const std::vector<Case> cases {
        { "neither selected nor listening: only the instrument it hears", false, false, false, true, -1, { fromTrack } },
        { "selected: the keyboard too", true, false, false, true, -1, { keyboard, fromTrack } },
        { "monitoring: the routed input through its channels and filters, and the unlisted inputs", false, true, false,
          true, -1, { fromKeys[0], fromKeys[1], unlisted, fromTrack } },
        { "armed hears as monitoring does", false, false, true, true, -1, { fromKeys[0], fromKeys[1], unlisted, fromTrack } },
        { "not live: only the instrument it hears", true, true, true, false, 1, { fromTrack } },
        { "the sampling page's keyboard aimed at it", false, false, false, true, 1, { fromTrack, samplingPage } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        engine.selectTrack (c.selected ? 1 : second);
        t.monitor = c.monitor;
        t.recordArm = c.arm;
        engine.setSamplingPageTarget (c.samplingTarget);

        auto got = gather (t, c.live);
        auto expected = c.expected;
        std::sort (got.begin(), got.end());
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (got, expected);
    }
}

TEST_F (EngineMidiBlock, RouteFilters)
{
    struct Case
    {
        const char* what;
        uint16_t channels;
        uint8_t filters;
        juce::MidiMessage message;
        bool passes;
    };

    const std::vector<Case> cases {
        { "a channel in the mask", 0b10, 0, on (2, 60), true },
        { "a channel outside it", 0b10, 0, on (1, 60), false },
        { "system messages have no channel", 0b10, 0xff, juce::MidiMessage::midiStart(), true },
        { "poly pressure", 0xffff, AudioEngine::filterAftertouch, juce::MidiMessage::aftertouchChange (1, 60, 5), false },
        { "channel pressure", 0xffff, AudioEngine::filterAftertouch, juce::MidiMessage::channelPressureChange (1, 5),
          false },
        { "pressure passes other filters", 0xffff, 0xff & ~AudioEngine::filterAftertouch,
          juce::MidiMessage::channelPressureChange (1, 5), true },
        { "program change", 0xffff, AudioEngine::filterProgramChange, juce::MidiMessage::programChange (1, 5), false },
        { "pitch bend", 0xffff, AudioEngine::filterPitchBend, juce::MidiMessage::pitchWheel (1, 5), false },
        { "a controller below 120", 0xffff, AudioEngine::filterControllers, cc (1, 119, 5), false },
        { "all notes off always passes", 0xffff, AudioEngine::filterControllers, cc (1, 123, 0), true },
        { "notes pass every filter", 0xffff, 0xff, on (1, 60), true },
    };

    auto& t = track (1);
    t.monitor = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        routeThrough (t, c.channels, c.filters);
        rig.play ("a", c.message);
        rig.collect();
        EXPECT_EQ (gather (t), c.passes ? Bytes { raw (c.message) } : Bytes {});
    }
}

// A studio route hands its studio the MIDI of the inputs it hears, and ends
// what sounds when it stops hearing it.
TEST_F (EngineMidiBlock, ANewStudioRouteHearsEveryInputAlsoOnesThatAppearLater)
{
    // Neither route was given a list: both hear every input from the start.
    for (const int route : { AudioEngine::creatorRoute, AudioEngine::samplingRoute })
    {
        EXPECT_TRUE (midi.studioRoute (route).allInputs.load());
        EXPECT_EQ (midi.studioRoute (route).inputList.live(), juce::StringArray { "*" });
    }

    rig.play ("a", on (1, 60));
    rig.collect();
    EXPECT_EQ (studio (AudioEngine::samplingRoute, true), (Bytes { raw (on (1, 60)) }));

    // An input that appears later is heard too.
    rig.plug ({ "Port C", "c" });
    rig.play ("c", on (1, 70));
    rig.collect();
    EXPECT_EQ (studio (AudioEngine::samplingRoute, true), (Bytes { raw (on (1, 70)) }));
}

TEST_F (EngineMidiBlock, AStudioRouteEndsWhatItStopsHearing)
{
    constexpr int route = AudioEngine::samplingRoute;
    engine.setStudioMidiInputs (route, { "Port A" });

    // Input A plays; input B is not heard.
    rig.play ("a", { on (1, 60), on (2, 100), cc (2, 64, 127) });
    rig.play ("b", on (1, 61));
    rig.collect();
    EXPECT_EQ (studio (route, true), (Bytes { raw (on (1, 60)), raw (on (2, 100)), raw (cc (2, 64, 127)) }));
    EXPECT_EQ (midi.studioRoute (route).blockCount.load(), 1);

    // A block with nothing to add counts nothing.
    rig.collect();
    EXPECT_TRUE (studio (route, true).empty());
    EXPECT_EQ (midi.studioRoute (route).blockCount.load(), 1);

    // The route loses input A while notes sound: they end at the next block's start.
    engine.setStudioMidiInputs (route, { "Port B" });
    rig.collect();
    EXPECT_EQ (studio (route, true),
               (Bytes { { 0x80, 60, 0 }, { 0x81, 100, 0 }, { 0xb1, 64, 0 } }));

    // Nothing more sounds: nothing more is sent.
    rig.collect();
    EXPECT_TRUE (studio (route, true).empty());
}

TEST_F (EngineMidiBlock, AStudioRouteEndsItsNotesWhenItStopsOrIsReset)
{
    constexpr int route = AudioEngine::creatorRoute;
    engine.setStudioMidiInputs (route, { "*" });

    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool active;
    };

    const std::vector<Case> cases {
        { "the route goes inactive", [] {}, false },
        { "a reset is requested", [&] { midi.resetStudioRoute (route); }, true },
        { "every input was heard and no longer is", [&] { engine.setStudioMidiInputs (route, { "Port A", "Port B" }); },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        engine.setStudioMidiInputs (route, { "*" });
        rig.playWithoutInput (on (3, 40));  // only "*" hears an unlisted input
        rig.collect();
        EXPECT_EQ (studio (route, true), (Bytes { raw (on (3, 40)) }));

        c.change();
        rig.collect();
        EXPECT_EQ (studio (route, c.active), (Bytes { { 0x82, 40, 0 } }));
        EXPECT_FALSE (midi.studioRoute (route).notesSounding);
    }

    // The page's keyboard reaches an active route whatever its inputs.
    engine.setStudioMidiInputs (route, {});
    engine.noteOn (50, 1.0f);
    rig.collect();
    EXPECT_EQ (studio (route, true).size(), 1u);
}

// Nothing on the audio thread's side allocates, even with every buffer busy.
TEST_F (EngineMidiBlock, NoAllocationOnTheAudioThread)
{
    engine.setMidiDevices ({ device ("Keys", "Port A", 0b101, AudioEngine::filterControllers) });
    const int second = engine.addTrack (Track::instrumentKind, 0);
    auto& t = track (1);
    t.midiInputs = { "Keys", "Port B", "track:" + juce::String (second) };
    engine.updateTrackMidiRoutes (t);
    t.monitor = true;
    auto maker = std::make_unique<MidiMakingPlugin>();
    maker->midiOut.ensureSize (8192);
    track (second).instrument = std::move (maker);
    engine.setStudioMidiInputs (AudioEngine::creatorRoute, { "*" });
    engine.setStudioMidiInputs (AudioEngine::samplingRoute, { "Port A" });

    for (int round = 0; round < 3; ++round)
    {
        std::vector<juce::MidiMessage> messages;
        for (int i = 0; i < 100; ++i)
            messages.push_back (i % 3 == 0 ? cc (1 + i % 16, i % 128, 1) : on (1 + i % 16, i % 128));
        rig.play ("a", messages);
        rig.play ("b", messages);
        for (int i = 0; i < 50; ++i)
            engine.noteOn (i, 1.0f);
        // The last round drops the studio routes' inputs, so they flush what sounds.
        if (round == 2)
            engine.setStudioMidiInputs (AudioEngine::samplingRoute, {});

        testing_support::AllocationCounter counter;
        engine.collectMidiInputs (block);
        midi.collectStudioRoute (AudioEngine::creatorRoute, round < 2, block);
        midi.collectStudioRoute (AudioEngine::samplingRoute, true, block);
        for (auto& each : engine.tracks())
        {
            each->liveMidi.clear();
            engine.gatherTrackMidi (*each, true, block);
        }
        EXPECT_EQ (counter.count(), 0) << "round " << round;
        EXPECT_FALSE (t.liveMidi.isEmpty());
    }
}

TEST (MidiReleases, OnlyWhatEndsSoundIsKeptInOrder)
{
    struct Case
    {
        const char* what;
        std::vector<int> bytes;
        bool ends;
    };

    const std::vector<Case> cases {
        { "note off", { 0x80, 60, 10 }, true },
        { "note on at velocity 0", { 0x93, 60, 0 }, true },
        { "note on", { 0x90, 60, 1 }, false },
        { "sustain let go", { 0xb0, 64, 0 }, true },
        { "sustain held", { 0xb0, 64, 127 }, false },
        { "sostenuto at 63", { 0xb1, 66, 63 }, true },
        { "hold 2 at 64", { 0xb1, 69, 64 }, false },
        { "all sound off", { 0xb0, 120, 0 }, true },
        { "all notes off", { 0xbf, 123, 0 }, true },
        { "modulation", { 0xb0, 1, 0 }, false },
        { "pitch bend", { 0xe0, 0, 64 }, false },
        { "two bytes", { 0xd0, 10 }, false },
    };

    juce::MidiBuffer buffer, scratch, expected;
    scratch.ensureSize (1024);
    for (const auto& c : cases)
    {
        std::vector<juce::uint8> raw (c.bytes.begin(), c.bytes.end());
        EXPECT_EQ (MidiInputs::isReleaseMessage (raw.data(), (int) raw.size()), c.ends) << c.what;
        buffer.addEvent (raw.data(), (int) raw.size(), 5);
        if (c.ends)
            expected.addEvent (raw.data(), (int) raw.size(), 5);
    }

    // A release timed before the block's start is dropped.
    const juce::uint8 early[] = { 0x80, 61, 0 };
    buffer.addEvent (early, 3, -1);

    MidiInputs::keepReleasesOnly (buffer, scratch);
    EXPECT_EQ (bytesOf (buffer), bytesOf (expected));
}

TEST (MidiReleases, AControlChangeGoesInAtTheBlocksStart)
{
    juce::MidiBuffer midi;
    Track::addControlChange (midi, 16, 7, 100);
    EXPECT_EQ (bytesOf (midi), (Bytes { { 0xbf, 7, 100 } }));
    EXPECT_EQ ((*midi.begin()).samplePosition, 0);
}
