#include "plugins/midifx/MidiFxTrackNotes.h"

namespace MidiFx
{
namespace
{
constexpr double slack = 1.0e-9;
}

TrackNotes::TrackNotes() : live (new Entry[(size_t) maxTracks]) {}

void TrackNotes::record (int trackId, const juce::MidiBuffer& midi) noexcept
{
    if (trackId <= 0)
        return;

    Entry* entry = nullptr;
    Entry* oldest = &live[0];

    for (int i = 0; i < maxTracks && entry == nullptr; ++i)
    {
        if (live[(size_t) i].trackId == trackId)
            entry = &live[(size_t) i];
        else if (live[(size_t) i].lastUsed < oldest->lastUsed)
            oldest = &live[(size_t) i];
    }

    if (entry == nullptr)
    {
        entry = oldest;
        entry->trackId = trackId;
        entry->notesNow.reset();
    }

    entry->notesAtBlockStart = entry->notesNow;
    entry->eventCount = 0;
    entry->lastUsed = blockCounter.load (std::memory_order_relaxed);

    for (const auto message : midi)
    {
        if (message.numBytes < 3)
            continue;

        const int status = message.data[0] & 0xf0;
        const int value = message.data[1] & 127;
        BlockEvent event { message.samplePosition, (uint8_t) value, 0, 0 };

        if (status == 0x90 && message.data[2] > 0)
        {
            entry->notesNow.set ((size_t) value);
            event.on = 1;
        }
        else if (status == 0x80 || status == 0x90)
        {
            entry->notesNow.reset ((size_t) value);
        }
        else if (status == 0xb0 && (value == 120 || value == 123))
        {
            entry->notesNow.reset();
            event.allOff = 1;
        }
        else
        {
            continue;
        }

        if (entry->eventCount < maxBlockEvents)
            entry->events[(size_t) entry->eventCount++] = event;
    }
}

const TrackNotes::Entry* TrackNotes::find (int trackId) const noexcept
{
    if (trackId <= 0)
        return nullptr;

    for (int i = 0; i < maxTracks; ++i)
        if (live[(size_t) i].trackId == trackId)
            return &live[(size_t) i];

    return nullptr;
}

NoteMask TrackNotes::liveNotesAt (int trackId, int sample) const noexcept
{
    const auto* entry = find (trackId);

    if (entry == nullptr)
        return {};

    if (entry->lastUsed != blockCounter.load (std::memory_order_relaxed))
        return entry->notesNow;

    auto mask = entry->notesAtBlockStart;

    for (int i = 0; i < entry->eventCount; ++i)
    {
        const auto& event = entry->events[(size_t) i];

        if (event.samplePosition > sample)
            break;

        if (event.allOff != 0)
            mask.reset();
        else if (event.on != 0)
            mask.set (event.note);
        else
            mask.reset (event.note);
    }

    return mask;
}

void TrackNotes::setClipNotes (int trackId, std::vector<ClipNote> notes)
{
    for (auto& [id, list] : clipNotes)
    {
        if (id == trackId)
        {
            list = std::move (notes);
            return;
        }
    }

    clipNotes.emplace_back (trackId, std::move (notes));
}

void TrackNotes::clearClipNotes()
{
    clipNotes.clear();
}

NoteMask TrackNotes::clipNotesAt (int trackId, double position) const
{
    NoteMask mask;

    for (const auto& [id, list] : clipNotes)
    {
        if (id != trackId)
            continue;

        for (const auto& note : list)
            if (note.pitch >= 0 && note.pitch <= 127 && note.start <= position + slack && position < note.end - slack)
                mask.set ((size_t) note.pitch);
    }

    return mask;
}

TrackNotes& trackNotes()
{
    static TrackNotes notes;
    return notes;
}
} // namespace MidiFx
