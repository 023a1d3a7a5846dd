#include "plugins/midifx/MidiFxMagentaDevice.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace MidiFx
{
bool PhraseRing::push (const MagentaPhrase& phrase) noexcept
{
    const int write = writeAt.load (std::memory_order_relaxed);
    const int next = (write + 1) % slots;

    if (next == readAt.load (std::memory_order_acquire))
        return false;

    ring[(size_t) write] = phrase;
    writeAt.store (next, std::memory_order_release);
    return true;
}

bool PhraseRing::pop (MagentaPhrase& phrase) noexcept
{
    const int read = readAt.load (std::memory_order_relaxed);

    if (read == writeAt.load (std::memory_order_acquire))
        return false;

    phrase = ring[(size_t) read];
    readAt.store ((read + 1) % slots, std::memory_order_release);
    return true;
}

bool PhraseRing::empty() const noexcept
{
    return readAt.load (std::memory_order_acquire) == writeAt.load (std::memory_order_acquire);
}
} // namespace MidiFx

namespace MidiFx
{
namespace
{
constexpr double shortestHeard = 1.0 / 64.0;   // an answer or recorded note lasts at least this
constexpr double shortestPlayed = 1.0 / 128.0;
constexpr double timeSlack = 1.0e-9;

enum Mode
{
    answerMode = 0,
    followMode = 1,
    loopMode = 2
};
} // namespace

MagentaDevice::MagentaDevice (const Kind& kindToUse, int queueCapacity) : Device (kindToUse, queueCapacity)
{
    for (auto& channel : noteStart)
        std::fill (std::begin (channel), std::end (channel), -1.0f);

    for (auto& channel : lastVelocity)
        std::fill (std::begin (channel), std::end (channel), 100);
}

int MagentaDevice::mode() const noexcept
{
    return (int) std::clamp (std::nearbyint ((double) param (1)), 0.0, 2.0);
}

void MagentaDevice::reset()
{
    windowOpen = false;
    playingAnswer = false;
    pendingReady = false;
    requestSent = false;
    listening = true;
    answerState = listeningForPlayer;
    windowsWaited = 0;
    nextAnswerNote = 0;
    idleWindows = 0;
    phrase.count = 0;

    for (auto& channel : noteStart)
        std::fill (std::begin (channel), std::end (channel), -1.0f);

    lastResetWindow = windowCount;
}

void MagentaDevice::process (const EventList& in, EventList& out, const Context& context)
{
    // 1. The newest answer that isn't stale waits for the next window.
    while (answers.pop (incoming))
    {
        if (incoming.window > lastResetWindow)
        {
            pendingAnswer = incoming;
            pendingReady = true;
        }
    }

    // 2.
    const int bars = 1 << (int) std::clamp (std::nearbyint ((double) param (0)), 0.0, 3.0);
    const bool thru = param (4) > 0.5f;
    const bool playing = context.isPlaying();

    // 3. The transport started or stopped under a window: start over.
    if (windowOpen && playing != windowWasPlaying)
        flush (out, context.start);

    // 4.
    const int lineCount = playing ? context.barLines (barLines.data(), maxBarLines) : 0;
    int nextLine = 0;

    // 5.
    double d = context.start;
    int next = 0;

    for (;;)
    {
        // a. The next window boundary in the block, if any.
        double m = context.end;
        double w = 0.0;
        int line = -1;

        if (playing)
        {
            for (int j = nextLine; j < lineCount; ++j)
            {
                const auto& bar = barLines[(size_t) j];

                if (bar.bar % bars == 0 && bar.time >= d - timeSlack)
                {
                    m = bar.time;
                    w = bars * bar.barLength;
                    line = j;
                    break;
                }
            }
        }
        else if (windowOpen && windowStart + windowLength < context.end)
        {
            m = std::max (windowStart + windowLength, d);
            w = bars * context.barLengthAt (m);
        }

        // b. The events before it.
        for (; next < in.size() && in[next].time < m; ++next)
        {
            const auto& event = in[next];
            const double t = event.time;

            if (! windowOpen && ! playing && event.isNoteOn())
            {
                playAnswerNotes (out, d, t);
                emitDueEvents (out, t);
                openWindow (t, bars * context.barLengthAt (t), playing, true);
            }

            playAnswerNotes (out, d, t);
            d = std::max (d, t);

            const int channel = event.channel(), note = event.note();

            if (windowOpen && listening)
            {
                if (event.isNoteOn())
                {
                    noteStart[channel][note] = (float) std::max (t - windowStart, 0.0);
                    lastVelocity[channel][note] = event.data2;
                }
                else if (event.isNoteOff() && noteStart[channel][note] >= 0.0f)
                {
                    const double start = noteStart[channel][note];

                    if (phrase.count < MagentaPhrase::maxNotes)
                    {
                        auto& n = phrase.notes[(size_t) phrase.count++];
                        n.start = (float) start;
                        n.length = (float) std::max (t - windowStart - start, shortestHeard);
                        n.pitch = (uint8_t) note;
                        n.velocity = (uint8_t) std::max (1, lastVelocity[channel][note]);
                    }

                    noteStart[channel][note] = -1.0f;
                }
            }
            else if (event.isNoteOn() || event.isNoteOff())
            {
                noteStart[channel][note] = -1.0f;
            }

            // With thru off the player's note-ons aren't heard; their ends still go through.
            if (thru || ! event.isNoteOn())
                out.append (event);
        }

        // c. No boundary left in the block.
        if (m >= context.end)
        {
            playAnswerNotes (out, d, context.end);
            emitDueEvents (out, context.end);

            if (! playing && windowOpen && idleWindows > 1 && queueA.isEmpty())
                windowOpen = false;

            break;
        }

        // d. A window ends and the next starts.
        playAnswerNotes (out, d, m);
        emitDueEvents (out, m);

        if (windowOpen)
            sendPhrase (m, context);

        openWindow (m, w, playing, false);

        if (line >= 0)
            nextLine = line + 1;

        d = m;
    }
}

void MagentaDevice::openWindow (double at, double length, bool playing, bool byNote) noexcept
{
    ++windowCount;
    phrase.window = windowCount;
    windowStart = at;
    windowLength = std::max (length, 0.25);
    phrase.length = windowLength;
    windowOpen = true;
    windowWasPlaying = playing;
    phrase.count = 0;

    // Notes held over the line start again with the new window.
    for (auto& channel : noteStart)
        for (auto& start : channel)
            if (start >= 0.0f)
                start = 0.0f;

    const int currentMode = mode();
    bool started = false;

    if (pendingReady)
    {
        answer = pendingAnswer;
        playingAnswer = true;
        pendingReady = false;
        started = true;
    }
    else if (currentMode != loopMode)
    {
        playingAnswer = false;
    }

    nextAnswerNote = 0;

    if (currentMode != answerMode)
        answerState = listeningForPlayer;
    else if (answerState == answerArrived)
        answerState = listeningForPlayer;
    else if (answerState == waitingForAnswer)
    {
        if (started)
            answerState = answerArrived;
        else if (++windowsWaited >= 3)
            answerState = listeningForPlayer;
    }

    listening = answerState == listeningForPlayer;

    if (byNote)
        idleWindows = 0;
}

void MagentaDevice::playAnswerNotes (EventList& out, double from, double until) noexcept
{
    while (playingAnswer && nextAnswerNote < std::clamp (answer.count, 0, MagentaPhrase::maxNotes))
    {
        const auto& note = answer.notes[(size_t) nextAnswerNote];
        const double t = windowStart + (double) note.start;

        if (t >= until)
            break;

        ++nextAnswerNote;

        if (! std::isfinite (t) || t < from - 1.0e-6)
            continue;

        emit (out, makeNoteOn (t, 0, std::min ((int) note.pitch, 127), note.velocity));

        const double length = std::isfinite (note.length) ? std::max ((double) note.length, shortestHeard) : shortestHeard;
        const double end = std::max (std::min (t + length, windowStart + windowLength), t + shortestPlayed);
        schedule (makeNoteOff (end, 0, std::min ((int) note.pitch, 127)));
    }
}

void MagentaDevice::sendPhrase (double at, const Context& context) noexcept
{
    // 1. Notes still held go in up to the window's end.
    if (listening)
    {
        for (int channel = 0; channel < 16; ++channel)
        {
            for (int note = 0; note < 128; ++note)
            {
                const double start = noteStart[channel][note];

                if (start < 0.0 || phrase.count >= MagentaPhrase::maxNotes)
                    continue;

                auto& n = phrase.notes[(size_t) phrase.count++];
                n.start = (float) start;
                n.length = (float) std::max (at - windowStart - start, shortestHeard);
                n.pitch = (uint8_t) note;
                n.velocity = (uint8_t) clampVelocity (lastVelocity[channel][note]);
            }
        }
    }

    // 2. and 3.
    const int currentMode = mode();
    const bool skip = currentMode == loopMode && (playingAnswer || pendingReady || requestSent);
    bool sent = false;

    if (listening && (phrase.count > 0 || (generator.load() && ! skip)))
    {
        phrase.window = windowCount;
        phrase.length = std::max (std::min (at - windowStart, windowLength), 0.25);
        phrase.bpm = context.tempo;

        const auto key = context.keyAt (windowStart);
        phrase.keyRoot = key.root;
        phrase.keyMask = key.mask;

        if (requests.push (phrase))
        {
            if (currentMode == answerMode)
            {
                answerState = waitingForAnswer;
                windowsWaited = 0;
            }

            sent = true;
        }
    }

    // 4. and 5.
    if (phrase.count > 0 || playingAnswer || pendingReady || sent || answerState != listeningForPlayer)
        idleWindows = 0;
    else
        ++idleWindows;

    requestSent = sent;
}
} // namespace MidiFx
