#include "plugins/midifx/MidiFxTimingDevices.h"

#include <algorithm>
#include <cmath>

using MidiFx::Event;

namespace
{
constexpr double shortest = 1.0 / 128.0;

int whole (double value) noexcept
{
    return (int) std::nearbyint (value);
}

template <typename T, typename V>
void fillAll (T (&table)[16][128], V value)
{
    for (auto& channel : table)
        std::fill (std::begin (channel), std::end (channel), (T) value);
}

double msToQuarterNotes (double ms, const MidiFx::Context& context) noexcept
{
    return ms / 60000.0 * context.tempo;
}
} // namespace

//==============================================================================
void VelocityDevice::process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context&)
{
    for (auto event : in)
    {
        if (event.isNoteOn())
        {
            const double v = event.data2 & 127;
            const double low = param (1), high = param (2);
            double d = whole (param (0)) == 1 ? high
                                               : low + (high - low) * std::pow (v / 127.0, std::pow (2.0, -param (3) / 50.0));

            if (param (4) > 0.0f)
                d += (2.0 * ((double) (uint32_t) random.nextInt() / 4294967296.0) - 1.0) * param (4);

            event.data2 = (uint8_t) MidiFx::clampVelocity (whole (d));
        }

        emit (out, event);
    }
}

void VelocityCurveDevice::process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context&)
{
    const double a = std::clamp (param (0) / 100.0, -1.0, 1.0);
    const double power = std::pow (2.5, -a);
    const int lo = std::clamp (whole (param (1)), 1, 127);
    const int hi = std::clamp (whole (param (2)), lo, 127);

    for (auto event : in)
    {
        if (event.isNoteOn())
        {
            double x = (event.data2 & 127) / 127.0;

            if (std::abs (a) >= 0.001)
                x = std::pow (x, power);

            event.data2 = (uint8_t) std::clamp (whole ((hi - lo) * x + lo), 1, 127);
        }

        emit (out, event);
    }
}

//==============================================================================
LengthDevice::LengthDevice (const MidiFx::Kind& kindToUse, int queueCapacity) : MidiFx::Device (kindToUse, queueCapacity)
{
    LengthDevice::reset();
}

void LengthDevice::reset()
{
    fillAll (noteStart, -1.0);
    fillAll (modeAtStart, 0);
    legatoCount = 0;
    legatoGroupTime = -1.0e9;
}

void LengthDevice::process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context)
{
    const double tol = context.offline ? 1.0e-9 : 1.0e-4;

    for (const auto& event : in)
    {
        emitDueEvents (out, event.time);
        const int channel = event.channel(), note = event.note();

        if (event.isNoteOn())
        {
            const double t = event.time;
            const int mode = whole (param (0));
            noteStart[channel][note] = t;
            modeAtStart[channel][note] = (uint8_t) std::clamp (mode, 0, 2);

            if (mode == 0)
            {
                emit (out, event);
                schedule (MidiFx::makeNoteOff (t + std::max (param (2) * MidiFx::noteValueLength (param (1)) / 100.0, shortest),
                                               channel, note));
            }
            else if (mode == 2)
            {
                if (t > legatoGroupTime + tol)
                {
                    for (int i = 0; i < legatoCount; ++i)
                    {
                        if (legato[i].ended != 0)
                        {
                            queueA.cancelNoteOff (legato[i].channel, legato[i].note, 65);
                            emit (out, MidiFx::makeNoteOff (t, legato[i].channel, legato[i].note));
                        }
                    }

                    legatoCount = 0;
                    legatoGroupTime = t;
                }

                if (legatoCount < maxLegato)
                    legato[legatoCount++] = { channel, note, 0 };

                emit (out, event);
            }
            else
            {
                emit (out, event);
            }
        }
        else if (event.isNoteOff())
        {
            const double s = noteStart[channel][note];

            if (s < 0.0)
            {
                emit (out, event);
                continue;
            }

            noteStart[channel][note] = -1.0;
            const double release = event.time;

            switch (modeAtStart[channel][note])
            {
                case 0:
                    break;  // the queued note-off ends it

                case 1:
                    schedule (MidiFx::makeNoteOff (s + (release - s) * param (3) / 100.0, channel, note));
                    break;

                default:
                {
                    bool found = false;

                    for (int i = 0; i < legatoCount; ++i)
                    {
                        if (legato[i].channel == channel && legato[i].note == note && legato[i].ended == 0)
                        {
                            legato[i].ended = 1;
                            schedule (MidiFx::makeNoteOff (release + MidiFx::noteValueLength (param (1)), channel, note));
                            found = true;
                            break;
                        }
                    }

                    if (! found)
                        emit (out, event);
                }
            }
        }
        else
        {
            emit (out, event);
        }
    }

    emitDueEvents (out, context.end);
}

