#include "engine/liveshow/LiveShowHooks.h"

#include <utility>

std::shared_ptr<LiveShow::DeckTrack> LiveShowHooks::deck (int index) const
{
    return index >= 0 && index < (int) decks.size() ? decks[(size_t) index] : nullptr;
}

void LiveShowHooks::setDeck (int index, std::shared_ptr<LiveShow::DeckTrack> track)
{
    if (index < 0 || index >= (int) decks.size())
        return;

    auto& player = showMixer.decks[(size_t) index];
    player.clearState();

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        player.setTrack (track.get());
    }

    // The old track goes when track does, outside the lock.
    std::swap (decks[(size_t) index], track);
}

std::shared_ptr<LiveShow::DeckTrack> LiveShowHooks::pad (int index) const
{
    return index >= 0 && index < (int) pads.size() ? pads[(size_t) index] : nullptr;
}

void LiveShowHooks::setPad (int index, std::shared_ptr<LiveShow::DeckTrack> sound)
{
    if (index < 0 || index >= (int) pads.size())
        return;

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        auto& slot = showMixer.pads[(size_t) index];
        slot.sound = sound.get();
        slot.command.store (0);
        slot.playing.store (false);
        slot.position = 0.0;
        slot.level = 0.0f;
        slot.stopping = false;
    }

    std::swap (pads[(size_t) index], sound);
}

void LiveShowHooks::stopSoundTap()
{
    if (tap == nullptr)
        return;

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        showMixer.streamTap = nullptr;
    }
    tap.reset();
}

void LiveShowHooks::emptyDecksAndPads()
{
    for (int i = 0; i < (int) decks.size(); ++i)
        setDeck (i, nullptr);
    for (int i = 0; i < (int) pads.size(); ++i)
        setPad (i, nullptr);
}

LiveShow::SoundTap& LiveShowHooks::soundTap (double deviceRate)
{
    if (tap == nullptr)
    {
        tap = std::make_unique<LiveShow::SoundTap> (deviceRate > 0.0 ? deviceRate : 48000.0);
        const juce::SpinLock::ScopedLockType lock (trackLock);
        showMixer.streamTap = tap.get();
    }

    return *tap;
}

void LiveShowHooks::startRecording (std::unique_ptr<Recording> next, const FindChannel& channelOf)
{
    if (next == nullptr || recording != nullptr)
        return;

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        showMixer.recorder = next->show.get();
        showMixer.recordedSamples.store (0);

        for (auto& stem : next->stems)
        {
            if (stem.deck >= 0 && stem.deck < LiveShow::Mixer::numDecks)
                showMixer.decks[(size_t) stem.deck].recorder = stem.writer.get();
            else if (auto* channel = channelOf (stem.trackId))
                channel->recorder = stem.writer.get();
        }
    }

    recording = std::move (next);
}

LiveShowHooks::RecordingResult LiveShowHooks::stopRecording (const FindChannel& channelOf)
{
    if (recording == nullptr)
        return {};

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        showMixer.recorder = nullptr;
        showMixer.recordedSamples.store (0);

        for (auto& deck : showMixer.decks)
            deck.recorder = nullptr;

        for (auto& stem : recording->stems)
            if (stem.trackId != 0)
                if (auto* channel = channelOf (stem.trackId))
                    channel->recorder = nullptr;
    }

    RecordingResult result;
    result.folder = recording->folder;

    const auto close = [&result] (std::unique_ptr<RecordingWriter> writer, const juce::String& name) {
        const bool lostSome = writer->failedWrites() > 0;
        auto file = writer->getFile();
        writer.reset();  // what is buffered is written and the file completed
        if (lostSome)
            result.problems.add ("Part of the recording on " + name + " couldn't be written");
        return file;
    };

    result.showFile = close (std::move (recording->show), "the Live Show");
    for (auto& stem : recording->stems)
        result.stems.add (close (std::move (stem.writer), stem.name));

    recording.reset();
    return result;
}
