#include "engine/AudioEngine.h"

// Inputs, outputs and their routing: the engine's operations over its
// IoRouting, which gets the track list from here. Changing the outputs also
// works out the latency plan again (each output has its own alignment lines).

//==============================================================================
std::vector<Input> AudioEngine::defaultInputs() { return IoRouting::defaultInputs(); }
std::vector<Output> AudioEngine::defaultOutputs() { return IoRouting::defaultOutputs(); }
std::vector<Input> AudioEngine::tidyInputs (std::vector<Input> list) { return IoRouting::tidyInputs (std::move (list)); }
int AudioEngine::clampChannel (int channel) noexcept { return IoRouting::clampChannel (channel); }

std::vector<Output> AudioEngine::tidyOutputs (std::vector<Output> list, int& nextId, std::map<int, int>* idMap)
{
    return IoRouting::tidyOutputs (std::move (list), nextId, idMap);
}

//==============================================================================
void AudioEngine::setStudioIO (std::vector<Input> studioIns, std::vector<Output> studioOuts, int auditionId)
{
    io.setStudioIO (std::move (studioIns), std::move (studioOuts), auditionId);
}

void AudioEngine::useStudioIO() { io.useStudioIO (tracks); }
void AudioEngine::setInputs (std::vector<Input> list) { io.setInputs (std::move (list), tracks); }

void AudioEngine::setOutputs (std::vector<Output> list, std::optional<int> auditionId)
{
    io.setOutputs (std::move (list), auditionId, tracks);

    // Each output has its own alignment delay lines.
    planLatencies();
}

void AudioEngine::setOutputVolume (int outputId, float volumeDb) { io.setOutputVolume (outputId, volumeDb); }
void AudioEngine::setOutputMute (int outputId, bool muted) { io.setOutputMute (outputId, muted); }
void AudioEngine::setAuditionOutput (int outputId) { io.setAuditionOutput (outputId, tracks); }
void AudioEngine::setPhonesOutput (int outputId) { io.setPhonesOutput (outputId, tracks); }
void AudioEngine::setRecordBits (int bits) { io.setRecordBits (bits); }

void AudioEngine::setMainVolume (float volumeDb)
{
    mainVolume.store (IoRouting::tidyVolume (volumeDb));
}

//==============================================================================
void AudioEngine::setOutput (int trackId, int outputId)
{
    if (auto* track = findTrack (trackId))
        io.setOutput (*track, outputId);
}

void AudioEngine::setBus (int trackId, int busId)
{
    if (auto* track = findTrack (trackId))
        io.setBus (*track, busId, tracks);
}

int AudioEngine::busOf (int trackId) const
{
    const auto* track = findTrack (trackId);
    const auto* bus = track != nullptr ? IoRouting::busTrackOf (*track, tracks) : nullptr;
    return bus != nullptr ? bus->id : 0;
}

juce::StringArray AudioEngine::trackInputIds (int trackId) const
{
    const auto* track = findTrack (trackId);
    return track != nullptr ? IoRouting::trackInputIds (*track) : juce::StringArray();
}

void AudioEngine::setTrackInput (int trackId, const juce::StringArray& ids)
{
    if (auto* track = findTrack (trackId))
        io.setTrackInput (*track, ids, tracks);
}

void AudioEngine::setInputChannel (int trackId, int inputIndex)
{
    if (auto* track = findTrack (trackId))
        io.setInputChannel (*track, inputIndex);
}

void AudioEngine::setMono (int trackId, bool isMono)
{
    auto* track = findTrack (trackId);
    if (track == nullptr || ! track->isAudioTrack())
        return;

    // An armed track records while the transport does: its take keeps the
    // channel count it started with.
    if (track->recordArm.load() && isRecording())
        return;

    track->mono.store (isMono);
}

bool AudioEngine::canTakeInputFrom (int trackId, int sourceId) const
{
    return IoRouting::canTakeInputFrom (findTrack (trackId), findTrack (sourceId), tracks);
}

void AudioEngine::updateInputRouting (Track& track) { io.updateInputRouting (track); }
void AudioEngine::publishOutputs() { io.publishOutputs (tracks); }
void AudioEngine::setTrackOutputIndex (Track& track) { io.setTrackOutputIndex (track); }
void AudioEngine::resolveTrackRouting (Track& track) { io.resolveTrackRouting (track); }
void AudioEngine::publishSourceTracks (Track& track) { io.publishSourceTracks (track); }
int AudioEngine::subIndexOf (int outputId) const { return io.subIndexOf (outputId); }
bool AudioEngine::hasOutput (int outputId) const { return io.hasOutput (outputId); }

//==============================================================================
// Audio thread, under trackLock.
void AudioEngine::feedTrackInputs (Track& track, int numSamples, int delaySamples)
{
    IoRouting::feedTrackInputs (track, numSamples, delaySamples, renderPass, tracks);
}

Track* AudioEngine::busTrackOf (const Track& track) const { return IoRouting::busTrackOf (track, tracks); }
bool AudioEngine::soloedThroughBus (const Track& track) const { return IoRouting::soloedThroughBus (track, tracks); }
bool AudioEngine::anyTrackSoloed() const { return IoRouting::anyTrackSoloed (tracks); }
float AudioEngine::subOutputGain (int index) const noexcept { return io.subOutputGain (index); }

bool AudioEngine::isAudible (const Track& track, bool anySolo) const
{
    return IoRouting::isAudible (track, anySolo, tracks);
}

TrackDestination AudioEngine::destinationOf (const Track& track, const OutputRouting& routing, int numSamples,
                                             bool subsIsolated) const
{
    return IoRouting::destinationOf (track, routing, numSamples, subsIsolated, tracks);
}
