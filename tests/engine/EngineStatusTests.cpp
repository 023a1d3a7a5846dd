#include "support/engine/EngineDeviceTestSupport.h"
#include "support/engine/EngineMidiTestSupport.h"
#include "support/engine/EngineRenderTestSupport.h"

#include <gtest/gtest.h>

// The status snapshot the page shows many times a second: the device, the
// meters (each taken as it is read), the hardware keys and the transport.

namespace
{
using namespace engine_render_test;
} // namespace

TEST (EngineStatus, WithoutADeviceEverythingIsEmpty)
{
    AudioEngine engine;
    testing_support::useOnlyFakeDevices (engine, {});

    const auto status = engine.getStatus();
    EXPECT_FALSE (status.deviceOpen);
    EXPECT_FALSE (status.running);
    EXPECT_TRUE (status.typeName.isEmpty());
    EXPECT_TRUE (status.deviceName.isEmpty());
    EXPECT_EQ (status.sampleRate, 0.0);
    EXPECT_EQ (status.bufferSize, 0);
    EXPECT_EQ (status.bufferMs, 0.0);
    EXPECT_EQ (status.outputLatencyMs, 0.0);
    EXPECT_EQ (status.xruns, 0);
    EXPECT_GE (status.cpu, 0.0);
    EXPECT_LE (status.cpu, 1.0);
    EXPECT_FALSE (status.released);
    EXPECT_FALSE (status.transport.playing);
    ASSERT_EQ (status.trackMeters.size(), 1u);  // the new song's first track
    EXPECT_TRUE (status.outputMeters.empty());
}

TEST (EngineStatus, TheRunningDeviceIsDescribed)
{
    AudioEngine engine;
    testing_support::useOnlyFakeDevices (engine, { { "Studio", {}, { "L", "R" } } });
    ASSERT_EQ (testing_support::chooseFakeDevice (engine, "Studio", 48000.0, 512, {},
                                                  testing_support::channelBits ({ 0, 1 })),
               "");

    const auto status = engine.getStatus();
    EXPECT_TRUE (status.deviceOpen);
    EXPECT_TRUE (status.running);
    EXPECT_EQ (status.typeName, testing_support::fakeTypeName);
    EXPECT_EQ (status.deviceName, "Studio");
    EXPECT_EQ (status.sampleRate, 48000.0);
    EXPECT_EQ (status.bufferSize, 512);
    EXPECT_NEAR (status.bufferMs, 512.0 * 1000.0 / 48000.0, 1.0e-9);
    EXPECT_EQ (status.outputLatencyMs, 0.0);
    engine.deviceManager().closeAudioDevice();
}

TEST (EngineStatus, EachSnapshotTakesThePeaksSinceTheOneBefore)
{
    RenderRig rig;
    auto& engine = rig.engine;
    const auto subs = rig.setSubOutputs ({ Output { -1, "Monitors", 2, 3 } });
    const int lead = rig.instrumentTrack (0.5f);
    const int quiet = rig.addTrack (Track::audioKind);
    rig.track (quiet).inputPeakLeft.store (0.125f);
    rig.track (quiet).inputPeakRight.store (0.25f);
    rig.track (quiet).volume.store (-6.0f);
    rig.track (quiet).pan.store (0.5f);
    engine.ioRouting().raiseSubPeaks (0, 0.75f, 0.5f);

    rig.render (2);
    auto status = engine.getStatus();
    EXPECT_GT (status.peakLeft, 0.0f);
    EXPECT_GT (status.peakRight, 0.0f);
    ASSERT_EQ (status.trackMeters.size(), 2u);
    EXPECT_EQ (status.trackMeters[0].id, lead);
    EXPECT_GT (status.trackMeters[0].left, 0.0f);
    EXPECT_EQ (status.trackMeters[1].id, quiet);
    EXPECT_EQ (status.trackMeters[1].inputLeft, 0.125f);
    EXPECT_EQ (status.trackMeters[1].inputRight, 0.25f);
    EXPECT_EQ (status.trackMeters[1].volume, -6.0f);
    EXPECT_EQ (status.trackMeters[1].pan, 0.5f);
    ASSERT_EQ (status.outputMeters.size(), 1u);
    EXPECT_EQ (status.outputMeters[0].id, subs[0]);
    EXPECT_EQ (status.outputMeters[0].left, 0.75f);

    // Nothing played since: every peak reads 0.
    status = engine.getStatus();
    EXPECT_EQ (status.peakLeft, 0.0f);
    EXPECT_EQ (status.peakRight, 0.0f);
    for (const auto& meter : status.trackMeters)
    {
        EXPECT_EQ (meter.left, 0.0f);
        EXPECT_EQ (meter.right, 0.0f);
        EXPECT_EQ (meter.inputLeft, 0.0f);
        EXPECT_EQ (meter.inputRight, 0.0f);
    }
    EXPECT_EQ (status.outputMeters[0].left, 0.0f);
    EXPECT_EQ (status.outputMeters[0].right, 0.0f);
}

TEST (EngineStatus, AutomatedMeansVolumeOrPanLanesThatPlay)
{
    struct Case
    {
        const char* what;
        AutomationLane::Kind kind;
        int mode;
        bool automated;
    };

    const Case cases[] = {
        { "a volume lane", AutomationLane::volume, 1, true },
        { "a pan lane", AutomationLane::pan, 3, true },
        { "a volume lane with automation off", AutomationLane::volume, 0, false },
        { "a plugin parameter lane", AutomationLane::Kind::parameter, 1, false },
    };

    for (const auto& c : cases)
    {
        AudioEngine engine;
        engine.deviceManager().closeAudioDevice();
        const int id = engine.tracks().front()->id;
        AutomationLane lane;
        lane.kind = c.kind;
        lane.points = { { 0.0, 0.5 }, { 4.0, 0.25 } };
        engine.findTrack (id)->automation = { lane };
        engine.setAutomationMode (id, c.mode);
        EXPECT_EQ (engine.getStatus().trackMeters.front().automated, c.automated) << c.what;
    }
}

TEST (EngineStatus, HeldHardwareKeysAndTheirCount)
{
    engine_midi_testing::MidiRig rig ({ { "Keys", "id-keys" } });
    rig.play ("id-keys", { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                           juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100),
                           juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100),
                           juce::MidiMessage::noteOff (1, 67) });
    rig.collect();

    const auto status = rig.engine.getStatus();
    EXPECT_EQ (status.notes[0], 1ull << 60);
    EXPECT_EQ (status.notes[1], 1ull << 0);  // note 64
    EXPECT_EQ (status.hardwareNoteOns, 3);
    EXPECT_EQ (status.midiInputs, juce::StringArray { "Keys" });

    // The count isn't reset by reading it.
    EXPECT_EQ (rig.engine.getStatus().hardwareNoteOns, 3);
}
