#include "plugins/midifx/MidiFxEvent.h"

#include <algorithm>
#include <cstring>

namespace MidiFx
{
int clampNote (int note) noexcept
{
    return std::clamp (note, 0, 127);
}

int clampVelocity (int velocity) noexcept
{
    return velocity <= 0 ? 1 : std::min (velocity, 127);
}

bool isNote (int note) noexcept
{
    return note >= 0 && note <= 127;
}

Event makeNoteOn (double time, int channel, int note, int velocity) noexcept
{
    Event event;
    event.time = time;
    event.status = (uint8_t) (0x90 | (channel & 15));
    event.data1 = (uint8_t) clampNote (note);
    event.data2 = (uint8_t) clampVelocity (velocity);
    event.size = 3;
    return event;
}

Event makeNoteOff (double time, int channel, int note) noexcept
{
    Event event;
    event.time = time;
    event.status = (uint8_t) (0x80 | (channel & 15));
    event.data1 = (uint8_t) clampNote (note);
    event.data2 = 0;
    event.size = 3;
    return event;
}

//==============================================================================
EventList::EventList (int capacity)
    : events (new Event[(size_t) std::max (capacity, 0)]), room (std::max (capacity, 0))
{
}

bool EventList::append (const Event& event) noexcept
{
    if (count >= room)
        return false;

    events[(size_t) count++] = event;
    return true;
}

void EventList::sortByTime() noexcept
{
    for (int i = 1; i < count; ++i)
    {
        const Event moving = events[(size_t) i];
        int j = i;

        while (j > 0 && events[(size_t) j - 1].time > moving.time)
        {
            events[(size_t) j] = events[(size_t) j - 1];
            --j;
        }

        events[(size_t) j] = moving;
    }
}

void EventList::swap (EventList& other) noexcept
{
    std::swap (events, other.events);
    std::swap (room, other.room);
    std::swap (count, other.count);
}

//==============================================================================
EventQueue::EventQueue (int capacity)
    : events (new Event[(size_t) std::max (capacity, 1)]), room (std::max (capacity, 1))
{
}

bool EventQueue::push (const Event& event) noexcept
{
    if (count >= room)
        return false;

    // The room at the end is taken back from events already read.
    if (head + count >= room)
    {
        std::memmove (events.get(), events.get() + head, (size_t) count * sizeof (Event));
        head = 0;
    }

    int at = head + count;

    while (at > head && events[(size_t) at - 1].time > event.time)
    {
        events[(size_t) at] = events[(size_t) at - 1];
        --at;
    }

    events[(size_t) at] = event;
    ++count;
    return true;
}

Event EventQueue::popFront() noexcept
{
    const Event first = events[(size_t) head];
    --count;
    head = count == 0 ? 0 : head + 1;
    return first;
}

bool EventQueue::cancelNoteOn (int channel, int note, double time) noexcept
{
    for (int i = head + count - 1; i >= head; --i)
    {
        const auto& event = events[(size_t) i];

        if (event.isNoteOn() && event.channel() == (channel & 15) && event.note() == (note & 127) && event.time <= time)
        {
            std::memmove (events.get() + i, events.get() + i + 1, (size_t) (head + count - 1 - i) * sizeof (Event));
            --count;

            if (count == 0)
                head = 0;

            return true;
        }
    }

    return false;
}

bool EventQueue::cancelNoteOff (int channel, int note, int within) noexcept
{
    for (int i = head; i < head + std::min (count, within); ++i)
    {
        const auto& event = events[(size_t) i];

        if (event.isNoteOff() && event.channel() == (channel & 15) && event.note() == (note & 127))
        {
            std::memmove (events.get() + i, events.get() + i + 1, (size_t) (head + count - 1 - i) * sizeof (Event));
            --count;

            if (count == 0)
                head = 0;

            return true;
        }
    }

    return false;
}

//==============================================================================
int NoteTable::hold (int channel, int note) noexcept
{
    auto& c = counts[channel & 15][note & 127];

    if (c < 255)
    {
        ++c;
        ++held;
    }

    return c;
}

bool NoteTable::release (int channel, int note) noexcept
{
    auto& c = counts[channel & 15][note & 127];

    if (c == 0)
        return true;

    --c;
    --held;
    return c == 0;
}

void NoteTable::releaseAll (EventList& list, double time, bool onePerHold) noexcept
{
    if (held > 0)
    {
        for (int channel = 0; channel < 16; ++channel)
        {
            for (int note = 0; note < 128; ++note)
            {
                const int c = counts[channel][note];
                const int offs = onePerHold ? c : (c > 0 ? 1 : 0);

                for (int i = 0; i < offs; ++i)
                    list.append (makeNoteOff (time, channel, note));
            }
        }
    }

    clear();
}

void NoteTable::clear() noexcept
{
    std::memset (counts, 0, sizeof (counts));
    held = 0;
}
} // namespace MidiFx
