#include "plugins/builtin/TestSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Onset probabilities per sixteenth step; repeat flags and cycles are set below.
TestSynth::ArpIdiom idiomTable[20] = {
    { "Latin", 16, 1, 4, { 0.92f, -1.0f, -1.0f, -1.0f, 0.1f, 0.92f, 0.12f, 0.92f, 0.1f, 0.92f, 0.12f, 0.92f, 0.85f, -1.0f, -1.0f, -1.0f } },
    { "Folk", 16, 1, 4, { 0.92f, -1.0f, -1.0f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.12f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, -1.0f, -1.0f } },
    { "Gospel", 32, 2, 4, { 0.92f, -1.0f, -1.0f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, 0.15f, 0.03f, 0.1f, 0.15f, 0.2f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, 0.2f } },
    { "Metal", 16, 1, 4, { 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, -1.0f, 0.92f, 0.08f, 0.92f, 0.92f, -1.0f, 0.92f, -1.0f, -1.0f, -1.0f } },
    { "Disco", 16, 1, 4, { 0.92f, -1.0f, -1.0f, 0.92f, 0.08f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, 0.92f, -1.0f, -1.0f } },
    { "80s Pop", 16, 1, 4, { 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, -1.0f, 0.92f, 0.08f, -1.0f, 0.92f, -1.0f } },
    { "Oriental 1", 16, 1, 4, { 0.92f, -1.0f, 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, -1.0f, -1.0f, -1.0f } },
    { "Oriental 2", 16, 1, 4, { 0.92f, -1.0f, -1.0f, 0.92f, 0.08f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, -1.0f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f } },
    { "Reggae 1", 16, 1, 4, { 0.92f, -1.0f, 0.1f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.1f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f } },
    { "Trance", 16, 1, 4, { 0.92f, 0.08f, 0.92f, 0.92f, 0.92f, 0.08f, 0.92f, 0.92f, 0.92f, 0.08f, 0.92f, 0.92f, 0.92f, 0.08f, 0.92f, 0.92f } },
    { "House", 16, 1, 4, { 0.92f, -1.0f, -1.0f, -1.0f, 0.92f, -1.0f, -1.0f, 0.92f, 0.08f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f } },
    { "Astrada", 16, 1, 4, { 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f } },
    { "Reggae 2", 16, 1, 4, { 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f } },
    { "Doobie", 16, 1, 4, { 0.92f, -1.0f, -1.0f, 0.92f, 0.92f, -1.0f, 0.92f, 0.92f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, 0.92f, 0.92f, -1.0f } },
    { "Oriental 3", 16, 1, 4, { 0.92f, -1.0f, 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, -1.0f, -1.0f } },
    { "Georgia 3/4", 12, 1, 3, { 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f } },
    { "Reggae 3/4", 12, 1, 3, { 0.92f, -1.0f, -1.0f, 0.92f, 0.08f, 0.92f, 0.92f, -1.0f, 0.92f, -1.0f, -1.0f, 0.92f } },
    { "Ballad 3/4", 12, 1, 3, { 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f } },
    { "Dance", 16, 1, 4, { 0.92f, -1.0f, -1.0f, 0.92f, 0.08f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, -1.0f, 0.92f, 0.08f, -1.0f, 0.92f, -1.0f } },
    { "Rock", 32, 2, 4, { 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f, 0.08f, -1.0f, 0.92f, -1.0f, 0.92f, -1.0f } },
};

const bool idiomsReady = []
{
    // Only "Latin" repeats a note (at step 12) and walks a melodic cycle.
    idiomTable[0].repeat[12] = 1;
    idiomTable[0].cycleLength = 4;
    idiomTable[0].cycleInterval = 1;
    return true;
}();

constexpr uint64_t fnvBasis = 14695981039346656037ull, fnvPrime = 1099511628211ull;

uint64_t combine (uint64_t hash, uint64_t value) noexcept
{
    for (int i = 0; i < 8; ++i)
    {
        hash ^= (value >> (8 * i)) & 0xff;
        hash *= fnvPrime;
    }
    return hash;
}

