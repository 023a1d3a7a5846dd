#include "engine/AudioEngine.h"

#include "platform/FileNames.h"
#include "services/settings/UserData.h"

#include <utility>

// The Live Show's hooks into the engine: which tracks have a channel on its
// mixer, the tracks on its decks and pads, the stream's tap and the night's
// recording. The render plays them through the show while it has the outputs.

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

juce::String AudioEngine::startLiveShowRecording (bool withStems)
{
    if (showHooks.isRecording())
        return {};

    const auto recordings = UserData::recordingsFolder();
    const auto folderSentence = "Velmor can't make a folder for the recording in " + recordings.getFullPathName() + ".";
    if (! recordings.createDirectory())
        return folderSentence;

    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M");
    const auto folder = Platform::freeFileIn (recordings, Platform::legalFileName ("Live Show " + stamp, "Live Show"), {});
    if (folder == juce::File() || ! Platform::staysInside (folder, recordings) || ! folder.createDirectory())
        return folderSentence;

    auto recording = std::make_unique<LiveShowHooks::Recording>();
    recording->folder = folder;
    recording->show = openTakeWriter (folder.getChildFile ("Show.wav"), 2);

    if (recording->show == nullptr)
    {
        folder.deleteRecursively();
        return "Velmor can't write the recording in " + folder.getFullPathName() + ".";
    }

    if (withStems)
    {
        // A stem that can't be written is left out: the night records on without it.
        const auto addStem = [&] (const juce::String& name, const juce::String& fileName, int deck, int trackId) {
            const auto file = Platform::freeFileIn (folder, fileName, ".wav");
            if (file == juce::File() || ! Platform::staysInside (file, folder))
                return;
            if (auto writer = openTakeWriter (file, 2))
                recording->stems.push_back ({ std::move (writer), name, deck, trackId });
        };

        const int decks = liveMixer.values.get (LiveShow::findMixerParam ("decks")) >= 0.5f ? 4 : 2;
        for (int deck = 0; deck < decks; ++deck)
        {
            const auto name = "Deck " + juce::String (deck + 1);
            addStem (name, name, deck, 0);
        }

        // Channels of the same name each get a file of their own.
        for (const auto& track : trackList)
            if (track != nullptr && track->playsOnShow())
                addStem (track->name, Platform::legalFileName (track->name, "Track"), -1, track->id);
    }

    showHooks.startRecording (std::move (recording), [this] (int id) { return liveChannelOf (id); });
    return {};
}

LiveShowHooks::RecordingResult AudioEngine::stopLiveShowRecording()
{
    return showHooks.stopRecording ([this] (int id) { return liveChannelOf (id); });
}

LiveShow::Channel* AudioEngine::liveChannelOf (int trackId) const
{
    auto* track = findTrack (trackId);
    return track != nullptr ? &track->liveShowChannel : nullptr;
}
