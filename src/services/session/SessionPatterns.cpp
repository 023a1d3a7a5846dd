#include "services/session/SessionPatterns.h"

namespace SessionPatterns
{
namespace
{
// A table row: the lane's note (0 for the bass and keys rows) and its three texts.
struct Row
{
    int note;
    const char* low;
    const char* medium;
    const char* high;
};

PatternSet fromRows (std::initializer_list<Row> drums, Row bass, Row keys, int level)
{
    PatternSet set;
    for (const auto& row : drums)
        set.drumLanes.push_back ({ row.note, byLevel (level, row.low, row.medium, row.high) });
    set.bass = byLevel (level, bass.low, bass.medium, bass.high);
    set.keys = byLevel (level, keys.low, keys.medium, keys.high);
    return set;
}
} // namespace

int levelOf (double intensity)
{
    const auto x = juce::jlimit (0.0, 1.0, std::isnan (intensity) ? 0.0 : intensity);
    return x < 0.34 ? 0 : (x < 0.67 ? 1 : 2);
}

juce::String byLevel (int level, const juce::String& low, const juce::String& medium, const juce::String& high)
{
    return level <= 0 ? low : (level == 1 ? medium : high);
}

PatternSet fourFour (SessionStyle style, int level)
{
    switch (style)
    {
        case SessionStyle::rock:
            return fromRows ({ { 36, "X.......X.......", "X.......X.X.....", "X.x.....X.X....." },
                               { 38, "....X.......X...", "....X.......X...", "....X.......X..." },
                               { 42, "x.x.x.x.x.x.x.x.", "X.x.X.x.X.x.X.x.", "................" },
                               { 51, "................", "................", "X.x.X.x.X.x.X.x." } },
                             { 0, "R---R---R---R---", "R-R-R-R-R-R-R-R-", "R-RRR-RRR-RRR-5A" },
                             { 0, "B-------C-------", "B---C---C---C---", "B.C.C.C.C.C.C.C." }, level);

        case SessionStyle::ballad:
            return fromRows ({ { 36, "X...............", "X.........x.....", "X.........x....." },
                               { 37, "....x.......x...", "....x.......x...", "................" },
                               { 38, "................", "................", "....X.......X..." },
                               { 42, "x...x...x...x...", "x.x.x.x.x.x.x.x.", "x.x.x.x.x.x.x.x." } },
                             { 0, "R---------------", "R-------5-------", "R-----5-R-----3-" },
                             { 0, "B---------------", "b-a-a-a-b-a-a-a-", "b-a-a-a-a-a-a-a-" }, level);

        case SessionStyle::funk:
            return fromRows ({ { 36, "X..x......X.....", "X..x..x...X..x..", "X..x..x.x.X..x.." },
                               { 38, "....X.......X...", "....X..g.g..X..g", "..g.X..g.g.gX.g." },
                               { 42, "x.x.x.x.x.x.x.x.", "XxXxXxXxXxXxXxXx", "XxXxXxXxXxXxXxXx" },
                               { 46, "................", "................", "......x........." } },
                             { 0, "R..R......R..5..", "R.rR..R.O.R..5.A", "R.rRr.R.O.rR.5rA" },
                             { 0, "..C...C...C...C.", "..c.C..c..C.c...", "c.cC.cC.c.cC.cC." }, level);

        case SessionStyle::house:
            return fromRows ({ { 36, "X...X...X...X...", "X...X...X...X...", "X...X...X...X..." },
                               { 39, "................", "....X.......X...", "....X.......X..." },
                               { 42, "..x...x...x...x.", "................", ".x.x.x.x.x.x.x.x" },
                               { 46, "................", "..x...x...x...x.", "..x...x...x...x." } },
                             { 0, "..R...R...R...R.", "..R-..R-..R-..R-", "R.R-..R-.RR-..RA" },
                             { 0, "..C...C...C...C.", "..C...C...C...C.", "..C.C.C...C.C.C." }, level);

        case SessionStyle::hiphop:
            return fromRows ({ { 36, "X.........X.....", "X......x..X.....", "X......x.xX....x" },
                               { 38, "....X.......X...", "....X.......X...", "....X.......X..." },
                               { 42, "x.x.x.x.x.x.x.x.", "x.x.x.x.x.x.x.x.", "x.xxx.x.x.xxx.x." } },
                             { 0, "R-------..R-----", "R-----.R..R---5-", "R---.R.R..R-.R5A" },
                             { 0, "C---------------", "C-------..C-----", "C---..C-..C-..C-" }, level);

        case SessionStyle::pop:
        default:
            return fromRows ({ { 36, "X.......x.......", "X.....x.X.......", "X.....x.X.x....." },
                               { 38, "....x.......x...", "....X.......X...", "....X.......X..g" },
                               { 42, "x...x...x...x...", "x.x.x.x.x.x.x.x.", "XxxxXxxxXxxxXxxx" },
                               { 46, "................", "................", "..............x." } },
                             { 0, "R-------R-------", "R---R-.RR---5-.A", "R-.RR-.RR-.R5-.A" },
                             { 0, "B-------C-------", "B-.C..C.C-.C..C.", "B.c.C.c.C.c.C.c." }, level);
    }
}

PatternSet threeFour (int level)
{
    return fromRows ({ { 36, "X...........", "X...........", "X.......x..." },
                       { 37, "....x...x...", "....x...x...", "............" },
                       { 38, "............", "............", "....X...X..." },
                       { 42, "x...x...x...", "x.x.x.x.x.x.", "x.x.x.x.x.x." } },
                     { 0, "R-----------", "R---5---5---", "R---5---3---" },
                     { 0, "B-----------", "b---C---C---", "b-a-a-a-a-a-" }, level);
}

PatternSet sixEight (int level)
{
    return fromRows ({ { 36, "X...........", "X...........", "X...x.X....." },
                       { 37, "......x.....", "............", "............" },
                       { 38, "............", "......X.....", "......X....." },
                       { 42, "x.x.x.x.x.x.", "x.x.x.x.x.x.", "x.x.x.x.x.x." } },
                     { 0, "R-----------", "R-----5-----", "R---5-R---5-" },
                     { 0, "B-----------", "b.a.a.b.a.a.", "b.a.a.a.a.a." }, level);
}

PatternSet anyMetre (int steps, int denominator, int level)
{
    steps = juce::jmax (1, steps);
    const int s = denominator < 8 ? 4 : 2;
    const int beats = juce::jmax (1, steps / s);

    const auto blank = juce::String::repeatedString (".", steps);
    auto kick = blank, snare = blank, hat = blank, bass = blank, keys = blank;

    auto put = [] (juce::String& text, int step, const char* letter)
    {
        if (step >= 0 && step < text.length())
            text = text.substring (0, step) + letter + text.substring (step + 1);
    };

    put (kick, 0, "X");
    put (hat, 0, "x");
    put (bass, 0, "R");
    put (keys, 0, level >= 1 ? "b" : "B");

    for (int i = 1; i < beats; ++i)
    {
        const int p = i * s;
        if (level >= 2)
        {
            put (i % 2 == 1 ? snare : kick, p, i % 2 == 1 ? "X" : "x");
            put (keys, p, "C");
        }
        else if (level == 1)
        {
            if (i % 2 == 1)
                put (snare, p, "X");
            put (keys, p, "C");
        }
        else if (i % 2 == 1)
        {
            put (snare, p, "x");
        }
    }

    for (int step = 0; step < steps; step += 2)
        put (hat, step, "x");

    for (auto* text : { &bass, &keys })
        *text = text->substring (0, 1) + text->substring (1).replaceCharacter ('.', '-');

    if (level >= 1 && beats >= 3)
        put (bass, (beats / 2) * s, "5");

    PatternSet set;
    set.drumLanes = { { 36, kick }, { 38, snare }, { 42, hat } };
    set.bass = bass;
    set.keys = keys;
    return set;
}
} // namespace SessionPatterns
