#include "engine/AudioEngine.h"

// Latency compensation, the render order and the sends' mix: the latency plan
// and the render order do the work; here they are given the engine's tracks,
// Main's inserts, the board mode and the block stamp.

//==============================================================================
// Message thread.

void AudioEngine::planLatencies()
{
    // An offline render keeps the plan it started with.
    if (offlineRender.load())
        return;

    latencies.plan (tracks, main.latency(), (int) outputs.size(), boardMixing.load());
}

int AudioEngine::renderLatency (int channel, bool single, bool dry) const
{
    if (channel == 0)
        return latencies.totalLatency();

    const auto* track = findTrack (channel);
    return track != nullptr ? latencies.latencyOf (*track, single, dry || boardMixing.load()) : 0;
}

void AudioEngine::ensureDelay (std::unique_ptr<LatencyDelay>& slot)
{
    latencies.ensureDelay (slot);
}

void AudioEngine::prepareLatencyBuffers (int deviceBlock)
{
    latencies.prepareBuffers (tracks, deviceBlock);
}

//==============================================================================
// Audio thread, trackLock held.

bool AudioEngine::computeRenderOrder()
{
    return blockOrder.compute (tracks);
}

bool AudioEngine::dependsOnPending (int index) const
{
    return blockOrder.dependsOnPending (tracks, index);
}

int AudioEngine::renderIndexOf (int id) const
{
    return blockOrder.indexOf (tracks, id);
}

void AudioEngine::clearBlockInputs (int numSamples)
{
    LatencyPlan::clearSendInputs (tracks, main, numSamples);
}

void AudioEngine::setAlignmentDelays (bool groupsFit, bool boardOn)
{
    latencies.setAlignmentDelays (groupsFit, boardOn);
}

void AudioEngine::resetLatencyDelays()
{
    latencies.resetDelays (tracks);
}

void AudioEngine::delayFxInput (Track& track, int numSamples)
{
    latencies.delayFxInput (track, numSamples, renderPass);
}

void AudioEngine::delayTrackOutput (Track& track, int numSamples)
{
    latencies.delayTrackOutput (track, numSamples, renderPass);
}

void AudioEngine::mixSends (Track& track, int numSamples, bool resetRamps)
{
    latencies.mixSends (track, tracks, blockOrder, main, numSamples, resetRamps, renderPass);
}

void AudioEngine::runGroupDelay (int group, int slot, float* left, float* right, int numSamples, int latency)
{
    latencies.runGroupDelay (group, slot, left, right, numSamples, latency, renderPass);
}

void AudioEngine::runMainAlignDelay (int sub, float* left, float* right, int numSamples)
{
    latencies.runMainAlignDelay (sub, left, right, numSamples, renderPass);
}