//==============================================================================
EchoDevice::EchoDevice (const MidiFx::Kind& kindToUse, int queueCapacity) : MidiFx::Device (kindToUse, queueCapacity) {}

void EchoDevice::reset()
{
    for (auto& channel : keys)
        for (auto& key : channel)
            key = KeyState {};

    pendingEchoes = 0;
}

void EchoDevice::process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context)
{
    for (const auto& event : in)
    {
        emitDueEvents (out, event.time);
        const int channel = event.channel(), note = event.note();
        auto& key = keys[channel][note];

        if (event.isNoteOn())
        {
            const double t = event.time;

            // Struck again before its end: the echoes recorded so far end.
            if (key.echoCount > 0)
            {
                for (int j = 0; j < key.echoCount; ++j)
                {
                    const double h = key.echoStarts[j];
                    const double end = h <= t ? t : h + std::max (t - key.noteOnTime, shortest);
                    schedule (MidiFx::makeNoteOff (std::max (end, h + shortest), channel, key.echoNotes[j]));
                }

                pendingEchoes = std::max (0, pendingEchoes - key.echoCount);
                key.echoCount = 0;
            }

            const bool dry = param (4) > 0.5f;

            if (dry)
                emit (out, event);

            const double spacing = MidiFx::noteValueLength (param (0));
            key.noteOnTime = t;
            key.spacing = spacing;
            key.dryPlayed = dry ? 1 : 0;
            key.echoCount = 0;

            const auto songKey = context.keyAt (t);
            const int repeats = std::clamp (whole (param (1)), 1, maxEchoes);
            const int steps = whole (param (3));
            double g = event.data2 & 127;

            for (int j = 1; j <= repeats; ++j)
            {
                g = g * param (2) / 100.0;

                if (g < 1.0 || queueA.capacity() < queueA.size() + pendingEchoes + 2)
                    break;

                const int echoNote = songKey.transposeInKey (note, j * steps);

                if (! MidiFx::isNote (echoNote))
                    continue;

                const double start = t + j * spacing;
                key.echoNotes[key.echoCount] = (uint8_t) echoNote;
                key.echoStarts[key.echoCount] = start;
                ++key.echoCount;
                ++pendingEchoes;
                schedule (MidiFx::makeNoteOn (start, channel, echoNote, whole (g)));
            }

            key.active = 1;
        }
        else if (event.isNoteOff())
        {
            if (key.active != 0)
            {
                if (key.dryPlayed != 0)
                    emit (out, event);

                // Each echo lasts as long as the key was held.
                for (int j = 0; j < key.echoCount; ++j)
                    schedule (MidiFx::makeNoteOff (key.echoStarts[j] + std::max (event.time - key.noteOnTime, shortest),
                                                   channel, key.echoNotes[j]));

                pendingEchoes = std::max (0, pendingEchoes - key.echoCount);
                key.echoCount = 0;
                key.active = 0;
            }
            else
            {
                emit (out, event);
            }
        }
        else
        {
            emit (out, event);
        }
    }

    emitDueEvents (out, context.end);
}

//==============================================================================
StrumDevice::StrumDevice (const MidiFx::Kind& kindToUse, int queueCapacity) : MidiFx::Device (kindToUse, queueCapacity)
{
    StrumDevice::reset();
}

void StrumDevice::reset()
{
    fillAll (strumDelay, -1.0);
    strumGroupTime = -1.0e9;
    strumIndex = 0;
    strumUp = 1;
    firstStrum = 1;
}

