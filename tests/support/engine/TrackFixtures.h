#pragma once

#include "engine/tracks/Track.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"

#include <memory>
#include <utility>

// Small helpers shared by the track tests: a prepared track, inserts, and one
// block rendered with a stopped transport.
namespace track_test
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

inline std::unique_ptr<Track> makeTrack (TrackKind kind, double sampleRate = rate, int block = blockSize)
{
    auto track = std::make_unique<Track> (7, kind, 0xff336699u);
    track->prepare (sampleRate, block);
    return track;
}

// Appends an insert holding the plugin and answers the plugin.
template <typename PluginType>
PluginType* addInsert (Track& track, std::unique_ptr<PluginType> plugin, int id = 1)
{
    auto* raw = plugin.get();
    track.inserts.insert (testing_support::makeSlot (id, std::move (plugin)), -1);
    return raw;
}

template <typename PluginType>
PluginType* setInstrument (Track& track, std::unique_ptr<PluginType> plugin)
{
    auto* raw = plugin.get();
    track.instrument = std::move (plugin);
    return raw;
}

inline void fill (juce::AudioBuffer<float>& buffer, float left, float right)
{
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, buffer.getNumSamples());
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, buffer.getNumSamples());
}

// Renders one block of a track with the transport stopped (no segments).
struct Renderer
{
    Transport transport;
    juce::MidiBuffer noMidi;

    void render (Track& track, int numSamples, const juce::MidiBuffer* live = nullptr,
                 const float* const* inputs = nullptr, int numInputs = 0, bool stopBeforeInserts = false,
                 bool forceLive = false)
    {
        track.render (live != nullptr ? *live : noMidi, inputs, numInputs, false, transport, nullptr, numSamples,
                      stopBeforeInserts, forceLive);
    }
};

inline float peak (const float* samples, int numSamples)
{
    float result = 0.0f;
    for (int n = 0; n < numSamples; ++n)
        result = std::max (result, std::abs (samples[n]));
    return result;
}
} // namespace track_test
