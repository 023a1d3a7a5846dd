#pragma once

// An engine with an empty song, started on a fake device with six output
// channels and driven block by block through the device callback, as the
// device thread would; plugins with a plain, known sound; and helpers that
// build songs on it. Every expected output is worked out by hand from the
// instruments' constant levels.

#include "engine/AudioEngine.h"
#include "support/engine/AudioEngineTestDevice.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace engine_render_test
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int deviceOutputs = 6;
constexpr double ppqPerSample = 2.0 / rate;  // 120 bpm

inline float gainOf (double db) { return (float) std::pow (10.0, db / 20.0); }

using testing_support::DelayPlugin;
using testing_support::KeyedPlugin;

class RenderRig
{
public:
    RenderRig()
    {
        engine_testing::startOnFakeDevice (engine, device);
        engine.clearSong (false);
    }

    Track& track (int id) { return *engine.findTrack (id); }

    int addTrack (TrackKind kind) { return engine.addTrack (kind, 0); }

    // An instrument track whose instrument plays a constant level.
    int instrumentTrack (float level)
    {
        const int id = addTrack (Track::instrumentKind);
        track (id).instrument = std::make_unique<testing_support::InstrumentPlugin> (level);
        return id;
    }

    // Appends an insert to a channel (0 = Main); answers the plugin.
    template <typename PluginType>
    PluginType& addInsert (int channel, std::unique_ptr<PluginType> plugin)
    {
        auto& kept = *plugin;
        engine.insertChainOf (channel)->insert (testing_support::makeSlot (engine.takePluginId(), std::move (plugin)), -1);
        return kept;
    }

    int lastInsertId (int channel) const { return engine.insertChainOf (channel)->slots.back()->id; }

    // A send at its level from the first block on (no fade-in ramp).
    void addSend (int from, bool sidechain, int target, int slot, float db)
    {
        ASSERT_GT (engine.addSend (from, { 0, sidechain, target, (uint32_t) slot, db }), 0);
        for (auto& send : track (from).liveSends.live())
            send.gain = send.targetGain();
    }

    // Main on device channels 0 and 1, then the sub outputs given; answers their ids.
    std::vector<int> setSubOutputs (std::vector<Output> subs)
    {
        subs.insert (subs.begin(), Output { 0, "Main", 0, 1 });
        engine.setOutputs (std::move (subs));

        std::vector<int> ids;
        const auto& outputs = engine.ioRouting().outputs();
        for (size_t i = 1; i < outputs.size(); ++i)
            ids.push_back (outputs[i].id);
        return ids;
    }

    // Blocks through the device callback; the outputs hold the last one.
    void render (int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i)
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs.pointers.data(), deviceOutputs, block, {});
    }

    // Blocks through the device callback, one device channel of them all in a row.
    std::vector<float> renderChannel (int blocks, int channel)
    {
        std::vector<float> samples;
        for (int i = 0; i < blocks; ++i)
        {
            render();
            const auto* data = outputs.buffer.getReadPointer (channel);
            samples.insert (samples.end(), data, data + block);
        }
        return samples;
    }

    float sample (int channel, int index) const { return outputs.buffer.getSample (channel, index); }

    // Every sample of the last block on that channel within 1e-5 of value.
    void expectSteady (int channel, float value, const char* what) const
    {
        for (int i = 0; i < block; ++i)
            ASSERT_NEAR (sample (channel, i), value, 1.0e-5f) << what << ", channel " << channel << " at " << i;
    }

    AudioEngine engine;
    engine_testing::FakeDevice device { rate, block, deviceOutputs };
    engine_testing::Outputs outputs { deviceOutputs, block };
};

// The song the allocation check plays: every path of the mix at once. An
// instrument track with a latency-reporting insert and volume automation
// into a bus; another that sends into an FX channel and keys a plugin on
// the first; an audio track on a sub output that also plays Main; Main's
// insert; the metronome on the audition output; the transport looping.
inline void buildBusySong (RenderRig& rig)
{
    auto& engine = rig.engine;
    const auto subs = rig.setSubOutputs ({ Output { -1, "Monitors", 2, 3, true, -3.0f },
                                           Output { -1, "Phones", 4, 5 } });

    const int bus = rig.addTrack (Track::busKind);
    const int fx = rig.addTrack (Track::fxKind);
    const int lead = rig.instrumentTrack (0.25f);
    const int keyer = rig.instrumentTrack (0.125f);
    const int audio = rig.addTrack (Track::audioKind);

    rig.addInsert (lead, std::make_unique<DelayPlugin> (96));
    rig.addInsert (lead, std::make_unique<KeyedPlugin>());
    rig.addInsert (bus, std::make_unique<DelayPlugin> (32));
    rig.addInsert (fx, std::make_unique<DelayPlugin> (16));
    rig.addInsert (0, std::make_unique<DelayPlugin> (8));
    engine.setBus (lead, bus);
    engine.setOutput (audio, subs[0]);
    rig.addSend (keyer, false, fx, 0, -6.0f);
    rig.addSend (keyer, true, lead, rig.lastInsertId (lead), -12.0f);

    AutomationLane volume;
    volume.points = { { 0.0, 0.0 }, { 2.0, -12.0 }, { 4.0, 0.0 } };
    engine.setAutomation (lead, { volume });
    engine.setMainVolumeAutomation ({ { 0.0, -3.0 }, { 4.0, 0.0 } });

    engine.setAuditionOutput (subs[1]);
    engine.planLatencies();

    engine.transport().setMetronome (true, 0.5f);
    engine.transport().setLoop (true, 0.0, 4.0);
    engine.transport().setPlaying (true);
}
} // namespace engine_render_test