void StrumDevice::process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context)
{
    const double step = msToQuarterNotes (param (0), context);
    const double window = 0.001 * context.tempo;

    for (int i = 0; i < in.size();)
    {
        const auto& event = in[i];
        emitDueEvents (out, event.time);

        if (event.isNoteOff())
        {
            const double d = strumDelay[event.channel()][event.note()];
            strumDelay[event.channel()][event.note()] = -1.0;

            if (d > 0.0)
                schedule (MidiFx::makeNoteOff (event.time + d, event.channel(), event.note()));
            else
                emit (out, event);

            ++i;
            continue;
        }

        if (! event.isNoteOn())
        {
            emit (out, event);
            ++i;
            continue;
        }

        // The note-ons that follow directly, within 1e-6, are one group.
        Event group[32];
        int count = 0;
        const double t = event.time;

        while (i < in.size() && count < 32 && in[i].isNoteOn() && in[i].time <= t + 1.0e-6)
            group[count++] = in[i++];

        if (t > strumGroupTime + window)
        {
            strumGroupTime = t;
            strumIndex = 0;

            switch (whole (param (1)))
            {
                case 1: strumUp = 0; break;
                case 2: strumUp = firstStrum != 0 ? 1 : (strumUp != 0 ? 0 : 1); break;
                case 3: strumUp = (random.nextInt() & (1 << 30)) != 0 ? 1 : 0; break;
                default: strumUp = 1; break;
            }

            firstStrum = 0;
        }

        const bool up = strumUp != 0;
        std::sort (group, group + count, [up] (const Event& a, const Event& b)
                   { return up ? a.note() < b.note() : a.note() > b.note(); });

        for (int g = 0; g < count; ++g)
        {
            auto note = group[g];
            const int index = strumIndex++;
            note.data2 = (uint8_t) MidiFx::clampVelocity (whole (param (2) / 100.0 * index * 8 + (note.data2 & 127)));
            const double time = std::max (strumGroupTime + index * step, note.time);
            strumDelay[note.channel()][note.note()] = time - note.time;

            if (time <= note.time + 1.0e-9)
            {
                emit (out, note);
            }
            else
            {
                note.time = time;
                schedule (note);
            }
        }
    }

    emitDueEvents (out, context.end);
}

//==============================================================================
HumanizeDevice::HumanizeDevice (const MidiFx::Kind& kindToUse, int queueCapacity)
    : MidiFx::Device (kindToUse, queueCapacity)
{
    HumanizeDevice::reset();
}

void HumanizeDevice::reset()
{
    fillAll (noteOnTime, -1.0e9);
    fillAll (shiftedOnTime, 0.0);
    fillAll (lengthFactor, 1.0);
}

double HumanizeDevice::uniform() noexcept
{
    return (double) (uint32_t) random.nextInt() / 4294967296.0;
}

void HumanizeDevice::process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context)
{
    for (const auto& event : in)
    {
        emitDueEvents (out, event.time);
        const int channel = event.channel(), note = event.note();

        if (event.isNoteOn())
        {
            const double u1 = uniform(), u2 = uniform(), u3 = uniform();
            const double delay = msToQuarterNotes (param (0), context) * (context.offline ? u1 - 0.5 : u1);
            auto shifted = event;
            shifted.data2 = (uint8_t) MidiFx::clampVelocity (whole ((2.0 * u2 - 1.0) * param (1) + (event.data2 & 127)));
            lengthFactor[channel][note] = 1.0 + (2.0 * u3 - 1.0) * param (2) / 100.0;
            noteOnTime[channel][note] = event.time;
            shiftedOnTime[channel][note] = event.time + delay;
            shifted.time = event.time + delay;

            if (delay > 1.0e-9)
                schedule (shifted);
            else
                emit (out, shifted);
        }
        else if (event.isNoteOff())
        {
            if (noteOnTime[channel][note] < -1.0e8)
            {
                emit (out, event);
                continue;
            }

            const double n = noteOnTime[channel][note];
            noteOnTime[channel][note] = -1.0e9;
            double end = shiftedOnTime[channel][note] + std::max ((event.time - n) * lengthFactor[channel][note], shortest);

            if (! context.offline)
                end = std::max (end, event.time);

            auto off = event;
            off.time = end;

            if (end > event.time + 1.0e-9)
                schedule (off);
            else
                emit (out, off);
        }
        else
        {
            emit (out, event);
        }
    }

    emitDueEvents (out, context.end);
}
