#include "engine/midi/MidiCollector.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// The collector runs on a clock the tests give it: a block ends at the time
// passed, and messages carry their arrival times.
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

juce::MidiMessage at (juce::MidiMessage message, double ms)
{
    message.setTimeStamp (ms * 0.001);
    return message;
}

// (note number, position) of every event, in order; note-offs negative.
std::vector<std::pair<int, int>> eventsOf (const juce::MidiBuffer& buffer)
{
    std::vector<std::pair<int, int>> all;
    for (const auto event : buffer)
    {
        const auto message = event.getMessage();
        all.emplace_back (message.isNoteOn() ? message.getNoteNumber() : -message.getNoteNumber(), event.samplePosition);
    }
    return all;
}
} // namespace

TEST (MidiCollector, EverythingThatCameBeforeALateBlockPlaysInIt)
{
    struct Case
    {
        const char* what;
        double blockEndsMs;
        std::vector<std::pair<int, int>> expected;
    };

    // A note played and let go 10 and 20 ms after the last block.
    const std::vector<Case> cases {
        // 24 ms (1152 samples) passed: they are squeezed into the block's
        // 512 samples by their times.
        { "a little late", 24.0, { { 60, 213 }, { -60, 426 } } },
        // Far longer than 32 blocks (the device stalled for a second): the
        // note still plays, and its note-off still follows it.
        { "a stalled device", 1000.0, { { 60, 5 }, { -60, 10 } } },
        { "a very long stall", 60000.0, { { 60, 0 }, { -60, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiCollector collector;
        collector.reset (rate, 0.0);
        collector.reserve (1024);
        collector.addMessageToQueue (at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10.0));
        collector.addMessageToQueue (at (juce::MidiMessage::noteOff (1, 60), 20.0));

        juce::MidiBuffer out;
        collector.removeNextBlockOfMessages (out, block, c.blockEndsMs);
        EXPECT_EQ (eventsOf (out), c.expected);

        // Taken once only.
        juce::MidiBuffer next;
        collector.removeNextBlockOfMessages (next, block, c.blockEndsMs + 10.0);
        EXPECT_TRUE (next.isEmpty());
    }
}

TEST (MidiCollector, BlocksOnTimePlaceMessagesWhereTheyCame)
{
    MidiCollector collector;
    collector.reset (rate, 100.0);

    // Blocks of 512 samples every 10 2/3 ms: a message 5 ms into the time
    // before a block plays 240 samples into it.
    const double blockMs = block * 1000.0 / rate;
    collector.addMessageToQueue (at (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 105.0));
    juce::MidiBuffer out;
    collector.removeNextBlockOfMessages (out, block, 100.0 + blockMs);
    EXPECT_EQ (eventsOf (out), (std::vector<std::pair<int, int>> { { 62, 240 } }));

    // A message stamped before the last block (or not at all) plays at the
    // start of the next.
    collector.addMessageToQueue (at (juce::MidiMessage::noteOff (1, 62), 50.0));
    out.clear();
    collector.removeNextBlockOfMessages (out, block, 100.0 + 2 * blockMs);
    EXPECT_EQ (eventsOf (out), (std::vector<std::pair<int, int>> { { -62, 0 } }));
}

TEST (MidiCollector, AFloodBeyondTheRoomIsDroppedAndNothingGrows)
{
    MidiCollector collector;
    collector.reset (rate, 0.0);
    // Room for two three-byte messages (each takes 9 bytes).
    collector.reserve (18);

    for (int note = 60; note < 64; ++note)
        collector.addMessageToQueue (at (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 1.0));

    juce::MidiBuffer out;
    collector.removeNextBlockOfMessages (out, block, 5.0);
    ASSERT_EQ (out.getNumEvents(), 2);
    EXPECT_EQ (eventsOf (out)[0].first, 60);
    EXPECT_EQ (eventsOf (out)[1].first, 61);

    // Taking the block made room again.
    collector.addMessageToQueue (at (juce::MidiMessage::noteOn (1, 70, (juce::uint8) 100), 6.0));
    out.clear();
    collector.removeNextBlockOfMessages (out, block, 10.0);
    EXPECT_EQ (out.getNumEvents(), 1);
}
