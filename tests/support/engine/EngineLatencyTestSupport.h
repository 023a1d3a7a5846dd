#pragma once

#include "engine/AudioEngine.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// An engine without a device and without tracks, with helpers to add
// prepared tracks and plugins of known latency, for the latency plan, the
// render order and the sends.
namespace engine_latency_test
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The track kinds, short, for the tables of tracks.
constexpr TrackKind instrumentKind = Track::instrumentKind;
constexpr TrackKind audioKind = Track::audioKind;
constexpr TrackKind fxKind = Track::fxKind;
constexpr TrackKind busKind = Track::busKind;

using testing_support::SidechainPlugin;

class EngineLatencyTest : public ::testing::Test
{
protected:
    void SetUp() override { freshEngine(); }

    // Tables of cases start each case from a new, empty engine.
    void freshEngine()
    {
        engine.reset();
        engine = std::make_unique<AudioEngine>();

        while (! engine->tracks().empty())
        {
            int index = 0;
            engine->takeTrack (engine->tracks().back()->id, index);
        }

        engine->prepareLatencyBuffers (blockSize);
    }

    // A prepared track of the kind; answers its id.
    int addTrack (TrackKind kind)
    {
        const int id = engine->addTrack (kind, 0);
        track (id).prepare (rate, blockSize);
        return id;
    }

    Track& track (int id) { return *engine->findTrack (id); }

    // An insert with that latency on a channel (0 = Main); answers its plugin.
    template <typename PluginType = testing_support::GainPlugin>
    PluginType* addInsert (int channel, int latency, int insertId = 0)
    {
        auto plugin = std::make_unique<PluginType>();
        plugin->latency = latency;
        auto* raw = plugin.get();

        auto slot = testing_support::makeSlot (insertId > 0 ? insertId : engine->takePluginId(), std::move (plugin));

        auto& chain = channel == 0 ? *engine->insertChainOf (0) : track (channel).inserts;
        chain.insert (std::move (slot), -1);
        return raw;
    }

    // The insert id of the plugin last added on a channel.
    int lastInsertId (int channel)
    {
        auto& chain = channel == 0 ? *engine->insertChainOf (0) : track (channel).inserts;
        return chain.slots.back()->id;
    }

    testing_support::GainPlugin* setInstrument (int id, int latency)
    {
        auto plugin = std::make_unique<testing_support::GainPlugin>();
        plugin->latency = latency;
        auto* raw = plugin.get();
        track (id).instrument = std::move (plugin);
        return raw;
    }

    // Puts a steady known signal into a track's output for n samples, as if
    // it had rendered it: left (i + 1) * step, right -(i + 1) * step.
    static void fillOutput (Track& t, int n, float step = 0.001f)
    {
        for (int i = 0; i < n; ++i)
        {
            t.buffer.setSample (0, i, (float) (i + 1) * step);
            t.buffer.setSample (1, i, -(float) (i + 1) * step);
        }

        t.numSamples = n;
    }

    static float signalAt (int i, float step = 0.001f) { return (float) (i + 1) * step; }

    std::unique_ptr<AudioEngine> engine;
};
} // namespace engine_latency_test