uint64_t bitsOf (float x) noexcept
{
    uint32_t bits = 0;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

double metricWeight (double p) noexcept
{
    if (std::abs (p) < 1e-6)
        return 1.0;
    if (std::abs (p - std::round (p)) < 1e-6)
        return 0.8;
    if (std::abs (p * 2.0 - std::round (p * 2.0)) < 2e-6)
        return 0.55;
    return 0.35;
}

double positiveMod (double x, double m) noexcept
{
    double r = std::fmod (x, m);
    if (r < 0.0)
        r += m;
    return r;
}

struct Probabilities
{
    double split = 0.6, fine = 0.5;
};

Probabilities probabilitiesOf (float w16In, float w8In, float w4In) noexcept
{
    const double w16 = std::max (0.0f, w16In), w8 = std::max (0.0f, w8In), w4 = std::max (0.0f, w4In);
    Probabilities p;
    if (w16 + w8 + w4 > 1e-9)
    {
        const double d1 = 0.5 * w8 + w4 + 0.25 * w16;
        p.split = d1 <= 1e-9 ? 0.0 : std::clamp (1.0 - w4 / d1, 0.0, 1.0);
        const double d2 = 2.0 * w8 + w16;
        p.fine = d2 <= 1e-9 ? 0.0 : std::clamp (w16 / d2, 0.0, 1.0);
    }
    return p;
}
} // namespace

const TestSynth::ArpIdiom& TestSynth::arpIdiom (int index) noexcept
{
    (void) idiomsReady;
    return idiomTable[std::clamp (index, 1, 20) - 1];
}

//==============================================================================
uint64_t TestSynth::ArpGenerator::mix (uint64_t z) noexcept
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

TestSynth::ArpGenerator::ArpGenerator()
{
    generatePhrase();
}

int TestSynth::ArpGenerator::phraseBars() const noexcept
{
    const double b = std::max ((double) barLength, 1.0);
    const double span = std::min (16.0 * b, (double) loopEnd);
    double e = std::min (bars >= 2 ? bars : 1, 8) * b;
    if (span > e + 1e-6)
        e = std::ceil (span / b - 1e-6) * b;
    return std::clamp ((int) std::lround (e / b), 1, 16);
}

uint64_t TestSynth::ArpGenerator::settingsHash() const noexcept
{
    uint64_t h = fnvBasis;
    h = combine (h, (uint64_t) seed);
    h = combine (h, (uint64_t) phraseBars());
    h = combine (h, (uint64_t) octaves);
    h = combine (h, (uint64_t) octaveSpan);
    for (float x : { weight16, weight8, weight4, rests, gateMin, gateMax, complexity })
        h = combine (h, bitsOf (x));
    h = combine (h, (uint64_t) idiom);
    h = combine (h, bitsOf (originality));
    h = combine (h, bitsOf (barLength));
    return h;
}

void TestSynth::ArpGenerator::refresh() noexcept
{
    if (settingsHash() != lastHash)
        generatePhrase();
}

void TestSynth::ArpGenerator::makeSequence (Sequence& out, Walker& w, Stream& melody, const ArpIdiom* applied) const noexcept
{
    const int a = slotCount;
    const double orig = std::clamp ((double) originality, 0.0, 1.0);
    const bool cycleMode = applied != nullptr && applied->cycleLength > 1 && a > 1;
    const int c = cycleMode ? std::min (a, applied->cycleLength) : 1;
    const int o = cycleMode ? std::clamp ((a - c) / 2, 0, a - c) : 0;
    for (auto& slot : out)
    {
        if (cycleMode && melody.next() < 0.9 * orig)
        {
            const int interval = applied->cycleInterval <= 0 ? 1 : applied->cycleInterval;
            int next = w.position + std::clamp (interval, 1, std::max (c - 1, 1));
            if (next >= o + c)
                next -= c;
            w.position = std::clamp (std::max (next, o), 0, a - 1);
            w.direction = 1;
            w.lastWasLeap = false;
            slot = w.position;
            continue;
        }
        const double u1 = melody.next(), u2 = melody.next();
        if (u1 < 1.0 - complexity)
        {
            const int jumped = std::clamp ((int) std::floor (a * u2), 0, a - 1);
            w.lastWasLeap = std::abs (w.position - jumped) > 2;
            w.direction = jumped < w.position ? -1 : 1;
            w.position = jumped;
        }
        else
        {
            const int r = u2 < 0.55 ? 1 : (u2 < 0.82 ? 2 : (u2 < 0.95 ? 3 : 4));
            if (w.lastWasLeap || melody.next() < 0.28)
                w.direction = -w.direction;
            int t = w.position + r * w.direction;
            for (int i = 0; i < 8; ++i)
            {
                if (t < 0)
                    t = -t > a - 1 ? t + 2 * a - 2 : -t;
                else if (t > a - 1)
                    t = 2 * a - 2 - t;
                else
                    break;
                w.direction = -w.direction;
            }
            w.position = std::clamp (t, 0, a - 1);
            w.lastWasLeap = r > 2;
        }
        slot = w.position;
    }
}

