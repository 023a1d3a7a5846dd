#include "services/session/ChordSymbols.h"

#include <cmath>

namespace
{
// Chord signs typed from other keyboards, replaced before reading.
constexpr juce::juce_wchar degreeSign = 0x00b0;     // °  dim
constexpr juce::juce_wchar slashedO = 0x00f8;       // ø  m7b5
constexpr juce::juce_wchar delta = 0x0394;          // Δ  maj7
constexpr juce::juce_wchar enDash = 0x2013;         // –  -
constexpr juce::juce_wchar minusSign = 0x2212;      // −  -
constexpr juce::juce_wchar flatSign = 0x266d;       // ♭  b
constexpr juce::juce_wchar sharpSign = 0x266f;      // ♯  #

juce::String replaceChordSigns (const juce::String& text)
{
    juce::String out;
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); )
    {
        const auto c = p.getAndAdvance();
        if (c == '7' && (previous == slashedO || previous == delta))
        {
            previous = c;
            continue;
        }

        switch (c)
        {
            case degreeSign: out << "dim"; break;
            case slashedO: out << "m7b5"; break;
            case delta: out << "maj7"; break;
            case enDash:
            case minusSign: out << "-"; break;
            case flatSign: out << "b"; break;
            case sharpSign: out << "#"; break;
            default: out += juce::String::charToString (c); break;
        }
        previous = c;
    }
    return out;
}

juce::StringArray blankSeparated (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, " ", "");
    tokens.removeEmptyStrings (true);
    return tokens;
}

bool continuesChord (const juce::String& token)
{
    return token == "%" || token == "-" || token == "/" || token == ".";
}
} // namespace

const std::vector<ChordQuality>& chordQualities()
{
    static const std::vector<ChordQuality> table {
        { { "", "maj", "M", "major" }, { 0, 4, 7 } },
        { { "m", "min", "-", "minor", "mi" }, { 0, 3, 7 } },
        { { "7", "dom7", "dom" }, { 0, 4, 7, 10 } },
        { { "maj7", "M7", "ma7", "^7", "^" }, { 0, 4, 7, 11 } },
        { { "m7", "min7", "-7", "mi7" }, { 0, 3, 7, 10 } },
        { { "mMaj7", "mM7", "mmaj7", "m(maj7)", "minmaj7" }, { 0, 3, 7, 11 } },
        { { "dim", "o" }, { 0, 3, 6 } },
        { { "dim7", "o7" }, { 0, 3, 6, 9 } },
        { { "m7b5", "min7b5", "-7b5", "halfdim" }, { 0, 3, 6, 10 } },
        { { "aug", "+", "#5" }, { 0, 4, 8 } },
        { { "sus2" }, { 0, 2, 7 } },
        { { "sus4", "sus" }, { 0, 5, 7 } },
        { { "7sus4", "7sus" }, { 0, 5, 7, 10 } },
        { { "6", "maj6" }, { 0, 4, 7, 9 } },
        { { "m6", "min6" }, { 0, 3, 7, 9 } },
        { { "9", "dom9" }, { 0, 4, 7, 10, 14 } },
        { { "maj9", "M9" }, { 0, 4, 7, 11, 14 } },
        { { "m9", "min9" }, { 0, 3, 7, 10, 14 } },
        { { "add9", "add2" }, { 0, 4, 7, 14 } },
        { { "madd9", "m(add9)", "minadd9" }, { 0, 3, 7, 14 } },
        { { "11" }, { 0, 4, 7, 10, 14, 17 } },
        { { "m11", "min11" }, { 0, 3, 7, 10, 14, 17 } },
        { { "13" }, { 0, 4, 7, 10, 14, 21 } },
        { { "5" }, { 0, 7 } },
    };
    return table;
}

int parseNoteName (const juce::String& text, int& charactersUsed)
{
    charactersUsed = 0;
    if (text.isEmpty())
        return -1;

    int value = 0;
    switch (juce::CharacterFunctions::toUpperCase (text[0]))
    {
        case 'A': value = 9; break;
        case 'B': value = 11; break;
        case 'C': value = 0; break;
        case 'D': value = 2; break;
        case 'E': value = 4; break;
        case 'F': value = 5; break;
        case 'G': value = 7; break;
        default: return -1;
    }

    int used = 1;
    for (; used < text.length(); ++used)
    {
        const auto c = text[used];
        if (c == '#')
            ++value;
        else if (c == 'b')
            --value;
        else
            break;
    }

    charactersUsed = used;
    return ((value % 12) + 12) % 12;
}

