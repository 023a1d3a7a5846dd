#include "services/session/SessionPlayer.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double shortestNote = 1.0 / 64.0;
constexpr double releaseGap = 0.02;
constexpr double shortSteps = 1.4;

SessionStyle knownStyle (SessionStyle style)
{
    const auto n = (int) style;
    return n >= 0 && n <= 5 ? style : SessionStyle::pop;
}

int mod12 (int x)
{
    return ((x % 12) + 12) % 12;
}

bool hasInterval (const ChordEvent& chord, int interval)
{
    return std::find (chord.intervals.begin(), chord.intervals.end(), interval) != chord.intervals.end();
}

// Halves to even, as the players round velocities.
double roundEven (double x)
{
    return std::nearbyint (x);
}
} // namespace

SessionPlayer::Feel SessionPlayer::feelFor (SessionStyle style)
{
    switch (knownStyle (style))
    {
        case SessionStyle::ballad: return { 0.5, false, false, 8 };
        case SessionStyle::funk: return { 0.54, true, false, 4 };
        case SessionStyle::house: return { 0.5, true, true, 8 };
        case SessionStyle::hiphop: return { 0.58, false, true, 4 };
        case SessionStyle::rock:
        case SessionStyle::pop:
        default: return { 0.5, false, false, 4 };
    }
}

SessionPlayer::SessionPlayer (PlayerRole playerRole, SessionStyle playerStyle, const std::vector<ChordEvent>& chordEvents,
                              double from, double to, int numerator, int denominator, double playIntensity,
                              juce::uint32 seed)
    : role (playerRole),
      style (knownStyle (playerStyle)),
      feel (feelFor (style)),
      chords (chordEvents),
      rangeStart (from),
      rangeEnd (to),
      intensity (juce::jlimit (0.0, 1.0, std::isnan (playIntensity) ? 0.0 : playIntensity)),
      generator (seed)
{
    playLevel = SessionPatterns::levelOf (intensity);
    velocityOffset = playLevel == 0 ? -10 : (playLevel == 1 ? 0 : 6);

    numerator = juce::jmax (1, numerator);
    denominator = juce::jmax (1, denominator);
    barLength = numerator * 4.0 / denominator;
    steps = juce::jmax (1, (int) std::round (barLength * 4.0));
    stepLen = barLength / steps;

    if (numerator == 4 && denominator == 4)
        set = SessionPatterns::fourFour (style, playLevel);
    else if (numerator == 3 && denominator == 4)
        set = SessionPatterns::threeFour (playLevel);
    else if ((numerator == 6 || numerator == 12) && denominator == 8)
        set = SessionPatterns::sixEight (playLevel);
    else
        set = SessionPatterns::anyMetre (steps, denominator, playLevel);
}

juce::juce_wchar SessionPlayer::patternChar (const juce::String& pattern, int step)
{
    if (pattern.isEmpty())
        return '.';
    const int n = pattern.length();
    return pattern[((step % n) + n) % n];
}

//==============================================================================
double SessionPlayer::draw()
{
    const juce::uint64 a = generator();
    const juce::uint64 b = generator();
    const juce::uint64 k = (b << 21) + (a >> 11);
    return -1.0 + 2.0 * (double) k / 9007199254740992.0;  // 2^53
}

int SessionPlayer::velocity (double base, double spread)
{
    const auto u = draw();
    return juce::jlimit (1, 127, (int) roundEven (base + velocityOffset + u * spread));
}

double SessionPlayer::stepTime (double barStart, int step)
{
    double t = barStart + step * stepLen;
    if (step % 2 == 1 && feel.swing > 0.5)
        t += (feel.swing - 0.5) * 2.0 * stepLen;

    double spread = 0.006;
    if (role == PlayerRole::drums)
        spread = feel.tightDrums ? 0.0 : 0.004;
    return t + draw() * spread;
}

