#pragma once

#include "engine/playback/LatencyDelay.h"
#include "dsp/levels/FaderLaw.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

// One of a track's sends: its sound, after the fader and pan, into an FX
// channel's input or into the sidechain input of a plugin on another
// channel. A track keeps two lists of them: the message thread's, which the
// song file and undo records see, and the audio thread's copy, which carries
// the two fields that belong to the running send (gain and sidechainDelay).
struct Send
{
    static constexpr float silentDb = Levels::silentDb;  // at or below: the send is silent
    static constexpr float maxDb = Levels::maxDb;

    int id = 0;                // unique among the track's sends
    bool sidechain = false;    // false: into an FX channel; true: into a plugin's sidechain
    int target = 0;            // the target track's id; for a sidechain send the plugin's channel (0 = Main)
    uint32_t slot = 0;         // sidechain send: 0 the target's instrument, else an insert id
    float level = 0.0f;        // dB, -72..10
    bool on = true;

    // Audio side: the linear gain applied at the end of the last block (where
    // the next block's ramp starts) and the line that lines a sidechain send
    // up with the latency of a target on Main or on an FX channel.
    float gain = 0.0f;
    std::shared_ptr<LatencyDelay> sidechainDelay;

    // The gain the send is heading for: 10^(level / 20) when on and above
    // -72 dB, else 0 (a level that isn't a number is silent too).
    float targetGain() const noexcept;

    // Equal settings: id, sidechain, target, slot, level and on; the audio
    // side's gain and delay line take no part.
    bool operator== (const Send& other) const noexcept;
    bool operator!= (const Send& other) const noexcept { return ! (*this == other); }
};

// A plugin that can take a sidechain send, for the page's list.
struct SidechainTarget
{
    int channel = 0;  // the track id, 0 for Main
    int slot = 0;     // 0 the instrument, else the insert id
    juce::String name;         // the plugin's name
    juce::String channelName;  // the track's name, or "Main"
};
