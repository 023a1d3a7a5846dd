#include "plugins/midifx/MidiFxStepDevices.h"

#include <algorithm>
#include <cmath>
#include <limits>

using MidiFx::Event;

namespace
{
constexpr double shortest = 1.0 / 128.0;

int whole (double value) noexcept
{
    return (int) std::nearbyint (value);
}

bool isPlayingAt (const MidiFx::Context& context, double t) noexcept
{
    return context.segmentCount > 0 && context.segmentAt (t).playing;
}
} // namespace

//==============================================================================
void HeldNoteList::add (int channel, int note, int velocity) noexcept
{
    remove (channel, note);

    if (count < maxNotes)
        entries[count++] = { channel, note, velocity };
}

void HeldNoteList::remove (int channel, int note) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        if (entries[i].channel == channel && entries[i].note == note)
        {
            std::move (entries + i + 1, entries + count, entries + i);
            --count;
            return;
        }
    }
}

bool HeldNoteList::contains (int channel, int note) const noexcept
{
    for (int i = 0; i < count; ++i)
        if (entries[i].channel == channel && entries[i].note == note)
            return true;

    return false;
}

//==============================================================================
StepDevice::StepDevice (const MidiFx::Kind& kindToUse, int queueCapacity)
    : MidiFx::Device (kindToUse, queueCapacity), patternStart (std::numeric_limits<double>::quiet_NaN())
{
}

void StepDevice::beginBlock (const MidiFx::Context&) {}

bool StepDevice::startsPattern (const Event&) const
{
    return true;
}

void StepDevice::resetSteps() {}

void StepDevice::reset()
{
    patternStart = std::numeric_limits<double>::quiet_NaN();
    resetSteps();
}

void StepDevice::process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context)
{
    beginBlock (context);
    const double length = stepLength();
    tolerance = context.offline ? 1.0e-9 : 2.0e-4;

    int count = context.gridSteps (length, patternStart, steps, maxSteps);
    int s = 0, i = 0;

    while (i < in.size() || s < count)
    {
        if (i < in.size() && (s >= count || steps[s].time + tolerance >= in[i].time))
        {
            const auto& event = in[i++];
            emitDueEvents (out, event.time);
            const bool playing = isPlayingAt (context, event.time);

            // A key while stopped starts a grid of its own, its first step at the key.
            if (event.isNoteOn() && ! playing && std::isnan (patternStart) && startsPattern (event))
            {
                patternStart = event.time;
                count = context.gridSteps (length, patternStart, steps, maxSteps);
                s = 0;

                while (s < count && steps[s].time < event.time - tolerance)
                    ++s;
            }

            onInput (out, event, context);

            if (! playing && isIdle())
                patternStart = std::numeric_limits<double>::quiet_NaN();
        }
        else
        {
            const auto& step = steps[s++];
            emitDueEvents (out, step.time);
            onStep (out, step, context, length);
        }
    }

    emitDueEvents (out, context.end);
}

//==============================================================================
ArpDevice::ArpDevice (const MidiFx::Kind& kindToUse, int queueCapacity) : StepDevice (kindToUse, queueCapacity) {}

bool ArpDevice::holding() const noexcept
{
    return param (4) > 0.5f;
}

const HeldNoteList& ArpDevice::active() const noexcept
{
    return holding() ? latched : held;
}

double ArpDevice::stepLength() const
{
    return MidiFx::noteValueLength (param (1));
}

bool ArpDevice::isIdle() const
{
    return active().isEmpty();
}

void ArpDevice::resetSteps()
{
    held.clear();
    latched.clear();
    stepCount = 0;
    lastRandom = -1;
}

void ArpDevice::beginBlock (const MidiFx::Context&)
{
    if (! holding())
        latched.clear();
    else if (latched.isEmpty() && ! held.isEmpty())
        latched = held;

    if (active().isEmpty())
        stepCount = 0;
}

void ArpDevice::onInput (MidiFx::EventList& out, const Event& event, const MidiFx::Context&)
{
    if (event.isNoteOn())
    {
        if (active().isEmpty())
            stepCount = 0;

        if (holding() && held.isEmpty())
            latched.clear();

        held.add (event.channel(), event.note(), event.data2 & 127);

        if (holding())
            latched.add (event.channel(), event.note(), event.data2 & 127);
    }
    else if (event.isNoteOff())
    {
        if (! held.contains (event.channel(), event.note()) && ! latched.contains (event.channel(), event.note()))
            emit (out, event);

        held.remove (event.channel(), event.note());
    }
    else
    {
        emit (out, event);
    }
}

