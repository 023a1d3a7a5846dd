#include "engine/AudioEngine.h"

// The Live Show's hooks into the engine: which tracks have a channel on its
// mixer. The render plays them through the show while it has the outputs.

void AudioEngine::setLiveChannel (int trackId, bool on)
{
    auto* track = findTrack (trackId);
    if (track == nullptr || track->isFxOrBus())
        return;

    const juce::SpinLock::ScopedLockType lock (trackSpinLock);

    if (on && ! track->liveChannel.load())
        track->liveShowChannel.resetMeters();

    track->liveChannel.store (on);
}