bool parseChordSymbol (const juce::String& token, ChordEvent& event)
{
    const auto text = replaceChordSigns (token.trim());

    if (text.equalsIgnoreCase ("N.C.") || text.equalsIgnoreCase ("NC") || text.equalsIgnoreCase ("x"))
    {
        event.root = -1;
        event.bass = -1;
        event.intervals.clear();
        event.name = "N.C.";
        return true;
    }

    const auto slash = text.indexOfChar ('/');
    const auto chordText = slash >= 0 ? text.substring (0, slash) : text;
    const auto bassText = slash >= 0 ? text.substring (slash + 1) : juce::String();

    int used = 0;
    const int root = parseNoteName (chordText, used);
    if (root < 0)
        return false;

    auto suffix = chordText.substring (used);
    for (const char* word : { "maj", "min", "dim", "aug", "sus", "add", "dom" })
        if (suffix.substring (0, 3).equalsIgnoreCase (word))
        {
            suffix = juce::String (word) + suffix.substring (3);
            break;
        }

    int quality = -1;
    const auto& table = chordQualities();
    for (size_t row = 0; row < table.size() && quality < 0; ++row)
        for (const auto& name : table[row].names)
            if (name == suffix)
            {
                quality = (int) row;
                break;
            }
    if (quality < 0)
        return false;

    int bass = -1;
    if (bassText.isNotEmpty())
    {
        int bassUsed = 0;
        bass = parseNoteName (bassText, bassUsed);
        if (bass < 0 || bassUsed != bassText.length())
            return false;
        if (bass == root)
            bass = -1;
    }

    event.root = root;
    event.bass = bass;
    event.intervals = table[(size_t) quality].intervals;
    event.name = chordName (root, quality, bass);
    return true;
}

juce::String chordName (int root, int quality, int bass)
{
    const auto& table = chordQualities();
    const auto pitchClass = [] (int pc) { return ((pc % 12) + 12) % 12; };

    juce::String name (noteNames[(size_t) pitchClass (root)]);
    if (quality >= 0 && quality < (int) table.size())
        name << table[(size_t) quality].names.front();
    if (bass >= 0 && pitchClass (bass) != pitchClass (root))
        name << "/" << noteNames[(size_t) pitchClass (bass)];
    return name;
}

namespace SessionPlayers
{
juce::String make (const juce::String& chords, double start, double barLength, int beatsPerBar, int times,
                   std::vector<ChordEvent>& events)
{
    events.clear();
    const auto text = chords.replaceCharacters ("\r\n\t", "   ");

    std::vector<juce::StringArray> bars;
    if (! text.containsChar ('|'))
    {
        for (const auto& token : blankSeparated (text))
            bars.push_back (juce::StringArray (token));
    }
    else
    {
        juce::StringArray segments;
        segments.addTokens (text, "|", "");
        for (int i = 0; i < segments.size(); ++i)
        {
            auto tokens = blankSeparated (segments[i]);
            if (! tokens.isEmpty())
                bars.push_back (tokens);
            else if (i > 0 && i < segments.size() - 1)
                bars.push_back (juce::StringArray ("%"));
        }
    }

    if (bars.empty())
        return "Type the chords to play: C | Am | F | G, say.";

    times = juce::jlimit (1, 64, times);
    if ((juce::int64) times * (juce::int64) bars.size() > 2048)
        return "That's more than 2048 bars: play fewer times, or fewer bars.";

    const int m = juce::jmax (1, beatsPerBar);
    const double beat = barLength / m;
    const auto barCount = (int) bars.size();

    ChordEvent previous;
    bool havePrevious = false;

    for (int r = 0; r < times; ++r)
        for (int k = 0; k < barCount; ++k)
        {
            const double barStart = start + (double) (r * barCount + k) * barLength;
            const auto& tokens = bars[(size_t) k];
            const int n = tokens.size();

            for (int i = 0; i < n; ++i)
            {
                const double from = barStart + std::round ((double) i * m / n) * beat;
                const double to = barStart + std::round ((double) (i + 1) * m / n) * beat;
                if (! (from + 1.0e-9 < to))
                    continue;

                const auto& token = tokens[i];
                ChordEvent chord;
                if (continuesChord (token))
                {
                    if (! havePrevious)
                        return "The progression starts with \"" + token + "\": there's no chord to go on with yet.";
                    chord = previous;
                }
                else if (! parseChordSymbol (token, chord))
                {
                    return "\"" + token + "\" isn't a chord Velmor knows. Try C, Am, F#m7, Bbmaj7, G/B or Dsus4.";
                }

                if (! events.empty() && events.back().sameChord (chord)
                    && std::abs (events.back().start + events.back().length - from) <= 1.0e-6)
                {
                    events.back().length += to - from;
                }
                else
                {
                    chord.start = from;
                    chord.length = to - from;
                    events.push_back (chord);
                }

                previous = chord;
                havePrevious = true;
            }
        }

    return {};
}
} // namespace SessionPlayers