int ArpDevice::pickIndex (int style, int n) noexcept
{
    if (n <= 0)
        return 0;

    const int64_t r = stepCount % 1000000;
    const auto upDown = [&]
    {
        if (n == 1)
            return 0;

        const int m = (int) (r % (2 * n - 2));
        return m < n ? m : 2 * n - 2 - m;
    };
    const auto converge = [n] (int c) { return c % 2 == 0 ? c / 2 : n - 1 - c / 2; };

    switch (style)
    {
        case 1: return n - 1 - (int) (r % n);
        case 2: return upDown();
        case 3: return n == 1 ? 0 : n - 1 - upDown();
        case 4:
        {
            const int m = (int) (r % (2 * n));
            return m < n ? m : 2 * n - 1 - m;
        }
        case 5: return converge ((int) (r % n));
        case 6: return converge (n - 1 - (int) (r % n));
        case 8:
        {
            int i = random.nextInt (n);

            if (n > 1 && i == lastRandom)
                i = (i + 1 + random.nextInt (n - 1)) % n;

            lastRandom = i;
            return i;
        }
        default: return (int) (r % n);
    }
}

void ArpDevice::onStep (MidiFx::EventList& out, const MidiFx::GridStep& step, const MidiFx::Context&, double length)
{
    const auto& list = active();

    if (list.isEmpty())
        return;

    const int style = whole (param (0));
    const int octaves = std::clamp (whole (param (3)), 1, 4);

    HeldNoteList::Entry sorted[HeldNoteList::maxNotes];
    const int count = list.size();
    for (int i = 0; i < count; ++i)
        sorted[i] = list[i];

    // By note number, lowest first (an insertion sort: std::stable_sort may allocate).
    if (style != 7)
    {
        for (int i = 1; i < count; ++i)
        {
            const auto moving = sorted[i];
            int j = i;

            for (; j > 0 && sorted[j - 1].note > moving.note; --j)
                sorted[j] = sorted[j - 1];

            sorted[j] = moving;
        }
    }

    HeldNoteList::Entry expanded[128];
    int size = 0;
    for (int k = 0; k < octaves; ++k)
        for (int i = 0; i < count && size < 128; ++i)
            if (sorted[i].note + 12 * k <= 127)
                expanded[size++] = { sorted[i].channel, sorted[i].note + 12 * k, sorted[i].velocity };

    if (size == 0)
        return;

    const double delay = step.index % 2 != 0 ? param (5) * length / 100.0 : 0.0;
    const double onTime = step.time + delay;
    const double offTime = onTime + std::max (param (2) * length / 100.0, shortest);
    const int velocity = whole (param (6));

    auto play = [&] (const HeldNoteList::Entry& entry)
    {
        const int v = MidiFx::clampVelocity (velocity > 0 ? velocity : entry.velocity);
        const auto on = MidiFx::makeNoteOn (onTime, entry.channel, entry.note, v);

        if (delay <= 0.0)
            emit (out, on);
        else
            schedule (on);

        schedule (MidiFx::makeNoteOff (offTime, entry.channel, entry.note));
    };

    if (style == 9)
    {
        const int k = (int) (stepCount % octaves);
        for (int i = 0; i < count; ++i)
            if (sorted[i].note + 12 * k <= 127)
                play ({ sorted[i].channel, sorted[i].note + 12 * k, sorted[i].velocity });
    }
    else
    {
        play (expanded[pickIndex (style, size)]);
    }

    ++stepCount;
}

//==============================================================================
RepeatDevice::RepeatDevice (const MidiFx::Kind& kindToUse, int queueCapacity) : StepDevice (kindToUse, queueCapacity) {}

double RepeatDevice::stepLength() const
{
    return MidiFx::noteValueLength (param (0));
}

double RepeatDevice::gateLength() const noexcept
{
    return std::max (param (1) * stepLength() / 100.0, shortest);
}

bool RepeatDevice::isIdle() const
{
    return held.isEmpty();
}

void RepeatDevice::resetSteps()
{
    held.clear();
}

