#pragma once

#include "engine/core/Published.h"
#include "engine/playback/InsertChain.h"
#include "engine/playback/LatencyDelay.h"
#include "engine/render/RenderOrder.h"
#include "engine/tracks/Track.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The latency plan. Plugins delay what they process; so that everything the
// listener hears lines up, the mix is seen as four stages in the order the
// signal flows (instrument and audio tracks, buses, FX channels, Main's
// inserts). Each stage is as late as its latest channel; an earlier channel
// is held back by the difference, and a signal that skips stages is held back
// by the stages it skips.
//
// The message thread works the plan out and makes the delay lines (made
// outside the engine's spin lock, handed over under it, never taken away);
// the audio thread reads the numbers once per block and runs the lines, with
// the lock held, allocating nothing. It also mixes the tracks' sends into
// their targets, held back where the plan says so.
class LatencyPlan
{
public:
    static constexpr int outputSlots = 33;  // Main and 32 sub outputs

    using TrackList = std::vector<std::unique_ptr<Track>>;

    // The lock is the engine's trackLock: the one the audio thread holds for a block's track render.
    explicit LatencyPlan (juce::SpinLock& trackLock) : lock (trackLock) {}

    LatencyPlan (const LatencyPlan&) = delete;
    LatencyPlan& operator= (const LatencyPlan&) = delete;

    //==============================================================================
    // Message thread.

    // Works the plan out from the tracks' latencies (without their inserts on
    // the board, which also leaves out buses, FX channels and Main's inserts)
    // and Main's inserts' latency: the four stages, each track's compensation
    // and the delay lines those need, one group line per output for each
    // delayed group among outputCount outputs.
    void plan (const TrackList& tracks, int64_t mainInsertLatency, int outputCount, bool board);

    // How late a track comes out of the render, in samples: with single, its
    // own latency (without inserts when dry); else the stages up to its own.
    int latencyOf (const Track& track, bool single, bool dry) const;

    // Makes the slot's line when it has none: prepared outside the lock, put in under it.
    void ensureDelay (std::unique_ptr<LatencyDelay>& slot);

    // Publishes a track's running sends, built from its list: under the lock
    // each send that was running already keeps its gain, and its delay line
    // when it has none of its own and still keys the same channel.
    void publishSends (Track& track, std::vector<Send> next);

    // With no block running (the device starting, trackLock held): the send
    // scratch buffer, and the undelayed copies of the tracks that have an
    // output delay, sized for the device's block.
    void prepareBuffers (const TrackList& tracks, int deviceBlock);
    // The two groups' output pairs, samples long and cleared (trackLock held).
    void sizeGroupBuffers (int samples);

    //==============================================================================
    // The plan, in samples (any thread).
    int trackStageLatency() const noexcept { return trackStage.load(); }  // L0: instrument and audio tracks
    int busStageLatency() const noexcept { return busStage.load(); }      // L1: buses
    int fxStageLatency() const noexcept { return fxStage.load(); }        // L2: FX channels
    int mainStageLatency() const noexcept { return mainStage.load(); }    // L3: Main's inserts
    int planTrackToMain() const noexcept { return trackToMain.load(); }   // L1 + L2
    int planBusToMain() const noexcept { return busToMain.load(); }       // L2
    int planTrackToFx() const noexcept { return trackToFx.load(); }       // L1
    int planMainInsert() const noexcept { return mainInsert.load(); }     // L3: the sub outputs skip Main's inserts
    int trackReadAhead() const noexcept { return trackAhead.load(); }     // L0
    int busReadAhead() const noexcept { return busAhead.load(); }         // L0 + L1
    int fxReadAhead() const noexcept { return fxAhead.load(); }           // L0 + L1 + L2
    int totalLatency() const noexcept { return total.load(); }            // L0 + L1 + L2 + L3: how late Main is

