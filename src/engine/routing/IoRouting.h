#pragma once

#include "engine/core/Published.h"
#include "engine/routing/Routing.h"
#include "engine/tracks/Track.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The song's inputs and outputs and where sound goes between them: the
// studio's defaults for new songs, the audition and headphones outputs, each
// track's output, bus and what an audio track hears, the routing published for
// the audio thread, and the render's side of the sub outputs (their buffers,
// fader gains and meters).
//
// The message thread changes the lists; what the audio thread reads (the
// published routing, the tracks' output indices, buses and source lists) is
// changed under the engine's spin lock given at construction, built before it
// and freed after. The subs' volumes, mutes and meters are atomics.
//
// The track list is the engine's; the operations that need it take it.
class IoRouting
{
public:
    using Tracks = std::vector<std::unique_ptr<Track>>;

    explicit IoRouting (juce::SpinLock& trackLock);

    //==============================================================================
    // The lists.

    // The studio's built-in lists: "Input L+R", "Input L" and "Input R"; Main on channels 0 and 1.
    static std::vector<Input> defaultInputs();
    static std::vector<Output> defaultOutputs();
    // Lists made legal. tidyOutputs puts Main first, keeps at most 32 sub
    // outputs, gives a new or repeated id nextId (which moves on past it) and
    // records each new id in idMap (old id -> new id).
    static std::vector<Input> tidyInputs (std::vector<Input> list);
    static std::vector<Output> tidyOutputs (std::vector<Output> list, int& nextId,
                                            std::map<int, int>* idMap = nullptr);
    // A device output channel into 0..1023.
    static int clampChannel (int channel) noexcept;
    // A fader's volume into -72..10 dB; 0 dB for one that isn't a number.
    static float tidyVolume (float volumeDb) noexcept;

    // Message thread.
    const std::vector<Input>& inputs() const noexcept { return songInputs; }
    const std::vector<Output>& outputs() const noexcept { return songOutputs; }  // Main first, then at most 32 subs
    int auditionOutput() const noexcept { return audition; }  // previews, the metronome and cue beeps; 0 is Main
    int phonesOutput() const noexcept { return phones; }      // the Live Show's headphones; 0 is none
    int nextOutputId() const noexcept { return nextFreeId; }
    int recordBits() const noexcept { return bits; }
    const std::vector<Input>& studioInputs() const noexcept { return studioIns; }
    const std::vector<Output>& studioOutputs() const noexcept { return studioOuts; }
    int studioAuditionOutput() const noexcept { return studioAudition; }

    // The index among the first 32 sub outputs; -1 for Main and unknown ids.
    int subIndexOf (int outputId) const;
    bool hasOutput (int outputId) const;

    // The studio's defaults for new songs; changes neither the song nor what
    // the audio thread plays.
    void setStudioIO (std::vector<Input> inputList, std::vector<Output> outputList, int auditionId);
    // The song's lists and audition output become the studio's defaults, the
    // next output id follows them, the tracks hear the new inputs, those whose
    // output is gone play to Main, and the routing is published.
    void useStudioIO (const Tracks& tracks);
    void setInputs (std::vector<Input> list, const Tracks& tracks);
    // The id the next new sub output takes (a song read back), at least 1.
    void setNextOutputId (int id) noexcept { nextFreeId = id > 1 ? id : 1; }
    // Replaces the outputs; a new output's temporary id given as the audition
    // id is followed to its real id. Tracks, the audition output and the
    // headphones output whose output is gone go back to Main; then publishes.
    void setOutputs (std::vector<Output> list, std::optional<int> auditionId, const Tracks& tracks);
    // Sub outputs only; Main and unknown ids: nothing. Written into the list
    // and the sub's atomic, without a publish.
    void setOutputVolume (int outputId, float volumeDb);
    void setOutputMute (int outputId, bool muted);
    void setAuditionOutput (int outputId, const Tracks& tracks);
    void setPhonesOutput (int outputId, const Tracks& tracks);
    // 16 or 32 (float) as given, anything else 24.
    void setRecordBits (int bitDepth);

    //==============================================================================
    // The tracks' routing (message thread).

    // An output that names no output: nothing.
    void setOutput (Track& track, int outputId);
    // Nothing for an FX channel or bus, or a bus id that names no bus.
    void setBus (Track& track, int busId, const Tracks& tracks);
    // One track's output index; an output id that names no output becomes Main.
    void setTrackOutputIndex (Track& track);
    // An audio track's first input channel and input codes from its inputs;
    // other kinds are left alone.
    void updateInputRouting (Track& track) const;
    // A track coming (back) into the song: its output index, its input codes,
    // and its source tracks as the audio thread reads them.
    void resolveTrackRouting (Track& track);
    // The routing, the subs' volumes and mutes and every track's output index,
    // copied in under the lock.
    void publishOutputs (const Tracks& tracks);

