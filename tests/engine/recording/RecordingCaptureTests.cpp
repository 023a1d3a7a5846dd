#include "engine/recording/RecordingCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
constexpr double perSample = 2.0 / 48000.0;  // 120 bpm

using Event = RecordingCapture::MidiEvent;
using Segment = Transport::Segment;

Segment segment (double start, int offset, int length)
{
    Segment s;
    s.startPpq = start;
    s.endPpq = start + length * perSample;
    s.offset = offset;
    s.numSamples = length;
    s.ppqPerSample = perSample;
    return s;
}

juce::MidiBuffer bufferOf (const std::vector<std::pair<juce::MidiMessage, int>>& messages)
{
    juce::MidiBuffer buffer;
    for (const auto& [message, sample] : messages)
        buffer.addEvent (message, sample);
    return buffer;
}

std::vector<Event> drained (RecordingCapture& capture)
{
    std::vector<Event> events;
    capture.takeMidi ([&] (const Event& e) { events.push_back (e); });
    return events;
}

std::vector<RecordingCapture::TimeMark> marks (RecordingCapture& capture)
{
    std::vector<RecordingCapture::TimeMark> all;
    capture.takeTimeMarks ([&] (const RecordingCapture::TimeMark& m) { all.push_back (m); });
    return all;
}
} // namespace

TEST (RecordingCapture, StampsWhereThePlayerHeardIt)
{
    struct Case
    {
        const char* what;
        std::vector<Segment> segments;
        int sample;
        int latency;
        RecordingCapture::Punch punch;
        double expected;
    };

    const std::vector<Case> cases {
        { "no latency", { segment (4.0, 0, 2048) }, 1000, 0, {}, 4.0 + 1000 * perSample },
        { "the latency earlier", { segment (4.0, 0, 2048) }, 1000, 512, {}, 4.0 + 488 * perSample },
        { "never before the song's start", { segment (0.0, 0, 2048) }, 100, 512, {}, 0.0 },
        { "not before a punch-in the raw position reached",
          { segment (4.0, 0, 2048) }, 1000, 512, { true, 4.0 + 700 * perSample, 64.0 }, 4.0 + 700 * perSample },
        { "a punch-in still ahead moves nothing",
          { segment (4.0, 0, 2048) }, 1000, 512, { true, 4.0 + 1500 * perSample, 64.0 }, 4.0 + 488 * perSample },
        { "punch off", { segment (4.0, 0, 2048) }, 1000, 512, { false, 4.0 + 700 * perSample, 64.0 },
          4.0 + 488 * perSample },
        { "a punch range that is empty", { segment (4.0, 0, 2048) }, 1000, 512,
          { true, 4.0 + 700 * perSample, 1.0 }, 4.0 + 488 * perSample },
        { "in the segment after a loop wrap", { segment (7.9, 0, 600), segment (4.0, 600, 1448) }, 1000, 0, {},
          4.0 + 400 * perSample },
        { "in no segment: the first one's start", { segment (4.0, 0, 512) }, 1000, 0, {}, 4.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RecordingCapture capture;
        ASSERT_TRUE (capture.beginMidiBlock (true, 4.0));
        capture.captureMidi (3, bufferOf ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), c.sample } }),
                             false, c.segments, c.latency, c.punch);

        const auto events = drained (capture);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_NEAR (events[0].position, c.expected, 1.0e-12);
        EXPECT_EQ (events[0].trackId, 3);
        EXPECT_EQ (events[0].status, 0x90);
        EXPECT_EQ (events[0].data1, 60);
        EXPECT_EQ (events[0].data2, 100);
    }
}

