// The transport's block plan, made once per block on the audio thread: take
// the message thread's requests, start or stop the recording aids, cut the
// block into segments of song time at loop wraps, and fill the plugins' CLAP
// transport event. Nothing here allocates; the song channel read is the
// published copy, kept alive by holding `lock` until the block's plan is made.

#include "engine/core/Transport.h"
#include "engine/core/TransportDetail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

static_assert (sizeof (clap_event_transport) == 104, "the CLAP transport event is 104 bytes");

using namespace transport_detail;

namespace
{
constexpr double fixedPointScale = 2147483648.0; // CLAP beat and second times: 31 fraction bits

int64_t toFixedPoint (double value) noexcept
{
    return std::llround (value * fixedPointScale);
}
} // namespace

//==============================================================================
void Transport::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 0.0;

    clickSamplesLeft = 0;
    clickTime = 0.0;
    clickPhase = 0.0;
    clickPhaseStep = 0.0;
    clickAmplitude = 0.0f;
    clickCount = 0;
    pendingClickCount = 0;

    seenVersion = -1;
}

void Transport::advance (clap_event_transport& out, int32_t numSamples)
{
    const int32_t n = std::max (0, numSamples);
    bool located = false;

    // A seek first, so that a seek and a play request in one block both apply.
    const double seek = seekRequest.exchange (std::numeric_limits<double>::quiet_NaN());

    if (! std::isnan (seek))
    {
        ppq = seek;
        pendingClickCount = 0;
        located = true;
    }

    // Play or stop; either abandons a count-in.
    const int32_t request = playRequest.exchange (-1);

    if (request == 0 || request == 1)
    {
        countInActive = false;
        running = request == 1;

        if (request == 0)
            recordStartPpq = -1.0;
    }

    // The settings this block works with.
    blockLoopOn = loopOn.load();
    blockLoopStart = loopStart.load();
    blockLoopEnd = loopEnd.load();
    blockMetronomeOn = metronomeOn.load();
    blockMetronomeVolume = metronomeVolume.load();
    blockRecordOn = recordOn.load();

    if (! blockRecordOn)
        recordStartPpq = -1.0;

    const RecordOptions options { precount.load(), preroll.load(), postroll.load(), autopunch.load(),
                                  precountBars.load(), prerollBars.load(), postrollBars.load() };

    // Held to the end, so the song channel can't be freed under the block.
    const juce::SpinLock::ScopedLockType sl (lock);
    const TempoMap& map = *liveSongChannel;
    const int32_t version = songChannelVersion.load();

    // Record pressed while stopped starts the run: pre-roll, then count-in.
    if (recordStartPending.exchange (false) && ! running && blockRecordOn)
        located = startRecordingRun (map, options) || located;

    // Autopunch with post-roll stops the song some bars after the punch-out.
    stopAfterPostroll (map, options);

    // What the message thread sees of this block.
    playing.store (running);
    position.store (ppq);

    // The sample clock runs on from block to block unless something moved it.
    if (located || ! running || version != seenVersion)
    {
        samplePosition = sampleRate > 0.0 ? std::llround (map.ppqToSeconds (ppq) * sampleRate) : 0;
        seenVersion = version;
    }

    // The block's plan starts empty.
    segmentCount = 0;
    clickCount = 0;
    loopActive = false;
    ppqPerSample = sampleRate > 0.0 ? map.tempoAt (ppq) / (sampleRate * 60.0) : 0.0;
    endPpq = ppq;
    endSample = samplePosition;

    // Segments, then the clicks and marks that fall in them.
    if (running && ppqPerSample > 0.0 && n > 0)
        makeSegments (map, n);

    if (blockMetronomeOn)
        makeMetronomeClicks (map);

    makeMarks (map);

    // A count-in makes its own clicks, and starts the song with the next block.
    if (countInActive)
        runCountIn (n);

    // Whether the recorder takes this block.
    findCapture (options);

    capturing.store (captureNow);
    counting.store (countInActive);

    if (! countInActive)
        countBeats.store (0);

    // The plugins' view of the block.
    fillEvent (map, out, n);
}

