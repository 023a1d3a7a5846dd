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