void SessionPlayer::addNote (int pitch, double start, double length, int vel)
{
    if (pitch < 0 || pitch > 127)
        return;
    MidiNote note;
    note.pitch = pitch;
    note.start = start;
    note.length = juce::jmax (shortestNote, length);
    note.velocity = (float) vel / 127.0f;
    notes.push_back (note);
}

void SessionPlayer::startNote (int pitch, double time, int vel, bool isShort)
{
    const auto same = std::find_if (sounding.begin(), sounding.end(), [pitch] (const Sounding& s) { return s.pitch == pitch; });
    if (same != sounding.end())
    {
        addNote (same->pitch, same->start,
                 juce::jmin (same->isShort ? shortSteps * stepLen : 1.0e9, time - same->start - releaseGap), same->velocity);
        sounding.erase (same);
    }
    sounding.push_back ({ pitch, time, vel, isShort });
}

void SessionPlayer::releaseAll (double time)
{
    for (const auto& s : sounding)
    {
        auto length = time - s.start - releaseGap;
        if (s.isShort)
            length = juce::jmin (length, shortSteps * stepLen);
        addNote (s.pitch, s.start, length, s.velocity);
    }
    sounding.clear();
}

int SessionPlayer::chordAt (double time) const
{
    for (size_t i = 0; i < chords.size(); ++i)
        if (chords[i].start - 1.0e-6 <= time && chords[i].start + chords[i].length - 1.0e-6 > time)
            return (int) i;
    return -1;
}

int SessionPlayer::nextChord (double time) const
{
    for (size_t i = 0; i < chords.size(); ++i)
        if (chords[i].start > time + 1.0e-6)
            return (int) i;
    return -1;
}

bool SessionPlayer::changedFrom (int chord) const
{
    return chord >= 0 && lastChord >= 0 && ! chords[(size_t) chord].sameChord (chords[(size_t) lastChord]);
}

