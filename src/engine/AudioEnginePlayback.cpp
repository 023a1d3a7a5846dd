#include "engine/AudioEngine.h"

//==============================================================================
void AudioEngine::rebuildPlayback (Track& track, bool releaseNotes)
{
    // Audio tracks play their clips through playlists, which come later; the
    // MIDI sequence serves every other kind.
    if (track.isAudioTrack())
        return;

    int recordingClip = 0;
    if (recordedTake.active)
        if (const auto found = recordedTake.clipByTrack.find (track.id); found != recordedTake.clipByTrack.end())
            recordingClip = found->second;

    auto sequence = MidiSequence::build (track.clips, recordingClip, track.midiSequence.get());

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);

        if (track.midiSequence != nullptr)
            sequence->takeStateFrom (*track.midiSequence);

        std::swap (track.midiSequence, sequence);
    }
    // The replaced sequence is freed here, after the lock.
    sequence.reset();

    if (releaseNotes)
        track.midiPlayer.releaseRequest.store (1);
    else
        track.midiPlayer.relocateRequest.store (1);
}