void TestSynth::ArpGenerator::makeRhythm (Bar& out, const Sequence& sequence, Stream& rhythm, const ArpIdiom* applied,
                                          double b) const noexcept
{
    out.count = 0;
    const double c = std::clamp ((double) complexity, 0.0, 1.0);
    const double orig = std::clamp ((double) originality, 0.0, 1.0);
    const auto probabilities = probabilitiesOf (weight16, weight8, weight4);
    int counter = 0;
    auto nextSlot = [&]
    {
        const int slot = sequence[(size_t) (counter % sequenceLength)];
        counter = (counter + 1) % sequenceLength;
        return slot;
    };

    if (applied == nullptr)
    {
        struct Entry
        {
            double start, length;
            bool rest;
        };
        std::array<Entry, 120> entries {};
        int count = 0;
        auto add = [&] (double start, double length)
        {
            if (count < 120)
                entries[(size_t) count++] = { start, length, false };
        };
        // A span of length L splits with pSplit above 3/4 beat, pFine above 3/8, else never.
        auto span = [&] (auto& self, double start, double length) -> void
        {
            const double p = length > 0.75 ? probabilities.split : (length > 0.375 ? probabilities.fine : 0.0);
            if (rhythm.next() < p)
            {
                self (self, start, length * 0.5);
                self (self, start + length * 0.5, length * 0.5);
            }
            else
            {
                add (start, length);
            }
        };
        const int beats = std::max ((int) std::lround (b), 1);
        for (int j = 0; j < beats; ++j)
        {
            if (rhythm.next() < probabilities.split)
            {
                span (span, j, 0.5);
                span (span, j + 0.5, 0.5);
            }
            else
            {
                add (j, 1.0);
            }
        }
        if (b > beats + 1e-6)
            add (beats, b - beats);

        const double sum = std::max (0.0f, weight16) + std::max (0.0f, weight8) + std::max (0.0f, weight4);
        const double h = std::clamp (std::max (0.0f, weight4) / std::max (sum, 1e-9) * 0.35 * c, 0.0, 0.5);
        for (int j = 0; j + 1 < count; ++j)
        {
            auto& e = entries[(size_t) j];
            const auto& n = entries[(size_t) j + 1];
            if (std::abs (e.length - 1.0) < 1e-9 && std::abs (n.length - 1.0) < 1e-9
                && std::abs (std::fmod (e.start, 2.0)) < 1e-9 && rhythm.next() < h)
            {
                e.length = 2.0;
                std::copy (entries.begin() + j + 2, entries.begin() + count, entries.begin() + j + 1);
                --count;
            }
        }

        for (int j = 0; j < count; ++j)
        {
            const double w = metricWeight (entries[(size_t) j].start);
            double q = ((std::clamp (1.25 - w, 0.0, 2.0) - 1.0) * c + 1.0) * rests;
            if (j == 0)
                q *= 1.0 - 0.9 * c;
            entries[(size_t) j].rest = rhythm.next() < q;
        }

        for (int j = 0; j < count && out.count < barNotes; ++j)
        {
            const auto& e = entries[(size_t) j];
            if (e.rest)
                continue;
            const double w = metricWeight (e.start);
            const double g = gateMin + rhythm.next() * (gateMax - gateMin);
            double f = g + ((0.35 * w + 0.75) * g - g) * c;
            if (j + 1 < count && entries[(size_t) j + 1].rest)
                f += (std::min (1.45 * f, 1.0) - f) * c;
            f = std::clamp (f, 0.05, 1.0);
            int slot;
            if (j == 0 && rhythm.next() < 0.85 * c)
            {
                slot = 0;
                nextSlot();
            }
            else
            {
                slot = nextSlot();
            }
            out.notes[(size_t) out.count++] = { (float) e.start, (float) std::max (f * e.length, 0.03), (int16_t) slot };
        }
        return;
    }

    // The idiom's rhythm.
    const int n = std::clamp (applied->steps, 1, 32);
    const int ib = std::clamp (applied->bars, 1, 2), ibt = std::clamp (applied->beats, 1, 16);
    const double stepLength = (double) ib * ibt / n;
    const int groups = std::max ((int) std::lround ((double) ib * ibt), 1);
    const int g = std::max (n / groups, 1);
    std::array<bool, 32> onset {};
    for (int start = 0; start < n; start += g)
    {
        const int m = std::min (g, n - start);
        int count = 1;
        if (rhythm.next() < probabilities.split)
            count = rhythm.next() < probabilities.fine ? m : std::max (m / 2, 1);
        int strong = 0;
        for (int s = 0; s < m; ++s)
            strong += applied->onset[start + s] >= 0.5f ? 1 : 0;
        if (strong > 0)
            count = std::clamp ((int) std::lround ((strong - count) * orig + count), 1, m);

        std::array<int, 32> order {};
        std::array<double, 32> score {}, rank {};
        for (int s = 0; s < m; ++s)
        {
            const double p = applied->onset[start + s] < 0.0f ? 0.5 : applied->onset[start + s];
            const bool middle = m % 2 == 0 && s == m / 2;
            const double base = s == 0 ? 1.0 : (middle ? 0.75 : 0.5 - 0.01 * (m - s + 2));
            score[(size_t) s] = (p - base) * orig + base;
            rank[(size_t) s] = s == 0 ? -2.0 : (middle ? -1.0 : (double) (m - s + 2));
            order[(size_t) s] = s;
        }
        auto ahead = [&] (int x, int y)
        {
            if (score[(size_t) x] != score[(size_t) y])
                return score[(size_t) x] > score[(size_t) y];
            return rank[(size_t) x] < rank[(size_t) y];
        };
        for (int i = 1; i < m; ++i)
            for (int j = i; j > 0 && ahead (order[(size_t) j], order[(size_t) j - 1]); --j)
                std::swap (order[(size_t) j], order[(size_t) j - 1]);
        for (int i = 0; i < count; ++i)
            onset[(size_t) (start + order[(size_t) i])] = true;
    }

    const double r0 = std::clamp (1.0 - rests, 0.05, 1.0);
    std::array<bool, 32> kept {};
    bool any = false;
    for (int s = 0; s < n; ++s)
        if (onset[(size_t) s])
        {
            const double p = applied->onset[s];
            kept[(size_t) s] = rhythm.next() < (p >= 0.0 ? r0 + (p - r0) * orig : r0);
            any = any || kept[(size_t) s];
        }
    if (! any)
        kept[0] = true;

    int previousSlot = -1;
    for (int s = 0; s < n && out.count < barNotes; ++s)
    {
        if (! kept[(size_t) s])
            continue;
        int next = s + 1;
        while (next < n && ! kept[(size_t) next])
            ++next;
        const double duration = (next - s) * stepLength;
        const double start = s * stepLength;
        const double w = metricWeight (start);
        const double e = gateMin + rhythm.next() * (gateMax - gateMin);
        const double f = std::clamp (e + ((0.35 * w + 0.75) * e - e) * c, 0.05, 1.0);
        int slot;
        if (applied->repeat[s] != 0 && previousSlot >= 0 && rhythm.next() < orig)
            slot = previousSlot;
        else
            slot = nextSlot();
        previousSlot = slot;
        out.notes[(size_t) out.count++] = { (float) start, (float) std::max (f * duration, 0.03), (int16_t) slot };
    }
}

