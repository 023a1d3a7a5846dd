#pragma once

#include "song/MidiNote.h"

// Notes for the song tests, with the record's defaults for what isn't given.
namespace song_test
{
inline MidiNote makeNote (int pitch, double start, double length, float velocity = 100.0f / 127.0f)
{
    MidiNote note;
    note.pitch = pitch;
    note.start = start;
    note.length = length;
    note.velocity = velocity;
    return note;
}
} // namespace song_test