    // Whether the plan has made the line of group 0 (instrument and audio
    // tracks) or 1 (buses) for an output slot (0 Main, k + 1 sub output k),
    // and the line that holds sub output k back behind Main's inserts.
    bool hasGroupDelay (int group, int slot) const noexcept;
    bool hasMainAlignDelay (int sub) const noexcept;

    //==============================================================================
    // Audio thread, inside the block render with trackLock held; none of these
    // allocates. Delay lines are stamped with the block's pass.

    // This block's alignment of the sends and groups, from the plan: nothing
    // waits when the group buffers don't fit the block or on the board.
    void setAlignmentDelays (bool groupsFit, bool boardOn) noexcept;
    int trackToMainDelay() const noexcept { return trackToMainNow; }  // instrument and audio tracks to Main
    int busToMainDelay() const noexcept { return busToMainNow; }      // FX channels and buses to Main
    int trackToFxDelay() const noexcept { return trackToFxNow; }      // instrument and audio tracks to FX channels

    // Whether the group buffers hold a block of numSamples, and group g's
    // pair for slot s (channels 2 (g x outputSlots + s) and the next).
    bool groupsFit (int numSamples) const noexcept;
    std::pair<float*, float*> groupPair (int group, int slot) noexcept;

    // A render that starts afresh: every latency delay line restarts from silence.
    void resetDelays (const TrackList& tracks) noexcept;
    // An FX channel's delayed input (sends from instrument and audio tracks)
    // through its alignment delay and into its input.
    void delayFxInput (Track& track, int numSamples, uint64_t pass) noexcept;
    // After a track rendered: its output through its compensation delay,
    // keeping the undelayed copy that sidechain sends into tracks read.
    void delayTrackOutput (Track& track, int numSamples, uint64_t pass) noexcept;
    // A group's pair for an output slot through its line (none: left as it is).
    void runGroupDelay (int group, int slot, float* left, float* right, int numSamples, int latency,
                        uint64_t pass) noexcept;
    // Sub output k behind Main's inserts' latency.
    void runMainAlignDelay (int sub, float* left, float* right, int numSamples, uint64_t pass) noexcept;

    // Block start: the FX channels' and buses' inputs and the sidechain
    // inputs that sends add into, cleared for the block's samples.
    static void clearSendInputs (const TrackList& tracks, InsertChain& main, int numSamples) noexcept;
    // After a track's mixOutput: its sends into their FX channels and
    // sidechains (Main's through main), the targets found through the
    // block's render order.
    void mixSends (Track& track, const TrackList& tracks, const RenderOrder& order, const InsertChain& main,
                   int numSamples, bool resetRamps, uint64_t pass) noexcept;

private:
    using Line = Published<std::unique_ptr<LatencyDelay>>;

    // Makes the line when it has none, as ensureDelay.
    void ensureLine (Line& line);

    juce::SpinLock& lock;

    // The plan: written by plan, read by the render once per block.
    std::atomic<int> trackStage { 0 }, busStage { 0 }, fxStage { 0 }, mainStage { 0 };
    std::atomic<int> trackToMain { 0 }, busToMain { 0 }, trackToFx { 0 }, mainInsert { 0 };
    std::atomic<int> trackAhead { 0 }, busAhead { 0 }, fxAhead { 0 };
    std::atomic<int> total { 0 };

    // Group 0 and group 1, slot 0 for Main and k + 1 for sub output k; one
    // line per sub output behind Main's inserts.
    std::array<std::array<Line, outputSlots>, 2> groupDelays;
    std::array<Line, outputSlots - 1> mainAlignDelays;
    // The two groups' output pairs before their delay.
    juce::AudioBuffer<float> groupBuffers;

    // The alignment of this block's sends (audio thread).
    int trackToMainNow = 0;
    int busToMainNow = 0;
    int trackToFxNow = 0;
    juce::AudioBuffer<float> sendScratch;  // a send on its way through its delay line
};
