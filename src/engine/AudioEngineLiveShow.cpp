#include "engine/AudioEngine.h"

#include <utility>

// The Live Show's hooks into the engine: which tracks have a channel on its
// mixer, the tracks on its decks and pads, and the stream's tap. The render
// plays them through the show while it has the outputs.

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

void AudioEngine::setLiveDeck (int index, std::shared_ptr<LiveShow::DeckTrack> track)
{
    showHooks.setDeck (index, std::move (track));
}

void AudioEngine::setLivePad (int index, std::shared_ptr<LiveShow::DeckTrack> sound)
{
    showHooks.setPad (index, std::move (sound));
}

LiveShow::SoundTap& AudioEngine::liveSoundTap() { return showHooks.soundTap (sampleRate); }

double AudioEngine::liveShowRecordedSeconds() const
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    return (double) liveMixer.recordedSamples.load() / rate;
}