    // An audio track's sources as routing ids: "input:" + a song input's
    // number (its first, then the others), then "track:" + each source track.
    static juce::StringArray trackInputIds (const Track& track);
    // Takes "input:" and "track:" ids (a source track only when it may be heard).
    void setTrackInput (Track& track, const juce::StringArray& ids, const Tracks& tracks);
    void setInputChannel (Track& track, int inputIndex);
    // Whether an audio track may hear the source track's output: an
    // instrument or audio track other than itself that doesn't hear it.
    static bool canTakeInputFrom (const Track* track, const Track* source, const Tracks& tracks);
    // The track's source tracks become what the audio thread reads
    // (sourceTrackIds), with the source sum's delay line made when it has any.
    void publishSourceTracks (Track& track);

    //==============================================================================
    // Audio thread, under the lock (the block render holds it); none of these allocates.

    // Fills an audio track's source sum from its source tracks rendered in
    // this pass (blockStamp), delayed by delaySamples.
    static void feedTrackInputs (Track& track, int numSamples, int delaySamples, uint64_t blockStamp,
                                 const Tracks& tracks) noexcept;
    static Track* busTrackOf (const Track& track, const Tracks& tracks) noexcept;
    // A bus: whether a soloed track plays into it; any other track: whether
    // it plays into a soloed bus.
    static bool soloedThroughBus (const Track& track, const Tracks& tracks) noexcept;
    // Whether the track is heard: not muted and, while some track is soloed
    // (anySolo), soloed itself, an FX channel, or soloed through a bus.
    static bool isAudible (const Track& track, bool anySolo, const Tracks& tracks) noexcept;
    // showActive: the Live Show plays its tracks, whose solo the song ignores.
    static bool anyTrackSoloed (const Tracks& tracks, bool showActive = false) noexcept;
    static TrackDestination destinationOf (const Track& track, const OutputRouting& routing, int numSamples,
                                           bool subsIsolated, const Tracks& tracks) noexcept;

    // The routing as last published.
    const OutputRouting& publishedRouting() const noexcept { return routing.live(); }
    // A sub output's fader gain: 0 when muted or at -72 dB and below.
    float subOutputGain (int index) const noexcept;
    // A sub output's volume (dB) and mute as published; Main and past the subs: 0 dB, unmuted.
    float subOutputVolume (int index) const noexcept;
    bool subOutputMuted (int index) const noexcept;

    // Sub k plays channels 2k and 2k + 1 (sized when the device starts).
    juce::AudioBuffer<float>& subBuffers() noexcept { return subs; }
    // Device output channel number -> index among the callback's active
    // output channels, -1 for an inactive one.
    const std::vector<int>& deviceChannelMap() const noexcept { return channelMap; }
    // The block's fader ramp of sub k: the gain it reached at the end of the
    // last block and its target now, which becomes the gain reached.
    std::pair<float, float> nextSubGain (int index) noexcept;
    // Raises sub k's meters to the block's peaks.
    void raiseSubPeaks (int index, float left, float right) noexcept;

    // The meters' reader: sub k's peaks (left, right) since it last took
    // them, taken back to 0.
    std::pair<float, float> takeSubPeaks (int index) noexcept;

    // The device starts, no block running, the lock held: the channel map is
    // swapped in (the caller frees the old one after the lock), the sub
    // buffers take bufferSamples and start silent, the fader ramps start at
    // their targets.
    void prepareRender (std::vector<int>& deviceMap, int bufferSamples);

private:
    juce::SpinLock& lock;

    std::vector<Input> songInputs = defaultInputs();
    std::vector<Output> songOutputs = defaultOutputs();
    int audition = 0;
    int phones = 0;
    int nextFreeId = 1;  // the next output id tidyOutputs gives
    int bits = 24;
    std::vector<Input> studioIns = defaultInputs();
    std::vector<Output> studioOuts = defaultOutputs();
    int studioAudition = 0;

    Published<OutputRouting> routing;
    std::array<std::atomic<float>, OutputRouting::maxSubs> subVolumes {};  // dB
    std::array<std::atomic<bool>, OutputRouting::maxSubs> subMutes {};

    // The render's side (audio thread): the gain each sub applied at the end
    // of the last block; the meters, raised by the render, taken back to 0 by
    // their reader.
    juce::AudioBuffer<float> subs;
    std::array<float, OutputRouting::maxSubs> subGains {};
    std::array<std::atomic<float>, OutputRouting::maxSubs> subPeakLeft {};
    std::array<std::atomic<float>, OutputRouting::maxSubs> subPeakRight {};
    std::vector<int> channelMap;

    JUCE_DECLARE_NON_COPYABLE (IoRouting)
};
