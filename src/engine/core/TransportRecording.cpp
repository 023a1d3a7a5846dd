// The recording aids on the audio thread: Record from stopped starts a run
// (pre-roll, then count-in), post-roll stops the song after the punch-out,
// and each block is tested against the record start and the punch range.

#include "engine/core/Transport.h"
#include "engine/core/TransportDetail.h"

#include <algorithm>
#include <cmath>

using namespace transport_detail;

//==============================================================================
bool Transport::startRecordingRun (const TempoMap& map, const RecordOptions& options)
{
    // Record pressed again during a count-in belongs to the run already
    // starting; starting it afresh would pre-roll a second time and move
    // the record start back by the pre-roll.
    if (countInActive)
        return false;

    recordStartPpq = ppq;

    if (options.preroll)
    {
        // The same place in the bar, prerollBars bars earlier (or the song's start).
        const auto bar = map.barAt (ppq + barTolerance);
        const int32_t bars = RecordOptions::clampBars (options.prerollBars);

        ppq = bar.index < bars ? 0.0 : map.barToPpq (bar.index - bars) + (ppq - bar.start);
        ppq = std::max (0.0, ppq);
    }

    bool counts = false;

    if (options.precount && sampleRate > 0.0)
    {
        const auto bar = map.barAt (ppq + barTolerance);
        const double bpm = map.tempoAt (ppq);

        countInBeatsPerBar = bar.numerator < 2 ? 1 : bar.numerator;
        countInBeats = countInBeatsPerBar * RecordOptions::clampBars (options.precountBars);
        countInBeatSamples = (4.0 / bar.denominator) * 60.0 / bpm * sampleRate;
        countInLength = std::llround (countInBeats * countInBeatSamples);
        countInPosition = 0;
        countInStarted = false;

        counts = countInLength >= 1;
        countInActive = counts;
    }

    if (! counts)
        running = true;

    return true;
}

void Transport::stopAfterPostroll (const TempoMap& map, const RecordOptions& options)
{
    if (! running || ! blockRecordOn || ! options.autopunch || ! options.postroll
        || blockLoopOn || ! (blockLoopEnd > blockLoopStart))
        return;

    const auto bar = map.barAt (blockLoopEnd + barTolerance);
    const int32_t bars = RecordOptions::clampBars (options.postrollBars);
    const double stopPoint = map.barToPpq (bar.index + bars) - bar.start + blockLoopEnd;

    if (ppq >= stopPoint - barTolerance)
    {
        running = false;
        blockRecordOn = false;
        recordOn.store (false);
        recordStartPpq = -1.0;
    }
}

//==============================================================================
void Transport::runCountIn (int32_t numSamples)
{
    const int64_t n = numSamples;

    // Start early by the part of a block the length leaves over, so that the
    // count-in ends exactly on a block boundary and the song starts cleanly.
    if (! countInStarted && n > 0)
    {
        countInStarted = true;
        countInPosition = -((n - countInLength % n) % n);
    }

    clickCount = 0;

    for (int32_t i = 0; i < countInBeats && clickCount < maxClicks; ++i)
    {
        const auto t = std::llround (i * countInBeatSamples);

        if (t >= countInPosition && t < countInPosition + n)
            clicks[(size_t) clickCount++] = { (int32_t) (t - countInPosition), i % countInBeatsPerBar == 0 };
    }

    countInPosition += n;

    const auto beatsDone = (int64_t) std::floor ((double) std::max<int64_t> (0, countInPosition) / countInBeatSamples);
    countBeats.store ((int32_t) std::clamp<int64_t> (countInBeats - beatsDone, 0, countInBeats));

    if (countInPosition >= countInLength)
    {
        countInActive = false;
        running = true;
        countBeats.store (0);
    }
}

void Transport::findCapture (const RecordOptions& options)
{
    captureNow = false;

    if (! running || ! blockRecordOn || segmentCount < 1)
        return;

    const bool punches = options.autopunch && blockLoopEnd > blockLoopStart;

    for (int32_t i = 0; i < segmentCount; ++i)
    {
        const auto& segment = segments[(size_t) i];
        const bool reached = recordStartPpq < 0.0 || recordStartPpq < segment.endPpq;
        const bool inPunch = ! punches || (blockLoopStart < segment.endPpq && segment.startPpq < blockLoopEnd);

        if (reached && inPunch)
        {
            captureNow = true;
            recordStartPpq = -1.0;
            return;
        }
    }
}
