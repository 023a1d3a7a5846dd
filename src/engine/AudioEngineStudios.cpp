#include "engine/AudioEngine.h"

// The Sampling Studio's tap on the engine. A live tap listens to a track (or
// the sampling rack) while the device plays; an offline tap takes the engine
// from the device, whose callback then plays silence, so the studio's own
// renderer can run the source faster than real time.

void AudioEngine::setSamplingTap (SamplingTap* tap, int trackId, bool offline)
{
    const bool takesEngine = tap != nullptr && offline;

    // No device block may be under way once the studio renders by itself.
    if (takesEngine)
    {
        samplingSilence.store (true);

        while (inCallback.load())
            juce::Thread::sleep (1);
    }

    const int newId = tap != nullptr ? trackId : 0;
    int leftTrack = 0, joinedTrack = 0;

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);

        if (samplingTap != nullptr && samplingTapTrack != newId)
            leftTrack = samplingTapTrack;

        if (newId != samplingTapTrack)
            joinedTrack = newId;

        samplingTap = tap;
        samplingTapTrack = newId;
        samplingTapOffline = takesEngine;
        samplingSessionAttached.store (tap != nullptr);
    }

    // An offline run has ended: the device plays again, every track from rest.
    if (! takesEngine && samplingSilence.exchange (false))
        for (auto& track : tracks)
            if (track != nullptr)
                track->midiResetPending.store (true);

    for (const int id : { leftTrack, joinedTrack })
        if (auto* track = id > 0 ? findTrack (id) : nullptr)
            track->midiResetPending.store (true);
}
