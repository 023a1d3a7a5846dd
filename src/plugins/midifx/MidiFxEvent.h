#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

// The timed MIDI messages MIDI FX devices pass each other, and the fixed
// storage they keep them in. Time is in quarter notes on the chain's own clock
// (device time); nothing here allocates after construction, and a full list
// or queue drops what doesn't fit rather than grow.
namespace MidiFx
{
// One MIDI message of 1 to 3 bytes at a device time. Laid out as the
// WebAssembly devices' event record: time at 0, status and the two data bytes
// at 8, the size at 11, four bytes nobody reads at 12.
struct Event
{
    double time = 0.0;
    uint8_t status = 0;  // channel in the low four bits
    uint8_t data1 = 0;   // the note number for notes (its low seven bits)
    uint8_t data2 = 0;   // the velocity for notes
    uint8_t size = 0;    // bytes used, 1 to 3
    uint8_t pad[4] {};

    int channel() const noexcept { return status & 15; }
    int note() const noexcept { return data1 & 127; }

    bool isNoteOn() const noexcept { return size == 3 && (status & 0xf0) == 0x90 && data2 > 0; }
    bool isNoteOff() const noexcept
    {
        return size == 3 && ((status & 0xf0) == 0x80 || ((status & 0xf0) == 0x90 && data2 == 0));
    }
};

static_assert (sizeof (Event) == 16, "an event is 16 bytes");
static_assert (offsetof (Event, time) == 0 && offsetof (Event, status) == 8 && offsetof (Event, data1) == 9
                   && offsetof (Event, data2) == 10 && offsetof (Event, size) == 11 && offsetof (Event, pad) == 12,
               "an event is laid out as the WebAssembly devices' event record");
static_assert (std::is_trivially_copyable_v<Event>);

int clampNote (int note) noexcept;      // into 0..127
int clampVelocity (int velocity) noexcept;  // 1 at or below 0, 127 above it
bool isNote (int note) noexcept;        // 0..127

// Status 0x90 | channel, the note clamped to 0..127, the velocity to 1..127.
Event makeNoteOn (double time, int channel, int note, int velocity) noexcept;
// Status 0x80 | channel, the note clamped to 0..127, velocity 0.
Event makeNoteOff (double time, int channel, int note) noexcept;

// A fixed-capacity array of events, allocated once.
class EventList
{
public:
    explicit EventList (int capacity);

    EventList (const EventList&) = delete;
    EventList& operator= (const EventList&) = delete;

    // False, the event dropped, when the list is full.
    bool append (const Event& event) noexcept;
    void clear() noexcept { count = 0; }

    // A stable insertion sort by time: equal times keep their order.
    void sortByTime() noexcept;

    int size() const noexcept { return count; }
    int capacity() const noexcept { return room; }
    bool isEmpty() const noexcept { return count == 0; }
    bool isFull() const noexcept { return count >= room; }

    const Event& operator[] (int index) const noexcept { return events[(size_t) index]; }
    Event& operator[] (int index) noexcept { return events[(size_t) index]; }

    const Event* begin() const noexcept { return events.get(); }
    const Event* end() const noexcept { return events.get() + count; }

    void swap (EventList& other) noexcept;

private:
    std::unique_ptr<Event[]> events;
    int room = 0;
    int count = 0;
};

// Events always in time order; equal times come out in the order pushed.
// Taking the earliest is constant time: the queue keeps a read position and
// moves its events down only when a push needs the room at the end.
class EventQueue
{
public:
    explicit EventQueue (int capacity);  // at least 1

    EventQueue (const EventQueue&) = delete;
    EventQueue& operator= (const EventQueue&) = delete;

    // Places the event after every event whose time is at or before its own;
    // false, nothing changed, when the queue is full.
    bool push (const Event& event) noexcept;
    // Removes and answers the earliest event; the queue must not be empty.
    Event popFront() noexcept;
    const Event& front() const noexcept { return events[(size_t) head]; }

    // Removes the latest note-on of that channel and note at or before time;
    // false when there is none.
    bool cancelNoteOn (int channel, int note, double time) noexcept;

    // Removes the earliest note-off of that channel and note among the first
    // `within` events; false when there is none there.
    bool cancelNoteOff (int channel, int note, int within) noexcept;

    void clear() noexcept { head = 0; count = 0; }
    int size() const noexcept { return count; }
    int capacity() const noexcept { return room; }
    bool isEmpty() const noexcept { return count == 0; }
    bool isFull() const noexcept { return count >= room; }

    // The i-th event from the earliest.
    const Event& operator[] (int index) const noexcept { return events[(size_t) (head + index)]; }

private:
    std::unique_ptr<Event[]> events;
    int room = 1;
    int head = 0;
    int count = 0;
};

// How often each note of each channel has been started and not yet ended.
class NoteTable
{
public:
    // One more hold (a count of 255 stays); answers the new count.
    int hold (int channel, int note) noexcept;
    // One hold less; true when the note is no longer held (or wasn't).
    bool release (int channel, int note) noexcept;
    // For each held note, note-offs at time into the list: one per hold when
    // onePerHold, else one; then nothing is held.
    void releaseAll (EventList& list, double time, bool onePerHold) noexcept;
    void clear() noexcept;

    int count (int channel, int note) const noexcept { return counts[channel & 15][note & 127]; }
    int total() const noexcept { return held; }

private:
    uint8_t counts[16][128] {};
    int held = 0;
};
} // namespace MidiFx
