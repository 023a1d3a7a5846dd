#include "plugins/midifx/MidiFxTrackNotes.h"

namespace MidiFx
{
namespace
{
constexpr double slack = 1.0e-9;
}

void TrackNotes::record (int, const juce::MidiBuffer&)
{
    // Nothing reads other tracks' live notes until the devices that follow them exist.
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