//==============================================================================
std::vector<MidiNote> SessionPlayer::run()
{
    notes.clear();
    sounding.clear();

    const int bars = juce::jmax (1, (int) std::ceil ((rangeEnd - rangeStart) / barLength - 1.0e-9));
    for (int i = 0; i < bars; ++i)
    {
        const double barStart = rangeStart + i * barLength;
        if (role == PlayerRole::drums)
            playDrums (i, bars, barStart);
        else if (role == PlayerRole::bass)
            playBass (barStart);
        else
            playKeys (barStart);
    }
    releaseAll (rangeEnd);

    std::vector<MidiNote> kept;
    kept.reserve (notes.size());
    for (auto note : notes)
    {
        if (note.start >= rangeEnd - 1.0e-6)
            continue;
        note.start = juce::jmax (note.start, rangeStart);
        note.length = juce::jmax (shortestNote, juce::jmin (rangeEnd - note.start, note.length));
        kept.push_back (note);
    }

    std::stable_sort (kept.begin(), kept.end(), [] (const MidiNote& a, const MidiNote& b)
                      { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
    return kept;
}

void SessionPlayer::playDrums (int bar, int bars, double barStart)
{
    const int period = juce::jmax (1, feel.fillEvery);
    int count = 0;
    if (playLevel > 0 && bar % period == period - 1 && bar < bars - 1)
        count = juce::jmin (playLevel == 2 ? 8 : 4, steps / 2);
    const int fillStart = steps - count;

    if (bar == 0 || (playLevel > 0 && bar % period == 0))
    {
        const int v = velocity (108, 6);
        const double t = stepTime (barStart, 0);
        addNote (49, t, 0.5, v);
    }

    for (const auto& lane : set.drumLanes)
    {
        if (lane.pattern.isEmpty())
            continue;
        for (int step = 0; step < steps; ++step)
        {
            const auto letter = patternChar (lane.pattern, step);
            if (letter == '.' || letter == '-')
                continue;
            if (count > 0 && step >= fillStart && ! (lane.note == 36 && step == fillStart))
                continue;

            const double base = letter == 'X' ? 112 : (letter == 'g' ? 44 : 90);
            const int v = velocity (base, letter == 'g' ? 4 : 7);
            const double t = stepTime (barStart, step);
            addNote (lane.note, t, 0.1, v);
        }
    }

    static constexpr int fillNotes[] { 38, 38, 38, 38, 50, 47, 45, 43 };
    for (int k = 0; k < count; ++k)
    {
        int note = fillNotes[8 - count + k];
        if (style == SessionStyle::house)
            note = 39;
        else if (style == SessionStyle::hiphop)
            note = 38;

        const double rise = roundEven (70.0 + 40.0 * (k + 1) / count);
        const int v = juce::jlimit (1, 127, (int) roundEven (rise + velocityOffset + 5.0 * draw()));
        const double t = stepTime (barStart, fillStart + k);
        addNote (note, t, 0.1, v);
    }
}

void SessionPlayer::playBass (double barStart)
{
    juce::juce_wchar previous = 'R';
    for (int i = 0; i < steps; ++i)
    {
        auto letter = patternChar (set.bass, i);
        const double t = barStart + i * stepLen;
        const int chord = chordAt (t);

        if (letter == '.')
        {
            releaseAll (t);
            continue;
        }

        bool soft = false;
        if (letter == '-')
        {
            if (! changedFrom (chord))
                continue;
            letter = previous == 'A' ? 'R' : previous;
            soft = true;
        }

        releaseAll (t);
        lastChord = chord;
        if (chord < 0 || chords[(size_t) chord].root < 0)
            continue;

        double base = 88, softBase = 74;
        bool isShort = feel.shortNotes;
        if (letter == 'R')
            base = 104, softBase = 90;
        else if (letter == 'r')
            base = 70, softBase = 56, isShort = true;
        else if (letter == 'O')
            base = 96, softBase = 82;

        const int v = velocity (soft ? softBase : base, 5);
        const double t2 = stepTime (barStart, i);
        startNote (bassPitch (chords[(size_t) chord], letter, t), t2, v, isShort);
        previous = letter;
    }
}

void SessionPlayer::playKeys (double barStart)
{
    juce::juce_wchar previous = 'C';
    for (int i = 0; i < steps; ++i)
    {
        auto letter = patternChar (set.keys, i);
        const double t = barStart + i * stepLen;
        const int chord = chordAt (t);

        if (letter == '.')
        {
            releaseAll (t);
            continue;
        }

        const bool changed = changedFrom (chord);
        if (letter == '-')
        {
            if (! changed)
                continue;
            letter = previous == 'a' ? 'a' : 'c';
        }

        if (! (letter == 'a' && ! changed))
            releaseAll (t);

        if (chord != lastChord || letter == 'B' || letter == 'b')
            arpeggio = 0;
        lastChord = chord;

        if (chord < 0 || chords[(size_t) chord].root < 0)
            continue;

        const auto& event = chords[(size_t) chord];
        if (changed || voicing.empty())
            voicing = voiceChord (event);

        const double t2 = stepTime (barStart, i);

        if (letter == 'B' || letter == 'b')
        {
            const int v = velocity (80, 5);
            startNote ((event.bass >= 0 ? event.bass : event.root) + 48, t2, v, feel.shortNotes);
        }

        if (letter == 'C' || letter == 'c' || letter == 'B')
        {
            for (const int note : voicing)
            {
                const int v = velocity (letter == 'c' ? 66 : 90, 5);
                const double late = std::abs (draw()) * 0.004;
                startNote (note, t2 + late, v, feel.shortNotes);
            }
        }
        else if (letter == 'a' && ! voicing.empty())
        {
            const int n = (int) voicing.size();
            const int m = arpeggio % (2 * n);
            const int note = voicing[(size_t) (m % n)] + (m >= n ? 12 : 0);
            ++arpeggio;
            const int v = velocity (72, 6);
            startNote (note, t2, v, false);
        }

        previous = letter;
    }
}

//==============================================================================
int SessionPlayer::bassPitch (const ChordEvent& chord, juce::juce_wchar letter, double time) const
{
    const int rootLow = mod12 (chord.root - 4) + 28;
    const int bassLow = mod12 ((chord.bass >= 0 ? chord.bass : chord.root) - 4) + 28;

    auto fifth = [&]
    {
        if (hasInterval (chord, 7))
            return rootLow + 7 <= 43 ? rootLow + 7 : rootLow - 5;
        if (hasInterval (chord, 6))
            return rootLow + 6;
        if (hasInterval (chord, 8))
            return rootLow + 8;
        return rootLow + 7;
    };

    switch (letter)
    {
        case '3':
            for (const int interval : { 3, 4, 5, 2 })
                if (hasInterval (chord, interval))
                    return rootLow + interval;
            return rootLow + 7;

        case '5':
            return fifth();

        case 'b':
            for (const int interval : { 10, 11, 9 })
                if (hasInterval (chord, interval))
                    return rootLow + interval;
            return rootLow + 12;

        case 'O':
            return bassLow + 12;

        case 'A':
        {
            const int next = nextChord (time);
            if (next < 0 || chords[(size_t) next].root < 0 || chords[(size_t) next].sameChord (chord))
                return fifth();
            const auto& to = chords[(size_t) next];
            const int x = mod12 ((to.bass >= 0 ? to.bass : to.root) - 4);
            return x == 0 ? 29 : x + 27;
        }

        default:
            return bassLow;
    }
}

std::vector<int> SessionPlayer::voiceChord (const ChordEvent& chord) const
{
    std::vector<int> classes;
    for (const int interval : chord.intervals)
    {
        const int pc = mod12 (interval + chord.root);
        if (std::find (classes.begin(), classes.end(), pc) == classes.end())
            classes.push_back (pc);
    }
    if (classes.size() > 4)
        if (auto fifth = std::find (classes.begin(), classes.end(), mod12 (chord.root + 7)); fifth != classes.end())
            classes.erase (fifth);
    if (classes.size() > 4)
        classes.resize (4);
    if (classes.empty())
        return {};

    const auto n = classes.size();
    std::vector<int> best;
    double bestScore = 0.0;

    for (size_t r = 0; r < n; ++r)
    {
        std::vector<int> candidate;
        candidate.push_back (55 + mod12 (classes[r] - 55));
        for (size_t j = 1; j < n; ++j)
        {
            const int above = candidate.back() + 1;
            candidate.push_back (above + mod12 (classes[(r + j) % n] - above));
        }

        double score = 0.0;
        if (voicing.empty())
        {
            double sum = 0.0;
            for (const int note : candidate)
                sum += note;
            score = std::abs (sum / (double) n - 64.0);
        }
        else
        {
            for (const int note : candidate)
            {
                int nearest = 1 << 20;
                for (const int old : voicing)
                    nearest = juce::jmin (nearest, std::abs (note - old));
                score += nearest;
            }
            score += 0.3 * std::abs (candidate.front() - 60);
        }

        if (best.empty() || score < bestScore)
        {
            best = candidate;
            bestScore = score;
        }
    }
    return best;
}

namespace SessionPlayers
{
std::vector<MidiNote> writePart (PlayerRole role, SessionStyle style, const std::vector<ChordEvent>& chords,
                                 double rangeStart, double rangeEnd, int numerator, int denominator, double intensity,
                                 juce::uint32 seed)
{
    if (! (rangeStart < rangeEnd))
        return {};
    SessionPlayer player (role, style, chords, rangeStart, rangeEnd, juce::jmax (1, numerator),
                          juce::jmax (1, denominator), intensity, seed);
    return player.run();
}
} // namespace SessionPlayers
