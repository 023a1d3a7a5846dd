#pragma once

#include "plugins/midifx/MidiFxDevice.h"
#include "plugins/midifx/MidiFxMagentaPhrase.h"

#include <array>
#include <atomic>

// The device that plays along with a model the page runs: it queues the
// windows the player played as requests and plays the answers the page sends
// back. Both queues are lock-free rings of four phrase slots (three phrases
// waiting at most), each with one writer thread and one reader thread.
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
    explicit MagentaDevice (const Kind& kindToUse) : Device (kindToUse) {}

    // Message thread: the page's answer into the answer queue; false when full.
    bool pushAnswer (const MagentaPhrase& phrase) noexcept { return answers.push (phrase); }
    // Message thread: the oldest queued request; false when none.
    bool popRequest (MagentaPhrase& phrase) noexcept { return requests.pop (phrase); }

    // Audio thread: a finished window as a request; false (dropped) when full.
    bool pushRequest (const MagentaPhrase& phrase) noexcept { return requests.push (phrase); }
    // Audio thread: the oldest answer waiting; false when none.
    bool popAnswer (MagentaPhrase& phrase) noexcept { return answers.pop (phrase); }

    juce::String tool;      // the model's id, as chosen on the page
    juce::String toolName;  // the model's display name
    std::atomic<bool> generator { false };  // the model makes notes without input

private:
    PhraseRing requests;  // audio thread -> message thread
    PhraseRing answers;   // message thread -> audio thread
};
} // namespace MidiFx
