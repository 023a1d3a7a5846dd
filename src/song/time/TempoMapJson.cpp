// The song channel's JSON form, shared by the song file and the page: one
// object of four lists whose entries are arrays of fixed positions.

#include "song/time/TempoMap.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier temposKey { "tempos" };
const juce::Identifier signaturesKey { "signatures" };
const juce::Identifier keysKey { "keys" };
const juce::Identifier chordsKey { "chords" };

double numberOr (const juce::var& v, double fallback)
{
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        const auto d = static_cast<double> (v);
        return std::isfinite (d) ? d : fallback;
    }

    return fallback;
}

// Clamped before the conversion so no stored value can overflow an int.
int intOr (const juce::var& v, int fallback)
{
    return (int) std::clamp (numberOr (v, fallback), -1000000.0, 1000000.0);
}

// Calls fn with each entry of the list under key that is an array of at
// least minSize values; anything else there is skipped.
template <typename Fn>
void forEachEntry (const juce::var& v, const juce::Identifier& key, int minSize, Fn fn)
{
    const auto list = v.getProperty (key, {});

    if (const auto* entries = list.getArray())
        for (const auto& entry : *entries)
            if (const auto* values = entry.getArray(); values != nullptr && values->size() >= minSize)
                fn (*values);
}

juce::var array (std::initializer_list<juce::var> values)
{
    juce::Array<juce::var> entry;
    entry.addArray (values);
    return entry;
}
} // namespace

juce::var TempoMap::toVar() const
{
    juce::Array<juce::var> tempoList, signatureList, keyList;

    for (const auto& p : tempos)
        tempoList.add (array ({ p.ppq, p.bpm, p.ramp }));

    for (const auto& s : signatures)
        signatureList.add (array ({ s.bar, s.numerator, s.denominator }));

    for (const auto& k : keys)
        keyList.add (array ({ k.bar, k.root, k.scale }));

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (temposKey, tempoList);
    object->setProperty (signaturesKey, signatureList);
    object->setProperty (keysKey, keyList);

    if (! chords.empty())
    {
        juce::Array<juce::var> chordList;

        for (const auto& c : chords)
            chordList.add (array ({ c.ppq, c.root, c.quality, c.bass }));

        object->setProperty (chordsKey, chordList);
    }

    return juce::var (object.release());
}

TempoMap TempoMap::fromVar (const juce::var& v)
{
    TempoMap map;

    std::vector<TempoPoint> points;
    forEachEntry (v, temposKey, 2, [&] (const juce::Array<juce::var>& e)
    {
        const TempoPoint p { numberOr (e[0], -1.0), numberOr (e[1], 120.0), e.size() > 2 && static_cast<bool> (e[2]) };

        if (p.ppq >= 0.0)
            points.push_back (p);
    });

    if (! points.empty())
        map.setTempos (std::move (points));

    std::vector<Signature> changes;
    forEachEntry (v, signaturesKey, 3, [&] (const juce::Array<juce::var>& e)
    {
        const Signature s { intOr (e[0], -1), intOr (e[1], 4), intOr (e[2], 4) };

        if (s.bar >= 0)
            changes.push_back (s);
    });

    if (! changes.empty())
        map.setSignatures (std::move (changes));

    std::vector<Key> keyChanges;
    forEachEntry (v, keysKey, 3, [&] (const juce::Array<juce::var>& e)
    {
        Key k { intOr (e[0], -1), intOr (e[1], 0), e[2].toString() };

        if (k.bar >= 0)
            keyChanges.push_back (std::move (k));
    });

    if (! keyChanges.empty())
        map.setKeys (std::move (keyChanges));

    std::vector<Chord> chordList;
    forEachEntry (v, chordsKey, 3, [&] (const juce::Array<juce::var>& e)
    {
        chordList.push_back ({ numberOr (e[0], -1.0), intOr (e[1], 0), e[2].toString(),
                               e.size() > 3 ? intOr (e[3], -1) : -1 });
    });

    if (! chordList.empty())
        map.setChords (std::move (chordList));

    return map;
}