void Transport::finishBlock (float* left, float* right, int32_t numSamples)
{
    if (segmentCount >= 1)
    {
        ppq = endPpq;
        samplePosition = endSample;
    }

    renderClicks (left, right, numSamples);
    position.store (ppq);
}

//==============================================================================
void Transport::addSegment (double startPpq, double segmentEndPpq, int32_t offset, int32_t numSamples,
                            int64_t startSample)
{
    auto& segment = segments[(size_t) segmentCount++];
    segment.startPpq = startPpq;
    segment.endPpq = segmentEndPpq;
    segment.offset = offset;
    segment.numSamples = numSamples;
    segment.ppqPerSample = numSamples > 0 ? (segmentEndPpq - startPpq) / numSamples : 0.0;
    segment.startSample = startSample;
    segment.startSeconds = (double) startSample / sampleRate;
}

void Transport::makeSegments (const TempoMap& map, int32_t numSamples)
{
    const double rate = sampleRate;

    if (blockLoopOn && blockLoopStart < blockLoopEnd)
    {
        loopActive = true;
        loopStartSample = std::llround (map.ppqToSeconds (blockLoopStart) * rate);
        loopEndSample = (int64_t) std::ceil (map.ppqToSeconds (blockLoopEnd) * rate - sampleTolerance);
    }

    double p = ppq;
    int64_t c = samplePosition;
    int32_t r = numSamples;
    int32_t o = 0;

    while (r > 0)
    {
        if (segmentCount == maxSegments)
        {
            // Out of segments: the rest of the block runs on in the last one,
            // past the loop end if need be.
            auto& last = segments[(size_t) maxSegments - 1];
            last.numSamples += r;
            last.endPpq = map.secondsToPpq ((double) (last.startSample + last.numSamples) / rate);
            last.ppqPerSample = (last.endPpq - last.startPpq) / last.numSamples;
            c = last.startSample + last.numSamples;
            p = last.endPpq;
            break;
        }

        const double q = map.secondsToPpq ((double) (c + r) / rate);

        if (loopActive && p < blockLoopEnd && q >= blockLoopEnd)
        {
            const double k = std::ceil (map.ppqToSeconds (blockLoopEnd) * rate - (double) c - sampleTolerance);
            const auto length = (int32_t) std::clamp (k, 1.0, (double) r);

            addSegment (p, blockLoopEnd, o, length, c);

            p = blockLoopStart;
            c = std::llround (map.ppqToSeconds (blockLoopStart) * rate);
            r -= length;
            o += length;
            continue;
        }

        addSegment (p, q, o, r, c);
        c += r;
        p = q;
        break;
    }

    endPpq = p;
    endSample = c;
    ppqPerSample = segments[0].ppqPerSample;
}

//==============================================================================
void Transport::fillEvent (const TempoMap& map, clap_event_transport& out, int32_t numSamples) const
{
    std::memset (&out, 0, sizeof (out));

    out.header.size = sizeof (clap_event_transport);
    out.header.time = 0;
    out.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    out.header.type = CLAP_EVENT_TRANSPORT;
    out.header.flags = 0;

    out.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE
              | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;

    if (running)
        out.flags |= CLAP_TRANSPORT_IS_PLAYING;

    if (blockLoopOn && blockLoopEnd > blockLoopStart)
        out.flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;

    out.song_pos_beats = toFixedPoint (ppq);
    out.song_pos_seconds = toFixedPoint (map.ppqToSeconds (ppq));

    out.tempo = map.tempoAt (ppq);
    out.tempo_inc = segmentCount == 1 && numSamples > 0
                        ? (map.tempoAt (segments[0].endPpq) - out.tempo) / numSamples
                        : 0.0;

    out.loop_start_beats = toFixedPoint (blockLoopStart);
    out.loop_end_beats = toFixedPoint (blockLoopEnd);
    out.loop_start_seconds = toFixedPoint (map.ppqToSeconds (blockLoopStart));
    out.loop_end_seconds = toFixedPoint (map.ppqToSeconds (blockLoopEnd));

    const auto bar = map.barAt (ppq);
    out.bar_start = toFixedPoint (bar.start);
    out.bar_number = bar.index;
    out.tsig_num = (uint16_t) bar.numerator;
    out.tsig_denom = (uint16_t) bar.denominator;
}
