#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

// The song channel: where the tempo changes (and whether it ramps), where the
// time signature and the key change, and the chord track. Every song position
// is kept in quarter notes ("ppq") from the song's start; this type converts
// between that, seconds and bars.
//
// A TempoMap is a plain value, copied freely. The four setters keep its lists
// valid (sorted, clamped, never empty where a default exists) and rebuild the
// two derived tables, so every map in the program can be trusted by the
// conversions. The const members allocate nothing and take no lock: the audio
// thread reads a published copy that is never changed in place.
class TempoMap
{
public:
    struct TempoPoint
    {
        double ppq = 0.0;
        double bpm = 120.0;
        bool ramp = false;  // tempo moves linearly (in quarter notes) to the next point's bpm

        bool operator== (const TempoPoint&) const = default;
    };

    struct Signature
    {
        int bar = 0;  // first bar this signature governs
        int numerator = 4;
        int denominator = 4;

        bool operator== (const Signature&) const = default;
    };

    struct Key
    {
        int bar = 0;
        int root = 0;  // pitch class, C = 0 .. B = 11
        juce::String scale { "major" };

        bool operator== (const Key&) const = default;
    };

    struct Chord
    {
        double ppq = 0.0;
        int root = 0;
        juce::String quality;  // suffix written after the root; empty is the major triad
        int bass = -1;         // slash-chord bass pitch class, -1 for none

        bool operator== (const Chord&) const = default;
    };

    struct Bar
    {
        int index = 0;  // counted from 0
        double start = 0.0;
        int numerator = 4;
        int denominator = 4;
    };

    TempoMap();

    // True when the four lists are equal entry by entry; the derived tables
    // follow from them and are not compared.
    bool equals (const TempoMap& other) const;

    //==========================================================================
    void setTempos (std::vector<TempoPoint> points);
    void setSignatures (std::vector<Signature> changes);
    void setKeys (std::vector<Key> changes);
    void setChords (std::vector<Chord> newChords);

    const std::vector<TempoPoint>& getTempos() const noexcept       { return tempos; }
    const std::vector<double>& getTempoSeconds() const noexcept     { return tempoSeconds; }
    const std::vector<Signature>& getSignatures() const noexcept    { return signatures; }
    const std::vector<double>& getSignaturePpq() const noexcept     { return signaturePpq; }
    const std::vector<Key>& getKeys() const noexcept                { return keys; }
    const std::vector<Chord>& getChords() const noexcept            { return chords; }

    //==========================================================================
    double ppqToSeconds (double ppq) const noexcept;
    double secondsToPpq (double seconds) const noexcept;
    double tempoAt (double ppq) const noexcept;

    Bar barAt (double ppq) const noexcept;
    double barToPpq (int bar) const noexcept;
    double nearestBar (double ppq) const noexcept;

    Key keyAt (double ppq) const noexcept;
    std::optional<Chord> chordAt (double ppq) const noexcept;

    // Moves a position towards the nearest line of a grid laid from the start
    // of its bar; odd lines lie later by swing × grid / 3.
    double quantized (double ppq, double grid, double swing, double strength) const noexcept;

    // The chord marks of a stretch of song time, written into out (at most
    // max): the chord in force at `from` as a mark placed at `from` (root -1,
    // mask 0 and bass -1 when none is), then a mark at each chord change after
    // it and before `to`. Answers the number written. Mark is the transport's
    // chord mark (ppq, segment, root, qualityMask, bass); allocation-free.
    template <typename Mark>
    int chordsInRange (double from, double to, int32_t segment, Mark* out, int32_t max) const noexcept
    {
        if (max < 1 || out == nullptr)
            return 0;

        const double x = (std::isnan (from) ? 0.0 : from) + 1.0e-9;
        int written = 0;

        auto put = [&] (double ppq, int root, int mask, int bass)
        {
            auto& mark = out[written++];
            mark.ppq = ppq;
            mark.segment = segment;
            mark.root = root;
            mark.qualityMask = static_cast<uint16_t> (mask);
            mark.bass = bass;
        };

        // The first chord after x; the one before it is in force.
        auto next = static_cast<size_t> (std::upper_bound (chords.begin(), chords.end(), x,
                                                           [] (double p, const Chord& c) { return p < c.ppq; })
                                         - chords.begin());

        if (next == 0)
            put (from, -1, 0, -1);
        else
        {
            const auto& inForce = chords[next - 1];
            put (from, inForce.root, chordPitchClasses (inForce.quality), inForce.bass);
        }

        for (; next < chords.size() && chords[next].ppq < to && written < max; ++next)
            put (chords[next].ppq, chords[next].root, chordPitchClasses (chords[next].quality), chords[next].bass);

        return written;
    }

    // Seconds from tempo point i to a position at or after it.
    double secondsIn (size_t i, double ppq) const noexcept;

    //==========================================================================
    TempoMap withTempo (double ppq, double bpm) const;
    TempoMap withSignature (double ppq, int numerator, int denominator) const;
    TempoMap withSingleTempo (double bpm) const;

    //==========================================================================
    static const juce::StringArray& scaleNames();
    static const juce::StringArray& getChordQualities();

    // 12-bit pitch-class sets, bit i = i semitones above the root.
    static int scalePitchClasses (const juce::String& scale);
    static int chordPitchClasses (const juce::String& quality);

    static bool isValidDenominator (int denominator) noexcept;

    //==========================================================================
    juce::var toVar() const;
    static TempoMap fromVar (const juce::var& v);

private:
    void rebuild();

    double slopeAfter (size_t i) const noexcept;

    std::vector<TempoPoint> tempos;
    std::vector<double> tempoSeconds;    // seconds at each tempo point
    std::vector<Signature> signatures;
    std::vector<double> signaturePpq;    // position of each signature change's first bar
    std::vector<Key> keys;
    std::vector<Chord> chords;
};

// "C# dorian": the root's name, one space and the scale.
juce::String keyName (const TempoMap::Key& key);
