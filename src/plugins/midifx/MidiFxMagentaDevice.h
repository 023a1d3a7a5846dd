#pragma once

#include "plugins/midifx/MidiFxContext.h"
#include "plugins/midifx/MidiFxDevice.h"
#include "plugins/midifx/MidiFxMagentaPhrase.h"

#include <array>
#include <atomic>

// The device that plays along with a model the page runs. While the song
// plays it listens in windows of 1, 2, 4 or 8 bars (starting on bars whose
// number is a multiple of the window); at each window's end it queues what
// the player played as a request, and it plays the answers the page sends
// back in a later window, in the song's time. While the song is stopped a
// window opens with the first note played. Both queues are lock-free rings
// of four phrase slots (three phrases waiting at most), each with one writer
// thread and one reader thread.
namespace MidiFx
{
// A single-writer, single-reader ring of phrases. The writer publishes its
// position after the copy, the reader its position after reading.
class PhraseRing
{
public:
    static constexpr int slots = 4;

    // False, the phrase dropped, when three phrases wait already.
    bool push (const MagentaPhrase& phrase) noexcept;
    // The oldest waiting phrase; false when none waits.
    bool pop (MagentaPhrase& phrase) noexcept;
    bool empty() const noexcept;

private:
    std::array<MagentaPhrase, slots> ring {};
    std::atomic<int> readAt { 0 };
    std::atomic<int> writeAt { 0 };
};

class MagentaDevice : public Device
{
public:
    static constexpr int maxBarLines = 64;

    explicit MagentaDevice (const Kind& kindToUse, int queueCapacity = defaultQueueCapacity);

    void process (const EventList& in, EventList& out, const Context& context) override;
    void reset() override;

    // Message thread: the page's answer into the answer queue; false when full.
    bool pushAnswer (const MagentaPhrase& phrase) noexcept { return answers.push (phrase); }
    // Message thread: the oldest queued request; false when none.
    bool popRequest (MagentaPhrase& phrase) noexcept { return requests.pop (phrase); }

    // Audio thread: a finished window as a request; false (dropped) when full.
    bool pushRequest (const MagentaPhrase& phrase) noexcept { return requests.push (phrase); }
    // Audio thread: the oldest answer waiting; false when none.
    bool popAnswer (MagentaPhrase& phrase) noexcept { return answers.pop (phrase); }

    // For those who watch it: the windows opened so far, and whether the
    // current one records what is played.
    int windowsOpened() const noexcept { return windowCount; }
    bool isListening() const noexcept { return windowOpen && listening; }

    juce::String tool;      // the model's id, as chosen on the page
    juce::String toolName;  // the model's display name
    std::atomic<bool> generator { false };  // the model makes notes without input

private:
    enum AnswerState
    {
        listeningForPlayer = 0,
        waitingForAnswer = 1,
        answerArrived = 2
    };

    int mode() const noexcept;
    void openWindow (double at, double length, bool playing, bool byNote) noexcept;
    void playAnswerNotes (EventList& out, double from, double until) noexcept;
    void sendPhrase (double at, const Context& context) noexcept;

    int answerState = listeningForPlayer;
    int windowsWaited = 0;
    bool windowOpen = false;
    bool windowWasPlaying = false;
    bool listening = true;
    bool requestSent = false;
    double windowStart = 0.0;
    double windowLength = 4.0;
    int windowCount = 0;
    int idleWindows = 0;
    int lastResetWindow = 0;
    MagentaPhrase phrase;
    float noteStart[16][128];
    int lastVelocity[16][128];
    MagentaPhrase answer;
    bool playingAnswer = false;
    int nextAnswerNote = 0;
    MagentaPhrase pendingAnswer;
    bool pendingReady = false;
    MagentaPhrase incoming;
    std::array<BarLine, maxBarLines> barLines {};

    PhraseRing requests;  // audio thread -> message thread
    PhraseRing answers;   // message thread -> audio thread
};
} // namespace MidiFx
