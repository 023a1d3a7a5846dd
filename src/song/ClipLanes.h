#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The lanes a clip carries besides its notes: the pitch-bend and aftertouch
// controller lanes of a MIDI clip, and the named envelopes of every clip.
// Lanes are cleaned whenever they enter a clip so the players only ever see
// sorted points inside their ranges.

// One point of a controller lane: time in quarter notes from the start of the
// clip's content, a whole-number value (pitch bend -8192..8191, aftertouch
// 0..127).
struct ControlPoint
{
    double time = 0.0;
    int value = 0;

    bool operator== (const ControlPoint&) const = default;
};

// One point of an envelope or an automation lane. In a MIDI clip's envelope
// the time is quarter notes from the start of the content; in an audio clip's
// envelope it is seconds from the start of the audio file.
struct LanePoint
{
    double time = 0.0;
    double value = 0.0;

    bool operator== (const LanePoint&) const = default;
};

// A named envelope: "gain", "pan" or "fx:N" on an audio clip, "cc:N" on a
// MIDI clip.
struct ClipEnvelope
{
    juce::String key;
    std::vector<LanePoint> points;

    bool operator== (const ClipEnvelope&) const = default;
};

// Drops points with a non-finite time, clamps values to low..high, sorts by
// time (stably) and keeps the later of two points at the same time.
void normaliseControlPoints (std::vector<ControlPoint>& lane, int low, int high);

// Keeps the first envelope of each valid key, drops unusable points, clamps
// values into the key's range, sorts by time, keeps the earliest 20000
// points and drops envelopes left empty.
void normaliseClipEnvelopes (std::vector<ClipEnvelope>& envelopes, bool audioClip);

// "gain", "pan" and "fx:<digits>" on an audio clip; "cc:<digits>" with a
// number 0..127 on a MIDI clip. Case-sensitive.
bool isValidEnvelopeKey (const juce::String& key, bool audioClip);

// The value range of an envelope key (low, high).
std::pair<double, double> envelopeRange (const juce::String& key);

// The envelope list's JSON form: [{"key": ..., "points": [[time, value], ...]}, ...].
// Reading cleans the list for the clip's kind.
std::vector<ClipEnvelope> envelopesFromVar (const juce::var& value, bool audioClip);
juce::var envelopesToVar (const std::vector<ClipEnvelope>& envelopes);
