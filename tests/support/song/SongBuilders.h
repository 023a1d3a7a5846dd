#pragma once

#include "song/MidiClip.h"
#include "song/MidiNote.h"
#include "song/time/TempoMap.h"

#include <memory>
#include <utility>
#include <vector>

// Notes, clips, clip-effect records and tempo maps for tests, each field
// given or left at the record's own default.
namespace song_test
{
// A velocity a song file holds exactly (100 on its 1..127 scale).
constexpr float fileVelocity = 100.0f / 127.0f;

inline MidiNote makeNote (int pitch, double start, double length, float velocity = fileVelocity, bool muted = false)
{
    MidiNote note;
    note.pitch = pitch;
    note.start = start;
    note.length = length;
    note.velocity = velocity;
    note.muted = muted;
    return note;
}

// A MIDI clip (id 0 lets the engine choose one).
inline MidiClip makeClip (int id, double start, double length, std::vector<MidiNote> notes = {}, double offset = 0.0,
                          bool muted = false)
{
    MidiClip clip;
    clip.id = id;
    clip.start = start;
    clip.length = length;
    clip.offset = offset;
    clip.muted = muted;
    clip.notes = std::move (notes);
    return clip;
}

// `count` clips of the same notes one after another, ids from 1.
inline std::vector<MidiClip> copies (int count, const std::vector<MidiNote>& notes, double length = 4.0)
{
    std::vector<MidiClip> clips;
    for (int i = 0; i < count; ++i)
        clips.push_back (makeClip (i + 1, i * length, length, notes));
    return clips;
}

// An audio clip playing `audioLength` seconds of the file from `audioOffset`.
inline MidiClip audioClip (const juce::String& file, double start, double audioLength, double audioOffset = 0.0)
{
    MidiClip clip;
    clip.audioFile = file;
    clip.start = start;
    clip.audioLength = audioLength;
    clip.audioOffset = audioOffset;
    return clip;
}

// A clip effect's record: the plugin it names and the state it keeps.
inline std::shared_ptr<const ClipEffect> clipEffect (const juce::String& pluginId, const juce::String& name,
                                                     const juce::String& format, const juce::String& file = {},
                                                     juce::MemoryBlock state = {})
{
    auto effect = std::make_shared<ClipEffect>();
    effect->file = file;
    effect->pluginId = pluginId;
    effect->name = name;
    effect->format = format;
    effect->state = std::move (state);
    return effect;
}

// Tempos (and signatures, when given) set on a fresh map.
inline TempoMap mapWith (std::vector<TempoMap::TempoPoint> tempos, std::vector<TempoMap::Signature> signatures = {})
{
    TempoMap map;
    map.setTempos (std::move (tempos));

    if (! signatures.empty())
        map.setSignatures (std::move (signatures));

    return map;
}

// One tempo from the start, no ramp.
inline TempoMap steadyTempo (double bpm)
{
    return mapWith ({ { 0.0, bpm, false } });
}

// Signatures on a fresh map, its tempo left as it starts.
inline TempoMap mapWithSignatures (std::vector<TempoMap::Signature> changes)
{
    TempoMap map;
    map.setSignatures (std::move (changes));
    return map;
}
} // namespace song_test
