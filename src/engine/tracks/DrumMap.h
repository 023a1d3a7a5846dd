#pragma once

#include <juce_core/juce_core.h>

// An instrument track's drum map: names for MIDI notes ("names": note number
// in decimal -> a name of 1 to 40 characters) and the notes shown as drum
// rows, in order ("rows"). Whatever comes from a song file or the page passes
// through here, so a track only ever holds a well-formed map or nothing.
//
// The cleaned map ("names" then "rows"), or void when the input isn't an
// object or keeps neither a name nor a row. Name keys must be one to three
// digits naming 0..127 ("007" is kept as "7"; a later key for the same note
// wins); names are cut to 40 characters and empty ones dropped. Rows keep
// numbers only (not booleans or texts), as integers within 0..127, each once.
juce::var cleanDrumMap (const juce::var& map);
