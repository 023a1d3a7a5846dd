#pragma once

#include <juce_core/juce_core.h>

#include <vector>

struct ControlPoint;
struct MidiClip;
struct WarpPoint;

// The song file (.tksong) and the JSON forms of the song's objects. The
// number rule and the path rule live here so every reader in the program
// applies them the same way.
namespace SongFile
{
// A JSON value holding an integer, a 64-bit integer or a finite double gives
// that value; anything else (missing, null, text, bool, object, array, NaN,
// infinity) gives the fallback.
double numberOr (const juce::var& value, double fallback);

// Rounds to the nearest whole number, a half going to the even neighbour.
// Not-a-number stays not-a-number; callers clamp before converting.
double roundHalfEven (double value);

// A finite or infinite value clamped into low..high, then truncated toward
// zero. Not-a-number gives low. Never overflows.
int truncatedInt (double value, int low, int high);

// Rounded half-to-even, then clamped into low..high. Not-a-number gives low.
int roundedInt (double value, int low, int high);

// The path rule. A file inside the song file's folder (at any depth) is stored
// relative to it with "/" separators; any other path is stored unchanged.
juce::String storedPath (const juce::String& path, const juce::String& songFile);

// A stored path that is absolute ("/" or "\" first, or a drive letter's ":"
// second) is taken as it is; a relative one is resolved against the song
// file's folder, or taken as it is when there is no song file.
juce::String resolvePath (const juce::String& stored, const juce::String& songFile);

// A controller lane's JSON form: [[time, value], ...]. Reading takes every
// element that is an array of two or more values and cleans the lane into
// low..high (see normaliseControlPoints).
std::vector<ControlPoint> readControlPoints (const juce::var& value, int low, int high);
juce::var writeControlPoints (const std::vector<ControlPoint>& lane);

// The clip object of a track's "clips" list. Reading never fails: whatever
// can't be read keeps its default. Audio files are stored by the path rule
// relative to the song file. The clip's id is left to the track object.
MidiClip readClip (const juce::var& object, const juce::String& songFile);
juce::var writeClip (const MidiClip& clip, const juce::String& songFile);

// Plugin and clip-effect states in standard Base64 (RFC 4648, "=" padding,
// no line breaks). Reading is strict: a character outside the alphabet, "="
// in the first or second place of a group, or a short last group fails and
// leaves bytes untouched.
juce::String toBase64 (const juce::MemoryBlock& bytes);
bool fromBase64 (const juce::String& text, juce::MemoryBlock& bytes);

// A stretch map [[x, y], ...], taken whole or not at all: a negative value, an
// x that doesn't rise or a y that falls empties the map.
std::vector<WarpPoint> readWarp (const juce::var& value);
} // namespace SongFile