void TestSynth::ArpGenerator::generatePhrase() noexcept
{
    lastHash = settingsHash();
    const double b = std::clamp ((double) barLength, 1.0, 16.0);
    barCount = phraseBars();
    const double c = std::clamp ((double) complexity, 0.0, 1.0);
    phraseBarLength = b;
    length = barCount * b;
    slotCount = std::max (4 * std::clamp (octaves, 1, 4), 2);
    noteCount = 0;

    const ArpIdiom* applied = nullptr;
    if (idiom >= 1 && idiom <= 20)
    {
        const auto& record = arpIdiom (idiom);
        if (std::abs (record.beats - b) < 0.01 && std::clamp ((double) originality, 0.0, 1.0) > 1e-6)
            applied = &record;
    }

    const auto s = (uint64_t) (uint32_t) seed;
    const uint64_t sForm = s * 2654435761ull;
    Stream rhythm { s * 3266489917ull + 165902235ull };
    Stream melody { s * 668265263ull + 374761393ull };

    Walker walker;
    for (auto& sequence : sequences)
        makeSequence (sequence, walker, melody, applied);
    const int step = applied != nullptr ? std::clamp (applied->bars, 1, 2) : 1;
    for (int i = 0; i < 3; ++i)
        makeRhythm (variations[i], sequences[i], rhythm, applied, b);

    static constexpr int forms[5][8] = { { 0, 0, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 1, 0, 0, 0, 1 }, { 0, 1, 0, 1, 0, 1, 0, 1 },
                                         { 0, 0, 1, 1, 0, 0, 1, 1 }, { 0, 1, 0, 2, 0, 1, 0, 2 } };
    const int form = std::clamp ((int) std::floor ((double) (mix (sForm + gamma + 0x1234567) >> 11) * 0x1.0p-53 * 5.0), 0, 4);
    uint64_t v = sForm + 2 * gamma + 0x1234567;

    int placed = 0;
    for (int k = 0; k < barCount; k += step)
    {
        const double u = (double) (mix (v) >> 11) * 0x1.0p-53;
        v += gamma;
        const Bar* bar;
        if (c > u)
        {
            bar = &variations[forms[form][placed % 8]];
        }
        else
        {
            makeSequence (freshSequence, walker, melody, applied);
            makeRhythm (freshBar, freshSequence, rhythm, applied, b);
            bar = &freshBar;
        }
        ++placed;
        for (int i = 0; i < bar->count; ++i)
        {
            const double start = k * b + bar->notes[(size_t) i].start;
            if (noteCount >= maxNotes || start >= length - 1e-4)
                continue;
            auto note = bar->notes[(size_t) i];
            note.start = (float) start;
            note.length = (float) std::min ((double) note.length, length - start);
            notes[(size_t) noteCount++] = note;
        }
    }
    // Stable by start: an insertion sort keeps equal starts in order.
    for (int i = 1; i < noteCount; ++i)
        for (int j = i; j > 0 && notes[(size_t) j - 1].start > notes[(size_t) j].start; --j)
            std::swap (notes[(size_t) j - 1], notes[(size_t) j]);
}

