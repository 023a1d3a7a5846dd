#pragma once

#include "engine/core/Published.h"
#include "engine/core/Transport.h"
#include "engine/playback/AudioPlaylist.h"
#include "engine/choir/ChoirVoice.h"
#include "song/MidiClip.h"
#include "engine/choir/PitchTracker.h"
#include "song/time/TempoMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A choir track's settings: a plain value, compared field by field, read and
// written as the song file's "choir" object and the page's "choirSettings".
// Every value is kept inside its range by fromVar.
struct ChoirSettings
{
    static constexpr int maxVoices = 16;

    // How a voice's interval counts.
    static constexpr int scaleMode = 0;      // steps of the song's key
    static constexpr int chordMode = 1;      // tones of the chord track's chord
    static constexpr int semitonesMode = 2;  // a fixed interval

    struct Voice
    {
        bool female = false;
        float character = 0.0f;  // -1 .. 1
        int mode = scaleMode;
        int interval = 0;        // -7..7 in scale steps, -4..4 in chord tones, -24..24 in semitones
        int octave = 0;          // -2 .. 2
        float level = 0.0f;      // dB, -36 .. 6
        float pan = 0.0f;        // -1 .. 1
        bool mute = false;
        bool solo = false;

        bool operator== (const Voice&) const = default;
    };

    bool leadFemale = false;
    float lead = 0.0f;     // dB, -60 .. 6
    float choir = 0.0f;    // dB, -36 .. 12
    float spread = 0.8f;   // 0 .. 1
    float timing = 0.5f;   // 0 .. 1
    float pitch = 0.4f;    // 0 .. 1
    float vibrato = 0.2f;  // 0 .. 1
    float hall = 0.25f;    // 0 .. 1
    int chordTrack = 0;    // a track id; 0 for none
    int voiceCount = 0;    // 0 .. 16: the first voiceCount voices are used
    std::array<Voice, maxVoices> voices {};

    // Equal when every field and each used voice, in order, is equal.
    bool operator== (const ChoirSettings& other) const;

    // Lenient: a missing or unusable number keeps its default, every number
    // is clamped (whole numbers rounded first). Anything but an object gives
    // the settings of a new choir track: the defaults with four voices.
    static ChoirSettings fromVar (const juce::var& json);

    // "leadFemale", "lead", "choir", "spread", "timing", "pitch", "vibrato",
    // "hall", "chordTrack" and, when a voice is used, "voices".
    juce::var toVar() const;

    // The same settings with every value brought into its range (a value
    // that isn't a number takes its default), as fromVar would read them.
    ChoirSettings clamped() const;

    // The settings clamped for the track with that id: a chord track naming
    // the track itself becomes none (a choir can't follow its own chords).
    ChoirSettings forTrack (int trackId) const;

    // The largest interval a mode takes.
    static int intervalLimit (int mode) noexcept;
};

// What a choir follows: the song's key changes and the chord track's chords,
// every position already in song samples. Built whole on the message thread
// and published on the choir; the choir reads it on the audio thread.
struct ChoirHarmony
{
    static constexpr uint16_t majorScale = 2741;

    struct Key
    {
        int64_t position = 0;
        int root = 0;                   // pitch class 0..11
        uint16_t scale = majorScale;    // bit i: i semitones above the root

        bool operator== (const Key&) const = default;
    };

    struct Chord
    {
        int64_t position = 0;
        uint16_t pitchClasses = 0;      // bit i: pitch class i (C = 0)

        bool operator== (const Chord&) const = default;
    };

    std::vector<Key> keys;      // by position
    std::vector<Chord> chords;  // by position

    bool operator== (const ChoirHarmony&) const = default;

    // The keys of the song channel and the chords sounding in the chord
    // track's clips (null: no chord track) at the given rate.
    static ChoirHarmony build (const TempoMap& songChannel, const std::vector<MidiClip>* chordClips, double sampleRate);

    // Audio thread. The key in force at a song sample (C major before the
    // first), and the chord sounding there (0 before the first).
    Key keyAt (int64_t position) const noexcept;
    uint16_t chordAt (int64_t position) const noexcept;
};

// The choir of an audio track: up to 16 voices made in real time from the
// track's own vocal (its audio clips), each pitched to a harmony note around
// what the lead sings, humanised, panned and summed with an optional hall.
//
// Capture runs `lookahead` samples ahead of the output: the vocal is read
// from the playlist, fed to the pitch tracker and to the voices' stretchers,
// whose output lines up with the lead. `windows` remember which song samples
// each stretch of capture time came from, so that a jump of the song
// position is noticed and a loop wraps without a gap.
//
// Threads: prepare and makePending on the message thread while the choir
// isn't rendered; process on the audio thread; takeSettings under the
// engine's lock, with what it leaves in the pending choir freed after it; the
// harmony published under that lock.
class Choir
{
public:
    static constexpr int maxVoices = ChoirSettings::maxVoices;
    static constexpr int chunkSamples = 256;
    static constexpr int maxWindows = 64;
    static constexpr int warmUpsPerBlock = 3;

