#include "plugins/midifx/MidiFxOffline.h"

#include "plugins/midifx/MidiFxContext.h"

#include <algorithm>
#include <cmath>

namespace MidiFx
{
namespace
{
double systemClock()
{
    return juce::Time::getMillisecondCounterHiRes();
}

bool isFinite (double value)
{
    return std::isfinite (value);
}
} // namespace

OfflineResult applyToNotes (const std::vector<std::unique_ptr<Device>>& devices, const std::vector<OfflineNote>& notes,
                            const TempoMap& songChannel, double from, double to, const MillisecondClock& clock)
{
    OfflineResult result;
    const auto now = clock != nullptr ? clock : MillisecondClock (systemClock);

    // 1. The notes as note-ons and note-offs.
    std::vector<Event> events;
    events.reserve (notes.size() * 2);

    for (const auto& note : notes)
    {
        if (! isNote (note.pitch) || ! isFinite (note.start) || ! isFinite (note.length)
            || note.start < from - offlineMargin || note.start >= to + offlineMargin)
            continue;

        events.push_back (makeNoteOn (note.start, note.channel, note.pitch, note.velocity));

        const double end = std::max (note.start + offlineShortest,
                                     std::min (to + offlineMargin, note.start + std::max (note.length, offlineShortest)));
        events.push_back (makeNoteOff (end, note.channel, note.pitch));
    }

    // 2. In time order; at one time, ends before anything else.
    std::stable_sort (events.begin(), events.end(), [] (const Event& x, const Event& y)
    {
        if (x.time != y.time)
            return x.time < y.time;

        return x.isNoteOff() && ! y.isNoteOff();
    });

    // 3. The run covers the notes and the range, and a margin after.
    double a = from, b = to;

    if (! events.empty())
    {
        a = std::min (from, events.front().time);
        b = std::max (to, events.back().time);
    }

    const double limit = b + offlineMargin;

    // 4. Step by step.
    std::vector<Event> made;
    Context context;
    EventList input (offlineEvents), output (offlineEvents);
    size_t taken = 0;
    const double began = now();

    for (int64_t k = 0;; ++k)
    {
        const double d = a + (double) k * offlineStep;

        if (! (d < limit))
            break;

        if (d >= b && taken >= events.size())
        {
            const bool pending = std::any_of (devices.begin(), devices.end(),
                                              [] (const auto& device) { return device != nullptr && device->hasPending(); });

            if (! pending)
                break;
        }

        context.prepare (songChannel, d, d + offlineStep, d < b);

        input.clear();

        for (; taken < events.size() && events[taken].time < d + offlineStep; ++taken)
            input.append (events[taken]);

        for (const auto& device : devices)
        {
            if (device == nullptr)
                continue;

            output.clear();
            device->process (input, output, context);
            output.sortByTime();
            input.swap (output);
        }

        made.insert (made.end(), input.begin(), input.end());

        if (now() - began > offlineLimitMs)
        {
            result.cut = d + offlineStep < limit;
            break;
        }

        if (d + offlineStep >= limit)
            break;
    }

    // 5. What the devices still hold ends at the run's end.
    EventList flushed (offlineEvents);

    for (const auto& device : devices)
    {
        if (device == nullptr)
            continue;

        flushed.clear();
        device->flush (flushed, limit);
        made.insert (made.end(), flushed.begin(), flushed.end());
    }

    // 6. and 7. Ends close the oldest open note of their channel and pitch.
    std::stable_sort (made.begin(), made.end(), [] (const Event& x, const Event& y) { return x.time < y.time; });

    std::vector<std::vector<size_t>> open (16 * 128);
    std::vector<size_t> firstOpen (16 * 128, 0);
    std::vector<bool> closed;

    for (const auto& event : made)
    {
        const size_t key = (size_t) event.channel() * 128 + (size_t) event.note();

        if (event.isNoteOn())
        {
            open[key].push_back (result.notes.size());
            closed.push_back (false);
            result.notes.push_back ({ event.note(), event.time, -1.0, event.data2 & 127, (uint8_t) event.channel() });
        }
        else if (event.isNoteOff() && firstOpen[key] < open[key].size())
        {
            const size_t index = open[key][firstOpen[key]++];
            result.notes[index].length = std::max (event.time - result.notes[index].start, offlineShortest);
            closed[index] = true;
        }
    }

    // 8. Notes still open end at the run's end.
    for (size_t i = 0; i < result.notes.size(); ++i)
        if (! closed[i])
            result.notes[i].length = std::max (limit - result.notes[i].start, offlineShortest);

    // 9. By start, then by pitch.
    std::stable_sort (result.notes.begin(), result.notes.end(), [] (const OfflineNote& x, const OfflineNote& y)
    {
        if (x.start != y.start)
            return x.start < y.start;

        return x.pitch < y.pitch;
    });

    return result;
}
} // namespace MidiFx