TEST (RecordingCapture, KeepsNotesBendsAndPressureOnce)
{
    const std::vector<Segment> segments { segment (0.0, 0, 512) };
    RecordingCapture capture;
    ASSERT_TRUE (capture.beginMidiBlock (true, 0.0));

    capture.captureMidi (1,
                         bufferOf ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0 },
                                     { juce::MidiMessage::controllerEvent (1, 64, 127), 1 },
                                     { juce::MidiMessage::programChange (1, 5), 2 },
                                     { juce::MidiMessage::pitchWheel (1, 9000), 3 },
                                     { juce::MidiMessage::pitchWheel (1, 9000), 4 },
                                     { juce::MidiMessage::channelPressureChange (1, 40), 5 },
                                     { juce::MidiMessage::channelPressureChange (1, 40), 6 },
                                     { juce::MidiMessage::noteOff (1, 60), 7 } }),
                         false, segments, 0, {});
    // Another track's repeats are its own.
    capture.captureMidi (2, bufferOf ({ { juce::MidiMessage::pitchWheel (1, 9000), 8 } }), false, segments, 0, {});
    // On an MPE track only the first channel's bends and pressure count.
    capture.captureMidi (4,
                         bufferOf ({ { juce::MidiMessage::pitchWheel (2, 100), 9 },
                                     { juce::MidiMessage::channelPressureChange (2, 10), 10 },
                                     { juce::MidiMessage::noteOn (2, 61, (juce::uint8) 80), 11 },
                                     { juce::MidiMessage::pitchWheel (1, 200), 12 } }),
                         true, segments, 0, {});

    const auto events = drained (capture);
    std::vector<std::vector<int>> got;
    for (const auto& e : events)
        got.push_back ({ e.trackId, e.status, e.data1, e.data2 });

    const std::vector<std::vector<int>> expected {
        { 1, 0x90, 60, 90 }, { 1, 0xe0, 9000 & 127, 9000 >> 7 }, { 1, 0xd0, 40, 0 }, { 1, 0x80, 60, 0 },
        { 2, 0xe0, 9000 & 127, 9000 >> 7 },
        { 4, 0x91, 61, 80 }, { 4, 0xe0, 200 & 127, 200 >> 7 },
    };
    EXPECT_EQ (got, expected);

    // A new pass forgets the values of the last.
    capture.beginMidiBlock (false, 1.0);
    capture.beginMidiBlock (true, 1.0);
    drained (capture);
    capture.captureMidi (1, bufferOf ({ { juce::MidiMessage::pitchWheel (1, 9000), 0 } }), false, segments, 0, {});
    EXPECT_EQ (drained (capture).size(), 1u);
}

TEST (RecordingCapture, OneEndMarkerPerPass)
{
    RecordingCapture capture;
    const std::vector<Segment> segments { segment (0.0, 0, 512) };
    const auto note = bufferOf ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0 } });

    EXPECT_FALSE (capture.beginMidiBlock (false, 0.0));
    capture.captureMidi (1, note, false, segments, 0, {});  // not recording: nothing
    EXPECT_TRUE (capture.beginMidiBlock (true, 0.0));
    EXPECT_TRUE (capture.beginMidiBlock (true, 0.5));
    EXPECT_FALSE (capture.beginMidiBlock (false, 2.5));
    EXPECT_FALSE (capture.beginMidiBlock (false, 3.0));

    const auto events = drained (capture);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].status, 0);
    EXPECT_EQ (events[0].trackId, 0);
    EXPECT_DOUBLE_EQ (events[0].position, 2.5);
}

TEST (RecordingCapture, AFullFifoDropsWhatComesAfter)
{
    RecordingCapture capture;
    capture.beginMidiBlock (true, 0.0);
    const std::vector<Segment> segments { segment (0.0, 0, 8192) };

    juce::MidiBuffer many;
    for (int i = 0; i < RecordingCapture::midiEventCount + 100; ++i)
        many.addEvent (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 90), i);
    capture.captureMidi (1, many, false, segments, 0, {});

    EXPECT_EQ ((int) drained (capture).size(), RecordingCapture::midiEventCount - 1);
}

TEST (RecordingCapture, TheTimeMapMarksStartsWrapsAndJumps)
{
    RecordingCapture capture;

    // Not recording: nothing.
    capture.mapTime (false, std::vector { segment (0.0, 0, 256) }, 256);
    EXPECT_TRUE (marks (capture).empty());

    // The first block marks where the takes begin; a block that follows on doesn't.
    capture.mapTime (true, std::vector { segment (2.0, 0, 256) }, 256);
    capture.mapTime (true, std::vector { segment (2.0 + 256 * perSample, 0, 256) }, 256);
    // A loop wrap inside a block marks its second segment.
    capture.mapTime (true, std::vector { segment (2.0 + 512 * perSample, 0, 100), segment (1.0, 100, 156) }, 256);
    // A jump between blocks.
    capture.mapTime (true, std::vector { segment (8.0, 0, 256) }, 256);

    const auto all = marks (capture);
    ASSERT_EQ (all.size(), 3u);
    EXPECT_EQ (all[0].sample, 0);
    EXPECT_DOUBLE_EQ (all[0].position, 2.0);
    EXPECT_EQ (all[1].sample, 512 + 100);
    EXPECT_DOUBLE_EQ (all[1].position, 1.0);
    EXPECT_EQ (all[2].sample, 768);
    EXPECT_DOUBLE_EQ (all[2].position, 8.0);

    // A new recording counts from 0 again.
    capture.mapTime (false, {}, 256);
    capture.mapTime (true, std::vector { segment (8.0, 0, 256) }, 256);
    const auto again = marks (capture);
    ASSERT_EQ (again.size(), 1u);
    EXPECT_EQ (again[0].sample, 0);

    capture.mapTime (true, std::vector { segment (16.0, 0, 256) }, 256);
    capture.dropTimeMarks();
    EXPECT_TRUE (marks (capture).empty());
}
