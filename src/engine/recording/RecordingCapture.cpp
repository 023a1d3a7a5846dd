#include "engine/recording/RecordingCapture.h"

#include <algorithm>
#include <cmath>

RecordingCapture::RecordingCapture() = default;

//==============================================================================
bool RecordingCapture::beginMidiBlock (bool recording, double position) noexcept
{
    if (midiWasRecording && ! recording)
    {
        pushMidi ({ position, 0, 0, 0, 0 });
        midiWasRecording = false;
        return false;
    }

    if (! midiWasRecording && recording)
    {
        controllers.fill ({});
        midiWasRecording = true;
    }

    return recording;
}

RecordingCapture::Controllers* RecordingCapture::controllersOf (int trackId) noexcept
{
    for (auto& entry : controllers)
    {
        if (entry.trackId == trackId)
            return &entry;

        if (entry.trackId == 0)
        {
            entry.trackId = trackId;
            return &entry;
        }
    }

    return nullptr;  // more tracks than entries: their repeats are all kept
}

void RecordingCapture::captureMidi (int trackId, const juce::MidiBuffer& midi, bool mpe,
                                    std::span<const Transport::Segment> segments, int totalLatency,
                                    Punch punch) noexcept
{
    if (! midiWasRecording || midi.isEmpty())
        return;

    auto* remembered = controllersOf (trackId);

    for (const auto meta : midi)
    {
        if (meta.numBytes < 2)
            continue;

        const auto* d = meta.data;
        const int type = d[0] & 0xf0;
        const bool firstChannel = (d[0] & 0x0f) == 0;
        const bool note = type == 0x80 || type == 0x90;
        const bool bend = type == 0xe0;
        const bool pressure = type == 0xd0;

        if (! (note || bend || pressure) || ((note || bend) && meta.numBytes < 3))
            continue;

        if (bend || pressure)
        {
            if (mpe && ! firstChannel)
                continue;

            const int value = bend ? (d[2] << 7) + d[1] : d[1];

            if (remembered != nullptr)
            {
                auto& last = bend ? remembered->bend : remembered->pressure;
                if (last == value)
                    continue;
                last = value;
            }
        }

        // Where the player heard it.
        double position = segments.empty() ? 0.0 : segments.front().startPpq;

        for (const auto& segment : segments)
        {
            if (meta.samplePosition < segment.offset || meta.samplePosition >= segment.offset + segment.numSamples)
                continue;

            const double raw = segment.startPpq + (meta.samplePosition - segment.offset) * segment.ppqPerSample;
            position = std::max (0.0, raw - totalLatency * segment.ppqPerSample);

            if (punch.on && punch.in < punch.out && punch.in > position && punch.in <= raw)
                position = punch.in;

            break;
        }

        pushMidi ({ position, trackId, d[0], d[1], meta.numBytes >= 3 && ! pressure ? d[2] : (uint8_t) 0 });
    }
}

void RecordingCapture::pushMidi (const MidiEvent& event) noexcept
{
    const auto scope = recordedMidiEvents.write (1);
    if (scope.blockSize1 > 0)
        midiEntries[(size_t) scope.startIndex1] = event;
    else if (scope.blockSize2 > 0)
        midiEntries[(size_t) scope.startIndex2] = event;
}

//==============================================================================
void RecordingCapture::mapTime (bool recording, std::span<const Transport::Segment> segments, int numSamples) noexcept
{
    if (! recording)
    {
        samplesRecorded = 0;
        timeWasRecording = false;
        return;
    }

    for (const auto& segment : segments)
    {
        if (! timeWasRecording || std::abs (segment.startPpq - lastSegmentEnd) > 1.0e-9)
        {
            const auto scope = recordEvents.write (1);
            const TimeMark mark { samplesRecorded + segment.offset, segment.startPpq };

            if (scope.blockSize1 > 0)
                markEntries[(size_t) scope.startIndex1] = mark;
            else if (scope.blockSize2 > 0)
                markEntries[(size_t) scope.startIndex2] = mark;
        }

        timeWasRecording = true;
        lastSegmentEnd = segment.endPpq;
    }

    samplesRecorded += numSamples;
    timeWasRecording = true;
}

void RecordingCapture::dropTimeMarks()
{
    recordEvents.read (recordEvents.getNumReady());
}
