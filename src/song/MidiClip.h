#pragma once

#include "song/ClipEffect.h"
#include "song/ClipLanes.h"
#include "song/MidiNote.h"

#include <memory>
#include <vector>

// One point of an audio clip's stretch map, in seconds: x a moment of the
// clip's audio file, y its place in the stretched time. Along a map x rises
// strictly and y never falls; both are 0 or more.
struct WarpPoint
{
    double x = 0.0;
    double y = 0.0;

    bool operator== (const WarpPoint&) const = default;
};

// Strip-silence settings of an audio clip.
struct SilenceSettings
{
    bool on = false;
    double threshold = -50.0; // dB
    double shortest = 0.15;   // seconds: the shortest stretch that counts as silence
    double fade = 0.01;       // seconds: the fade put at each cut

    // Any object turns the settings on (missing keys keep their defaults,
    // values are clamped); any other value gives them off with the defaults.
    static SilenceSettings fromVar (const juce::var& value);

    // {"threshold", "shortest", "fade"}: the object that turns them on.
    juce::var toVar() const;

    // Off settings are equal whatever their numbers; on settings compare their
    // numbers (NaN equals nothing).
    static bool equals (const SilenceSettings& a, const SilenceSettings& b);
};

// The one clip record of a track, MIDI or audio: a clip is an audio clip
// exactly when it names an audio file. A plain value; copies share the effect.
struct MidiClip
{
    int id = 0;              // unique in the song; 0 until the engine gives one
    double start = 0.0;      // quarter notes from the song's start
    double length = 4.0;     // quarter notes
    double offset = 0.0;     // where in its content the clip starts, quarter notes
    bool muted = false;
    juce::uint32 seed = 0;
    std::vector<MidiNote> notes;
    std::vector<ControlPoint> pitchBend;   // -8192..8191
    std::vector<ControlPoint> aftertouch;  // 0..127
    juce::String audioFile;  // full path; empty for a MIDI clip
    double audioOffset = 0.0; // seconds into the audio file at the clip's start
    double audioLength = 0.0; // seconds played from audioOffset
    double gain = 0.0;       // dB
    double fadeIn = 0.0;     // seconds
    double fadeOut = 0.0;    // seconds
    juce::String sourceFile; // what audioFile was rendered from (full path); empty when none
    double sourceOffset = 0.0; // seconds
    double sourceLength = 0.0; // seconds
    double sourceTempo = 0.0;  // bpm; 0 = none given
    double pitch = 0.0;        // semitones of the render
    bool reversed = false;
    bool followTempo = false;
    std::shared_ptr<const ClipEffect> effect;
    std::vector<WarpPoint> warp;
    SilenceSettings silence;
    std::vector<ClipEnvelope> envelopes;

    bool isAudio() const noexcept { return audioFile.isNotEmpty(); }

    // True when the render follows the song's tempo: followTempo on, a source
    // tempo above 0 and a source file named.
    bool followsTempo() const noexcept;

    // Every field equal in order (numbers with ==, lists element by element),
    // the silence settings through SilenceSettings::equals and the effect by
    // its serial (0 for none).
    bool operator== (const MidiClip& other) const;
};
