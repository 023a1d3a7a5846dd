#include "services/analysis/ChordDetection.h"

#include <algorithm>
#include <cmath>

namespace Analysis
{
namespace
{
const char* const noteNames[12] = { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

constexpr int majorSteps[] = { 0, 2, 4, 5, 7, 9, 11 };
constexpr int minorSteps[] = { 0, 2, 3, 5, 7, 8, 10, 11 };

ChordFeatures featuresOf (const SpanFeatures& span) { return chordFeatures (span.chroma, span.bass); }
} // namespace

const std::vector<HeardChordType>& heardChordTypes()
{
    static const std::vector<HeardChordType> types {
        { "", { 0, 4, 7 }, 0.0 },
        { "m", { 0, 3, 7 }, 0.0 },
        { "7", { 0, 4, 7, 10 }, -0.015 },
        { "maj7", { 0, 4, 7, 11 }, -0.02 },
        { "m7", { 0, 3, 7, 10 }, -0.015 },
        { "sus4", { 0, 5, 7 }, -0.08 },
        { "dim", { 0, 3, 6 }, -0.09 },
        { "5", { 0, 7 }, -0.07 },
    };
    return types;
}

const std::array<double, 12>& majorKeyProfile()
{
    static const std::array<double, 12> profile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    return profile;
}

const std::array<double, 12>& minorKeyProfile()
{
    static const std::array<double, 12> profile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };
    return profile;
}

ChordFeatures chordFeatures (const Chroma& chroma, const Chroma& bass)
{
    ChordFeatures f;
    double squares = 0.0, bassTotal = 0.0;
    for (size_t k = 0; k < 12; ++k)
    {
        squares += (double) chroma[k] * chroma[k];
        bassTotal += bass[k];
    }
    if (! (squares > 0.0))
        return f;

    f.silent = false;
    const double length = std::sqrt (squares);
    for (size_t k = 0; k < 12; ++k)
    {
        f.chroma[k] = chroma[k] / length;
        f.bass[k] = bassTotal > 0.0 ? bass[k] / bassTotal : 0.0;
    }
    return f;
}

bool allInKey (const HeardKey& key, int root, const std::vector<int>& intervals)
{
    return std::all_of (intervals.begin(), intervals.end(),
                        [&] (int i) { return key.inScale[(size_t) ((root + i) % 12)]; });
}

double scoreChord (const ChordFeatures& f, int root, int type, const HeardKey& key)
{
    const auto& row = heardChordTypes()[(size_t) type];
    double sum = 0.0;
    for (int i : row.intervals)
        sum += f.chroma[(size_t) ((root + i) % 12)];
    return 0.05 * f.bass[(size_t) root] + sum / std::sqrt ((double) row.intervals.size()) + row.bias
         + (allInKey (key, root, row.intervals) ? 0.03 : 0.0);
}

HeardChord bestChord (const ChordFeatures& f, const HeardKey& key)
{
    HeardChord best;
    if (f.silent)
        return best;

    const int types = (int) heardChordTypes().size();
    for (int root = 0; root < 12; ++root)
        for (int type = 0; type < types; ++type)
        {
            const double s = scoreChord (f, root, type, key);
            if (s > best.score)
                best = { root, type, -1, s };
        }

    if (best.type == 7)
    {
        const bool major = allInKey (key, best.root, { 0, 4, 7 });
        const bool minor = allInKey (key, best.root, { 0, 3, 7 });
        if (major && minor)
            best.type = f.chroma[(size_t) ((best.root + 4) % 12)] >= f.chroma[(size_t) ((best.root + 3) % 12)] ? 0 : 1;
        else if (major)
            best.type = 0;
        else if (minor)
            best.type = 1;
    }

    int a = 0;
    for (int k = 1; k < 12; ++k)
        if (f.bass[(size_t) k] > f.bass[(size_t) a])
            a = k;
    const auto& tones = heardChordTypes()[(size_t) best.type].intervals;
    const bool chordTone = std::any_of (tones.begin(), tones.end(), [&] (int i) { return (best.root + i) % 12 == a; });
    if (a != best.root && f.bass[(size_t) a] >= 0.6 && f.bass[(size_t) a] >= 2.0 * f.bass[(size_t) best.root] && chordTone)
        best.bass = a;
    return best;
}

int dominantBass (const Chroma& bass)
{
    double total = 0.0;
    for (float b : bass)
        total += b;
    if (! (total > 0.0))
        return -1;
    int a = 0;
    for (int k = 1; k < 12; ++k)
        if (bass[(size_t) k] > bass[(size_t) a])
            a = k;
    return bass[(size_t) a] >= total / 2.0 ? a : -1;
}

double chromaSimilarity (const std::array<double, 12>& x, const std::array<double, 12>& y)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t k = 0; k < 12; ++k)
    {
        xy += x[k] * y[k];
        xx += x[k] * x[k];
        yy += y[k] * y[k];
    }
    if (! (xx > 0.0) || ! (yy > 0.0))
        return 0.0;
    return xy / std::sqrt (xx * yy);
}