//==============================================================================
void TestSynth::ArpGenerator::rebuildChord() noexcept
{
    std::copy (held.begin(), held.begin() + heldCount, chord.begin());
    chordCount = heldCount;
    if (sort)
        for (int i = 1; i < chordCount; ++i)
            for (int j = i; j > 0 && chord[(size_t) j - 1].note > chord[(size_t) j].note; --j)
                std::swap (chord[(size_t) j - 1], chord[(size_t) j]);
}

void TestSynth::ArpGenerator::addHeldNote (int note, float velocity, double beat) noexcept
{
    note = std::clamp (note, 0, 127);
    const bool wasEmpty = chordCount == 0;
    bool found = false;
    for (int i = 0; i < heldCount; ++i)
        if (held[(size_t) i].note == note)
        {
            held[(size_t) i].velocity = velocity;
            found = true;
        }
    if (! found && heldCount < maxHeld)
        held[(size_t) heldCount++] = { note, velocity };
    rebuildChord();

    if (wasEmpty)
    {
        chordStart = beat;
        playing = true;
        startFrom = beat;
        if (run == 0)
            origin = beat;
        else if (run == 1)
        {
            if (! freeStarted)
            {
                origin = beat;
                freeStarted = true;
            }
        }
        else
            origin = 0.0;
    }
    else if (std::abs (beat - chordStart) < 1e-9)
    {
        startFrom = chordStart;
    }
}

void TestSynth::ArpGenerator::removeHeldNote (int note) noexcept
{
    for (int i = 0; i < heldCount; ++i)
        if (held[(size_t) i].note == note)
        {
            std::copy (held.begin() + i + 1, held.begin() + heldCount, held.begin() + i);
            --heldCount;
            break;
        }
    rebuildChord();
    if (heldCount == 0)
        playing = false;
}

