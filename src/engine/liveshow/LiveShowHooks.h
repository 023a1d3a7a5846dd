#pragma once

#include "live/core/LiveShowMixer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

// What the Live Show hands the engine's audio thread: the tracks loaded on
// its decks and pads, and the stream's sound tap. The hooks keep the shared
// ownership; the show's mixer gets plain pointers, swapped under the
// engine's spin lock, and whatever they replace is released after it.
class LiveShowHooks
{
public:
    LiveShowHooks (LiveShow::Mixer& mixer, juce::SpinLock& lock) : showMixer (mixer), trackLock (lock) {}

    LiveShowHooks (const LiveShowHooks&) = delete;
    LiveShowHooks& operator= (const LiveShowHooks&) = delete;

    // Message thread. Decks 0..3 and pads 0..7; any other index answers null
    // and, when setting, only lets go of the track given.
    std::shared_ptr<LiveShow::DeckTrack> deck (int index) const;
    void setDeck (int index, std::shared_ptr<LiveShow::DeckTrack> track);
    std::shared_ptr<LiveShow::DeckTrack> pad (int index) const;
    void setPad (int index, std::shared_ptr<LiveShow::DeckTrack> sound);

    // Message thread: the stream's tap, made at the device's rate (48000
    // without one) and handed to the show's mixer on the first call.
    LiveShow::SoundTap& soundTap (double deviceRate);
    // The show's mixer lets go of the tap, which then goes; the next
    // soundTap makes a new one.
    void stopSoundTap();
    // A new song: no deck or pad holds a track.
    void emptyDecksAndPads();

private:
    LiveShow::Mixer& showMixer;
    juce::SpinLock& trackLock;
    std::array<std::shared_ptr<LiveShow::DeckTrack>, LiveShow::Mixer::numDecks> decks;
    std::array<std::shared_ptr<LiveShow::DeckTrack>, LiveShow::Mixer::numPads> pads;
    std::unique_ptr<LiveShow::SoundTap> tap;
};