    // Which song samples a stretch of capture time came from.
    struct Window
    {
        int64_t choirTime = 0;
        int64_t source = 0;
        int64_t length = 0;
    };

    Choir();
    ~Choir();

    // Message thread, never while rendered: measures the latency, prepares
    // every voice and the tracker, sizes the buffers and resets the hall.
    void prepare (double rate);

    // Audio thread: sets the lead's level in the track's two channels and
    // adds the choir into them.
    void process (const AudioPlaylist* trackPlaylist, const Transport& transport, float* left, float* right,
                  int numSamples) noexcept;

    // Message thread: a choir holding the new settings and a new, prepared
    // voice for every used place this choir has none for.
    std::unique_ptr<Choir> makePending (const ChoirSettings& newSettings) const;

    // Under the engine's lock: takes the pending choir's settings and every
    // voice for a place still empty here. The pending choir keeps the rest.
    void takeSettings (Choir& pending) noexcept;

    // What changed when a track's choir took new settings.
    struct SettingsChange
    {
        bool changed = false;            // created, or settings unlike the former ones
        bool chordTrackChanged = false;  // created, or another chord track
    };

    // Message thread: the choir in `slot` (made and prepared at the rate when
    // it holds none) takes the settings. Whatever the audio thread will read
    // is built before the lock; under it the settings and new voices go in
    // (and a new choir into the slot); the rest is freed after it.
    static SettingsChange giveSettings (std::unique_ptr<Choir>& slot, const ChoirSettings& settings, double rate,
                                        juce::SpinLock& lock);

    // Message thread: builds the harmony of the song channel and the chord
    // track's clips (null: no chord track) at the rate and, when it differs
    // from the published one, publishes it under the lock: true then.
    bool followHarmony (const TempoMap& songChannel, const std::vector<MidiClip>* chordClips, double rate,
                        juce::SpinLock& lock);

    // The shift in semitones of a voice over the lead note (-1: none), in a
    // key and under a chord (0: none).
    static int voiceInterval (const ChoirSettings::Voice& voice, float leadNote, const ChoirHarmony::Key& key,
                              uint16_t chord) noexcept;

    //==========================================================================
    ChoirSettings settings;
    std::array<std::unique_ptr<ChoirVoice>, maxVoices> voiceEngines;
    PitchTracker tracker;
    Published<std::unique_ptr<ChoirHarmony>> harmony;  // null until one is built
    juce::Reverb hallReverb;
    juce::Reverb::Parameters hallParameters;

    double sampleRate = 0.0;  // 0 until prepared
    int lookahead = 0;        // samples capture runs ahead of the output
    int analysisDelay = 0;    // a voice stretcher's input latency

    bool running = false;
    const AudioPlaylist* playlist = nullptr;  // valid only inside process
    int64_t captureTime = 0, renderTime = 0;
    int64_t captureSource = 0;
    bool loopOn = false;
    int64_t loopStart = 0, loopEnd = 0;
    std::array<Window, maxWindows> windows {};
    int windowCount = 0;
    int warmUpsLeft = 0;
    float leadNote = -1.0f;
    float detectedPitch = -1.0f;
    std::vector<float> captureBuffer, choirLeft, choirRight;
    std::vector<float> lookaheadBuffer;
    float leadGain = 1.0f;
    float choirGain = 1.0f;

    Choir (const Choir&) = delete;
    Choir& operator= (const Choir&) = delete;

private:
    // Capture and the song position of capture times (ChoirProcess.cpp).
    void resync (int64_t songPosition) noexcept;
    void capture (float* destination, int count) noexcept;
    void noteWindow (int64_t source, int64_t length) noexcept;
    bool sourceOf (int64_t time, int64_t& source) const noexcept;
    int64_t windowRemaining (int64_t time) const noexcept;
    void dropWindowsBefore (int64_t time) noexcept;
    void readVocal (int64_t start, int count, float* destination) const noexcept;
    void readThroughWindows (int64_t fromTime, int count, float* destination) const noexcept;

    // One chunk of output (ChoirProcess.cpp) and its voices (ChoirVoices.cpp).
    void renderChunk (float* left, float* right, int count) noexcept;
    void singVoice (ChoirVoice& engine, const ChoirSettings::Voice& voice, bool audible, float norm,
                    bool hasPosition, int64_t songPosition, int count) noexcept;
    void warmUp (ChoirVoice& engine, const ChoirSettings::Voice& voice) noexcept;
    void setVoicePitch (ChoirVoice& engine, const ChoirSettings::Voice& voice, bool hasPosition,
                        int64_t songPosition) noexcept;
    void runHall (int count) noexcept;
};