void TestSynth::ArpGenerator::window (double& start, double& end) const noexcept
{
    const double l = std::max (length, 1.0);
    if (holding)
    {
        start = std::clamp (holdStart, 0.0, l - 0.25);
        end = std::min (std::max ((double) barLength, 1.0) + start, l);
        return;
    }
    start = std::clamp ((double) loopStart, 0.0, l);
    end = std::clamp ((double) loopEnd, 0.0, l);
    if (end - start < 0.25)
    {
        end = std::min (start + 0.25, l);
        start = std::max (end - 0.25, 0.0);
    }
}

void TestSynth::ArpGenerator::setHold (bool on, double barLengthBeats, double beat) noexcept
{
    if (on == holding)
        return;
    double start, end;
    window (start, end);
    const double w = end - start;
    const double f = w > 1e-6 ? std::clamp (lastPhrasePosition, start, end) : start;
    if (on)
    {
        const double b = std::max (barLengthBeats, 1.0);
        holdStart = std::floor ((f - start) / b) * b + start;
        holding = true;
    }
    else
    {
        holding = false;
    }
    double newStart, newEnd;
    window (newStart, newEnd);
    const double newLength = newEnd - newStart;
    if (newLength > 1e-6)
        origin = beat - std::clamp (f - newStart, 0.0, newLength);
}

void TestSynth::ArpGenerator::jumpTo (double beat) noexcept
{
    double start, end;
    window (start, end);
    origin = end - start <= 1e-6 ? beat : beat - std::max (lastPhrasePosition - start, 0.0);
    lastRendered = beat;
}

bool TestSynth::ArpGenerator::noteForSlot (int slot, int& note, float& velocity) const noexcept
{
    const int n = std::min (chordCount, 128);
    if (n <= 0)
        return false;
    const int positions = n * std::clamp (octaves, 1, 4);
    const int i = (slotCount >= 2 && positions >= 2)
                      ? std::clamp ((int) std::lround ((positions - 1) * (double) slot / (slotCount - 1)), 0, positions - 1)
                      : 0;
    note = std::clamp (12 * (i / n) + chord[(size_t) (i % n)].note, 0, 127);
    velocity = chord[(size_t) (i % n)].velocity;
    return true;
}

void TestSynth::ArpGenerator::renderNotes (double a, double b, Generated* out, int& count, int capacity) noexcept
{
    if (! playing || chordCount == 0 || noteCount == 0)
        return;
    double d, e;
    window (d, e);
    const double w = e - d;
    if (w <= 1e-6)
        return;
    if (lastRendered - a > 0.25)
        lastRendered = a;
    double g = std::max ({ a, startFrom, lastRendered });
    const double stop = b - 1e-9;
    for (int step = 0; step < 64 && g < stop; ++step)
    {
        double m = positiveMod (g - origin, w) + d;
        double room = e - m;
        if (room <= 1e-9)
        {
            m = d;
            room = w;
        }
        const double chunk = std::min (room, b - g);
        if (chunk <= 1e-9)
            break;
        for (int i = 0; i < noteCount && count < capacity; ++i)
        {
            const auto& pn = notes[(size_t) i];
            if (pn.start >= m - 1e-9 && pn.start < m + chunk - 1e-9)
            {
                int note;
                float velocity;
                if (! noteForSlot (pn.slot, note, velocity))
                    continue;
                out[count++] = { note, std::clamp (velocity, 0.02f, 1.0f), pn.start - m + g,
                                 std::max (std::min (e - pn.start, (double) pn.length), 0.02) };
            }
        }
        g += chunk;
    }
    lastPhrasePosition = positiveMod (std::max (b - 1e-6, startFrom) - origin, w) + d;
    lastRendered = std::max (b, lastRendered);
}

void TestSynth::ArpGenerator::reset() noexcept
{
    heldCount = chordCount = 0;
    playing = false;
    lastRendered = -1e30;
    chordStart = startFrom = origin = 0.0;
    holding = false;
}

//==============================================================================
void TestSynth::switchArp() noexcept
{
    releaseAll();
    for (auto& h : held)
        h.store (false, std::memory_order_relaxed);
    arp.reset();
    pendingCount = 0;
}

