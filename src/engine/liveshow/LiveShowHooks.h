#pragma once

#include "engine/recording/RecordingWriter.h"
#include "live/core/LiveShowMixer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// What the Live Show hands the engine's audio thread: the tracks loaded on
// its decks and pads, the stream's sound tap and the night's recording. The
// hooks keep the ownership; the show's mixer gets plain pointers, swapped
// under the engine's spin lock, and whatever they replace is released after it.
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

    // The night's recording: the show's output into "Show.wav" in a folder
    // of its own and, with stems, each deck and each live channel into a
    // file of its own beside it.
    struct Stem
    {
        std::unique_ptr<RecordingWriter> writer;
        juce::String name;  // what a stop's sentence calls it
        int deck = -1;      // 0..3, or -1
        int trackId = 0;    // a live channel's track, or 0
    };

    struct Recording
    {
        juce::File folder;
        std::unique_ptr<RecordingWriter> show;
        std::vector<Stem> stems;
    };

    // What a stop answers: the folder, the show's file, the stems' files,
    // and a sentence for each file part of which couldn't be written.
    struct RecordingResult
    {
        juce::File folder, showFile;
        juce::Array<juce::File> stems;
        juce::StringArray problems;
    };

    bool isRecording() const noexcept { return recording != nullptr; }
    // Hands the recording's writers to the show's mixer, its decks and the
    // live channels of the tracks (found by id), under the lock.
    using FindChannel = std::function<LiveShow::Channel* (int trackId)>;
    void startRecording (std::unique_ptr<Recording> next, const FindChannel& channelOf);
    // Takes the writers back under the lock, then closes every file.
    RecordingResult stopRecording (const FindChannel& channelOf);

private:
    LiveShow::Mixer& showMixer;
    juce::SpinLock& trackLock;
    std::array<std::shared_ptr<LiveShow::DeckTrack>, LiveShow::Mixer::numDecks> decks;
    std::array<std::shared_ptr<LiveShow::DeckTrack>, LiveShow::Mixer::numPads> pads;
    std::unique_ptr<LiveShow::SoundTap> tap;
    std::unique_ptr<Recording> recording;
};