void RepeatDevice::onInput (MidiFx::EventList& out, const Event& event, const MidiFx::Context&)
{
    const int channel = event.channel(), note = event.note();

    if (event.isNoteOn())
    {
        held.add (channel, note, event.data2 & 127);
        repeatCount[channel][note] = 0;
        lastHit[channel][note] = event.time;
        emit (out, event);
        schedule (MidiFx::makeNoteOff (event.time + gateLength(), channel, note));
    }
    else if (event.isNoteOff() && held.contains (channel, note))
    {
        held.remove (channel, note);
    }
    else
    {
        emit (out, event);
    }
}

void RepeatDevice::onStep (MidiFx::EventList& out, const MidiFx::GridStep& step, const MidiFx::Context&, double)
{
    const double fade = 1.0 - param (2) / 100.0;

    for (int i = 0; i < held.size(); ++i)
    {
        const auto& entry = held[i];

        if (step.time <= lastHit[entry.channel][entry.note] + tolerance)
            continue;

        lastHit[entry.channel][entry.note] = step.time;
        const int n = ++repeatCount[entry.channel][entry.note];
        const int velocity = std::clamp (whole (entry.velocity * std::pow (fade, n)), 1, 127);
        emit (out, MidiFx::makeNoteOn (step.time, entry.channel, entry.note, velocity));
        schedule (MidiFx::makeNoteOff (step.time + gateLength(), entry.channel, entry.note));
    }
}

//==============================================================================
EuclidDevice::EuclidDevice (const MidiFx::Kind& kindToUse, int queueCapacity) : StepDevice (kindToUse, queueCapacity) {}

int EuclidDevice::source() const noexcept
{
    return whole (param (5));
}

double EuclidDevice::stepLength() const
{
    return MidiFx::noteValueLength (param (3));
}

bool EuclidDevice::startsPattern (const Event&) const
{
    return source() != 2;
}

bool EuclidDevice::isIdle() const
{
    return source() == 2 || held.isEmpty();
}

void EuclidDevice::resetSteps()
{
    held.clear();
    nextHeld = 0;
}

void EuclidDevice::onInput (MidiFx::EventList& out, const Event& event, const MidiFx::Context&)
{
    const int channel = event.channel(), note = event.note();
    const bool oneNote = source() == 2;

    if (event.isNoteOff() && oneNote)
        held.remove (channel, note);

    if (oneNote || event.size != 3)
    {
        emit (out, event);
        return;
    }

    if (event.isNoteOn())
    {
        if (held.isEmpty())
            nextHeld = 0;

        held.add (channel, note, event.data2 & 127);
    }
    else if (event.isNoteOff() && held.contains (channel, note))
    {
        held.remove (channel, note);
    }
    else
    {
        emit (out, event);
    }
}

void EuclidDevice::hit (MidiFx::EventList& out, double time, double offTime, int channel, int note, int velocity,
                        bool accent) noexcept
{
    const int v = std::clamp (velocity + (accent ? whole (param (8)) : 0), 1, 127);
    emit (out, MidiFx::makeNoteOn (time, channel, note, v));
    schedule (MidiFx::makeNoteOff (offTime, channel, note));
}

void EuclidDevice::onStep (MidiFx::EventList& out, const MidiFx::GridStep& step, const MidiFx::Context& context,
                           double length)
{
    const int n = std::clamp (whole (param (0)), 1, 32);
    const int k = std::clamp (whole (param (1)), 0, n);
    const int64_t pos = ((step.index + whole (param (2))) % n + n) % n;

    if (k == 0 || (k * pos) % n >= k)
        return;

    const bool accent = pos == 0;
    const double offTime = step.time + std::max (param (4) * length / 100.0, shortest);

    if (source() == 2)
    {
        if (isPlayingAt (context, step.time))
            hit (out, step.time, offTime, 0, MidiFx::clampNote (whole (param (6))), whole (param (7)), accent);

        return;
    }

    if (held.isEmpty())
        return;

    if (source() == 1)
    {
        for (int i = 0; i < held.size(); ++i)
            hit (out, step.time, offTime, held[i].channel, held[i].note, held[i].velocity, accent);
    }
    else
    {
        const auto& entry = held[nextHeld % held.size()];
        ++nextHeld;
        hit (out, step.time, offTime, entry.channel, entry.note, entry.velocity, accent);
    }
}