double keyCorrelation (const std::array<double, 12>& total, const std::array<double, 12>& profile, int tonic)
{
    double meanX = 0.0, meanY = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        meanX += total[(size_t) k];
        meanY += profile[(size_t) ((k - tonic + 12) % 12)];
    }
    meanX /= 12.0;
    meanY /= 12.0;
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        const double x = total[(size_t) k] - meanX, y = profile[(size_t) ((k - tonic + 12) % 12)] - meanY;
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    if (! (xx > 0.0) || ! (yy > 0.0))
        return 0.0;
    return xy / std::sqrt (xx * yy);
}

HeardKey findKey (const std::vector<Chroma>& frames)
{
    std::array<double, 12> total {};
    for (const auto& frame : frames)
        for (size_t k = 0; k < 12; ++k)
            total[k] += frame[k];

    HeardKey key;
    double best = -2.0;
    for (int tonic = 0; tonic < 12; ++tonic)
        for (bool minor : { false, true })
        {
            const double c = keyCorrelation (total, minor ? minorKeyProfile() : majorKeyProfile(), tonic);
            if (c > best)
            {
                best = c;
                key.tonic = tonic;
                key.minor = minor;
            }
        }

    key.inScale.fill (false);
    if (key.minor)
        for (int step : minorSteps)
            key.inScale[(size_t) ((key.tonic + step) % 12)] = true;
    else
        for (int step : majorSteps)
            key.inScale[(size_t) ((key.tonic + step) % 12)] = true;
    return key;
}

juce::String heardChordName (const HeardChord& chord)
{
    if (chord.root < 0)
        return "N.C.";
    juce::String name = juce::String (noteNames[chord.root]) + heardChordTypes()[(size_t) chord.type].suffix;
    if (chord.bass >= 0 && chord.bass != chord.root)
        name << "/" << noteNames[chord.bass];
    return name;
}

int chooseDownbeat (const std::vector<Chroma>& c, const std::vector<Chroma>& b, const std::vector<double>& s, int h,
                    const HeardKey& key)
{
    const int count = (int) std::min ({ c.size(), b.size(), s.size() });
    if (h < 1 || count == 0)
        return 0;

    double strength = 0.0;
    for (int i = 0; i < count; ++i)
        strength += s[(size_t) i];
    const double meanStrength = std::max (1e-9, strength / count);

    auto toDouble = [] (const Chroma& x, const Chroma& y)
    {
        std::array<double, 12> out {};
        for (size_t k = 0; k < 12; ++k)
            out[k] = (double) x[k] + y[k];
        return out;
    };

    std::vector<double> novelty ((size_t) count, 0.0);
    for (int i = 2; i <= count - 2; ++i)
        novelty[(size_t) i] = 1.0 - chromaSimilarity (toDouble (c[(size_t) i - 2], c[(size_t) i - 1]),
                                                      toDouble (c[(size_t) i], c[(size_t) i + 1]));

    int bestPhase = 0;
    double bestScore = -1e9;
    for (int p = 0; p < h; ++p)
    {
        double v = 0.0, strengths = 0.0, fit = 0.0;
        int bars = 0, fits = 0;
        for (int start = p; start < count; start += h)
        {
            v += novelty[(size_t) start];
            strengths += s[(size_t) start] / meanStrength;
            ++bars;
            if (start + h <= count)
            {
                Chroma chroma {}, bass {};
                for (int i = start; i < start + h; ++i)
                    for (size_t k = 0; k < 12; ++k)
                    {
                        chroma[k] += c[(size_t) i][k];
                        bass[k] += b[(size_t) i][k];
                    }
                const auto f = chordFeatures (chroma, bass);
                if (! f.silent)
                {
                    fit += bestChord (f, key).score;
                    ++fits;
                }
            }
        }
        const double score = fit / std::max (fits, 1) + 0.5 * v / std::max (bars, 1) + 0.05 * strengths / std::max (bars, 1);
        if (score > bestScore)
        {
            bestScore = score;
            bestPhase = p;
        }
    }
    return bestPhase;
}

BarChord barChords (const PitchFeatures& features, double t, double length, int h, const HeardKey& key)
{
    const auto whole = spanFeatures (features, t, t + length);
    BarChord bar { "N.C.", whole.rms };
    const auto chord = bestChord (featuresOf (whole), key);
    if (chord.root < 0)
        return bar;

    bar.text = heardChordName (chord);
    if (h <= 1)
        return bar;

    const double mid = t + (h / 2) * length / h;
    const auto firstHalf = spanFeatures (features, t, mid);
    const auto secondHalf = spanFeatures (features, mid, t + length);
    const auto f1 = featuresOf (firstHalf), f2 = featuresOf (secondHalf);
    const auto c1 = bestChord (f1, key), c2 = bestChord (f2, key);
    if (c1.root < 0 || c2.root < 0 || c1.root == c2.root)
        return bar;

    const bool confirmed = dominantBass (firstHalf.bass) == c1.root && dominantBass (secondHalf.bass) == c2.root;
    const double gain = (c1.score - scoreChord (f1, chord.root, chord.type, key))
                      + (c2.score - scoreChord (f2, chord.root, chord.type, key));
    if (gain > (confirmed ? 0.02 : 0.06))
        bar.text = heardChordName (c1) + " " + heardChordName (c2);
    return bar;
}
} // namespace Analysis