void TestSynth::processArpBlock (float* left, float* right, int count, juce::MidiBuffer& midi) noexcept
{
    const auto* t = blockTransport;
    const double tempoBpm = (t != nullptr && (t->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && t->tempo > 1.0)
                                ? std::clamp (t->tempo, 20.0, 400.0)
                                : 120.0;
    const double k = tempoBpm / 60.0 / currentSampleRate();
    const double barBeats = (t != nullptr && (t->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 && t->tsig_denom != 0)
                                ? std::max (4.0 * t->tsig_num / t->tsig_denom, 1.0)
                                : 4.0;

    double position = freeBeat;
    if (t != nullptr && (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0 && (t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
    {
        const double song = (double) t->song_pos_beats / (double) CLAP_BEATTIME_FACTOR;
        if (std::abs (song - freeBeat) > 0.02 && arp.playing)
        {
            arp.startFrom = std::min (song, arp.startFrom);
            if (arp.run != 2)
                arp.jumpTo (song);
        }
        position = song;
    }

    arp.barLength = (float) barBeats;
    arp.loopStart = 0.0f;
    arp.loopEnd = (float) (arp.bars * barBeats);
    arp.refresh();
    arp.setHold (arpHold, barBeats, position);

    arpLeft = left;
    arpRight = right;
    arpCursor = 0;
    arpBlockBeat = position;
    arpBeatsPerSample = k;

    for (const auto metadata : midi)
    {
        const int time = std::clamp (metadata.samplePosition, 0, count);
        renderArpSegment (time);
        const auto message = metadata.getMessage();
        if (message.isNoteOn())
            arp.addHeldNote (message.getNoteNumber(), message.getVelocity() / 127.0f, time * k + position);
        else if (message.isNoteOff())
            arp.removeHeldNote (message.getNoteNumber());
        else
            handleMessage (message);
    }
    renderArpSegment (count);
    freeBeat = count * k + position;
}

void TestSynth::renderArpSegment (int end) noexcept
{
    const int c0 = arpCursor;
    if (end < c0)
        return;
    const double k = arpBeatsPerSample;
    const double t = c0 * k + arpBlockBeat, h = end * k + arpBlockBeat;
    auto at = [&] (double beat) { return std::clamp (c0 + (int) ((beat - t) / k), c0, end); };

    int events = 0;
    for (int i = 0; i < pendingCount;)
    {
        if (pendingOffs[(size_t) i].endBeat < h)
        {
            if (events < maxArpEvents)
                arpEvents[(size_t) events++] = { at (pendingOffs[(size_t) i].endBeat), false, pendingOffs[(size_t) i].note, 0.0f };
            pendingOffs[(size_t) i] = pendingOffs[(size_t) --pendingCount];
        }
        else
        {
            ++i;
        }
    }

    int made = 0;
    arp.renderNotes (t, h, generated.get(), made, maxGenerated);
    for (int i = 0; i < made && events + 2 <= maxArpEvents; ++i)
    {
        const auto& g = generated[(size_t) i];
        arpEvents[(size_t) events++] = { at (g.start), true, g.note, g.velocity };
        const double endBeat = g.start + g.length;
        if (endBeat < h)
            arpEvents[(size_t) events++] = { at (endBeat), false, g.note, 0.0f };
        else if (pendingCount < maxPendingOffs)
            pendingOffs[(size_t) pendingCount++] = { g.note, endBeat };
        else
            arpEvents[(size_t) events++] = { end, false, g.note, 0.0f };
    }

    // By position, an off before an on at the same position (insertion sort: stable, no allocation).
    auto before = [] (const ArpEvent& x, const ArpEvent& y)
    { return x.position < y.position || (x.position == y.position && ! x.on && y.on); };
    for (int i = 1; i < events; ++i)
        for (int j = i; j > 0 && before (arpEvents[(size_t) j], arpEvents[(size_t) j - 1]); --j)
            std::swap (arpEvents[(size_t) j], arpEvents[(size_t) j - 1]);

    int cursor = c0;
    for (int i = 0; i < events; ++i)
    {
        const auto& e = arpEvents[(size_t) i];
        if (e.position > cursor)
        {
            renderVoices (arpLeft, arpRight, cursor, e.position - cursor);
            cursor = e.position;
        }
        if (e.on)
            noteOn (e.note, e.velocity);
        else
            noteOff (e.note);
    }
    if (end > cursor)
        renderVoices (arpLeft, arpRight, cursor, end - cursor);
    arpCursor = end;
}
