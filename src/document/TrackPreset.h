#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class AudioEngine;

// A track preset: the sound of one or more tracks (kind, name, colour,
// instrument, inserts, MIDI FX, board strip, choir…) without their content,
// routing or momentary state, loaded into any song as new tracks.
namespace TrackPreset
{
inline constexpr const char* formatName = "Velmor Track Preset";

// The document of the named tracks in the order given; ids of no track are skipped.
juce::var write (const AudioEngine& engine, const std::vector<int>& trackIds);

// The new tracks' ids in document order; empty when the document isn't a
// track preset. Problems met on the way are added to the list.
std::vector<int> read (AudioEngine& engine, const juce::var& document, juce::StringArray& problems);
} // namespace TrackPreset
