#include "plugins/midifx/MidiFxKey.h"

namespace MidiFx
{
const NamedMask scaleMasks[13] {
    { "major", 2741 },           { "minor", 1453 },         { "dorian", 1709 },
    { "phrygian", 1451 },        { "lydian", 2773 },        { "mixolydian", 1717 },
    { "locrian", 1387 },         { "harmonic minor", 2477 }, { "melodic minor", 2733 },
    { "major pentatonic", 661 }, { "minor pentatonic", 1193 }, { "blues", 1257 },
    { "chromatic", 4095 },
};

const NamedMask chordQualityMasks[19] {
    { "", 145 },     { "m", 137 },     { "7", 1169 },     { "maj7", 2193 }, { "m7", 1161 },
    { "6", 657 },    { "m6", 649 },    { "9", 1173 },     { "maj9", 2197 }, { "m9", 1165 },
    { "add9", 149 }, { "sus2", 133 },  { "sus4", 161 },   { "7sus4", 1185 }, { "dim", 73 },
    { "dim7", 585 }, { "m7b5", 1097 }, { "aug", 273 },    { "5", 129 },
};

uint16_t scaleMask (const juce::String& scaleName)
{
    for (const auto& scale : scaleMasks)
        if (scaleName == scale.name)
            return scale.mask;

    return majorMask;
}

uint16_t chordQualityMask (const juce::String& quality)
{
    for (const auto& chord : chordQualityMasks)
        if (quality == chord.name)
            return chord.mask;

    return 145;
}

//==============================================================================
bool Key::contains (int note) const noexcept
{
    return mask == 0 || (mask >> pitchClass (note - root)) & 1;
}

int Key::nearestInKey (int note, int direction) const noexcept
{
    if (contains (note))
        return note;

    for (int i = 1; i <= 11; ++i)
    {
        if (direction <= 0 && contains (note - i))
            return note - i;

        if (direction >= 0 && contains (note + i))
            return note + i;
    }

    return note;
}

int Key::transposeInKey (int note, int steps) const noexcept
{
    if (steps == 0)
        return note;

    int start = note;

    if (mask != 0 && ! contains (note))
    {
        for (int i = 1; i <= 11; ++i)
        {
            if (contains (note - i))
            {
                start = note - i;
                break;
            }
        }
    }

    int s = start;
    const int direction = steps > 0 ? 1 : -1;

    for (int k = 0; k < (steps > 0 ? steps : -steps); ++k)
    {
        s += direction;

        for (int more = 0; more < 12 && ! contains (s); ++more)
            s += direction;
    }

    return note + (s - start);
}

Key Key::forChords (int chordRoot) const noexcept
{
    if (mask == 0 || mask == 4095)
        return { pitchClass (chordRoot), majorMask };

    if (mask == 661)
        return { root, majorMask };

    if (mask == 1193 || mask == 1257)
        return { root, minorMask };

    return *this;
}
} // namespace MidiFx
