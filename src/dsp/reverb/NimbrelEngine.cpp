#include "dsp/reverb/NimbrelEngine.h"

#include "dsp/reverb/Hadamard.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float halfPi = 1.5707963f;

struct Room
{
    float lineMin, lineMax, allpassGain, diffuserGain, diffuserScale, lowFactor, lowCrossover, highFactor,
        highCrossover, highMax, earlyMin, earlyMax, earlyLevel;
    int earlyTaps;
    float modDepth, modRate, outputFactor;
    uint32_t seed;
};

// Room, Plate, Hall, Vocal Hall, Arena, Cathedral, Space, Halvek.
constexpr Room rooms[8] = {
    { 9, 41, 0.55f, 0.65f, 0.6f, 1.05f, 200, 0.85f, 6000, 10, 3, 32, 0.7f, 10, 10, 0.31f, 1, 11 },
    { 5, 31, 0.66f, 0.72f, 0.45f, 1, 200, 0.88f, 7000, 12, 1, 14, 0.4f, 8, 12, 0.43f, 1, 23 },
    { 23, 89, 0.5f, 0.68f, 1, 1.08f, 300, 0.59f, 3000, 10, 8, 82, 0.55f, 14, 18, 0.23f, 1, 37 },
    { 19, 73, 0.52f, 0.7f, 0.85f, 1.4f, 250, 0.95f, 8000, 12, 6, 60, 0.5f, 12, 16, 0.27f, 1, 41 },
    { 31, 113, 0.36f, 0.6f, 1.3f, 1, 300, 0.77f, 4000, 12, 12, 130, 0.6f, 16, 20, 0.19f, 1, 53 },
    { 37, 131, 0.48f, 0.68f, 1.4f, 1.15f, 300, 0.64f, 2500, 10, 14, 150, 0.5f, 16, 22, 0.17f, 1, 67 },
    { 41, 149, 0.58f, 0.72f, 1.5f, 0.8f, 150, 0.8f, 6000, 16, 10, 110, 0.4f, 12, 34, 0.13f, 1, 79 },
    { 47, 173, 0.62f, 0.75f, 1.8f, 1.1f, 250, 0.6f, 4000, 20, 16, 160, 0.3f, 12, 44, 0.11f, 1, 97 },
};

constexpr float diffuserTimes[4] = { 4.771f, 3.595f, 12.73f, 9.307f };
constexpr float diffuserFactors[4] = { 1.0f, 1.0f, 0.86f, 0.86f };

bool isPrime (int n) noexcept
{
    if (n < 2)
        return false;
    if (n % 2 == 0)
        return n == 2;
    for (int d = 3; d * d <= n; d += 2)
        if (n % d == 0)
            return false;
    return true;
}

float finiteClamp (float v, float lo, float hi, float fallback) noexcept
{
    return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback;
}

float toUnit (uint32_t v) noexcept { return (float) ((double) (v >> 8) * (1.0 / 16777216.0)); }

void glide (float& value, float goal, float step) noexcept
{
    value += (goal - value) * step;
    if (std::abs (goal - value) < 1e-4f)
        value = goal;
}

float schroeder (DelayLine& line, int delay, float g, float x) noexcept
{
    const float y = line.at (delay) - g * x;
    line.write (y * g + x);
    return y;
}
} // namespace

void NimbrelEngine::Random::step() noexcept
{
    r1 = toUnit (c * 1664525u + 1013904223u);
    r2 = toUnit (c * 389569705u + 1196435762u);
    r3 = toUnit (c * 0xaf490a95u - 775096599u);
    c = c * 158984081u - 1426500812u;
    r4 = toUnit (c);
}

void NimbrelEngine::Svf::set (float g) noexcept
{
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

float NimbrelEngine::Svf::high (float x) noexcept
{
    const float u3 = x - ic2;
    const float u1 = a1 * ic1 + a2 * u3;
    const float u2 = ic2 + a2 * ic1 + a3 * u3;
    ic1 = 2.0f * u1 - ic1;
    ic2 = 2.0f * u2 - ic2;
    return x - k * u1 - u2;
}

float NimbrelEngine::Svf::low (float x) noexcept
{
    const float u3 = x - ic2;
    const float u1 = a1 * ic1 + a2 * u3;
    const float u2 = ic2 + a2 * ic1 + a3 * u3;
    ic1 = 2.0f * u1 - ic1;
    ic2 = 2.0f * u2 - ic2;
    return u2;
}

const std::array<const char*, NimbrelEngine::typeCount>& NimbrelEngine::typeNames() noexcept
{
    static constexpr std::array<const char*, typeCount> names { "Room", "Plate", "Hall", "Vocal Hall",
                                                                "Arena", "Cathedral", "Space", "Halvek" };
    return names;
}

int NimbrelEngine::nearestPrime (int n) noexcept
{
    n = std::max (n, 3);
    for (int step = 0;; ++step)
    {
        if (isPrime (n + step))
            return n + step;
        if (n - step >= 3 && isPrime (n - step))
            return n - step;
    }
}

float NimbrelEngine::lagrange (const DelayLine& line, float delay) noexcept
{
    const float fn = std::floor (delay);
    const int n = (int) fn;
    const float t = delay - fn;
    // Basis polynomials over the nodes −2..3 at t.
    const float tm2 = t + 2, tm1 = t + 1, t0 = t, t1 = t - 1, t2 = t - 2, t3 = t - 3;
    const float w0 = -(tm1 * t0 * t1 * t2 * t3) / 120.0f;
    const float w1 = (tm2 * t0 * t1 * t2 * t3) / 24.0f;
    const float w2 = -(tm2 * tm1 * t1 * t2 * t3) / 12.0f;
    const float w3 = (tm2 * tm1 * t0 * t2 * t3) / 12.0f;
    const float w4 = -(tm2 * tm1 * t0 * t1 * t3) / 24.0f;
    const float w5 = (tm2 * tm1 * t0 * t1 * t2) / 120.0f;
    return w0 * line.at (n - 2) + w1 * line.at (n - 1) + w2 * line.at (n) + w3 * line.at (n + 1) + w4 * line.at (n + 2)
           + w5 * line.at (n + 3);
}

NimbrelEngine::NimbrelEngine() noexcept
{
    target = applied = settings;
    for (int m = 0; m < 4; ++m)
    {
        const int mask = (int[]) { 3, 12, 5, 10 }[m];
        for (int j = 0; j < lineCount; ++j)
            distribution[(size_t) m][(size_t) j] = (std::popcount ((unsigned) (j & mask)) % 2 == 0) ? 0.25f : -0.25f;
    }
}

void NimbrelEngine::clampInto (NimbrelSettings& s) const noexcept
{
    s.type = std::clamp (s.type, 0, typeCount - 1);
    s.mix = finiteClamp (s.mix, 0.0f, 1.0f, 0.3f);
    s.preDelayMs = finiteClamp (s.preDelayMs, 0.0f, 500.0f, 20.0f);
    s.decaySeconds = finiteClamp (s.decaySeconds, 0.1f, 60.0f, 3.0f);
    s.modulation = finiteClamp (s.modulation, 0.0f, 1.0f, 0.35f);
    s.earlyLate = finiteClamp (s.earlyLate, 0.0f, 1.0f, 0.55f);
    s.lowCutHz = finiteClamp (s.lowCutHz, 10.0f, 2000.0f, 20.0f);
    s.highCutHz = finiteClamp (s.highCutHz, 500.0f, 22000.0f, 20000.0f);
    s.damping = finiteClamp (s.damping, 0.0f, 1.0f, 0.5f);
    s.feedback = finiteClamp (s.feedback, 0.0f, 1.0f, 0.4f);
    s.shiftSemitones = finiteClamp (s.shiftSemitones, -24.0f, 24.0f, 12.0f);
    s.splitHz = finiteClamp (s.splitHz, 40.0f, 8000.0f, 400.0f);
    s.thresholdDb = finiteClamp (s.thresholdDb, -120.0f, 24.0f, -30.0f);
    s.attackMs = finiteClamp (s.attackMs, 0.0f, 10000.0f, 5.0f);
    s.holdMs = finiteClamp (s.holdMs, 0.0f, 10000.0f, 250.0f);
    s.releaseMs = finiteClamp (s.releaseMs, 0.0f, 10000.0f, 200.0f);
}

void NimbrelEngine::prepare (double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double r = rate;
    for (auto& line : lines)
        line.prepare (24 + (int) (64.0 * r / 48000.0) + (int) (0.18 * r));
    for (auto& line : allpasses)
        line.prepare (18 + (int) (0.072 * r));
    for (auto* line : { &preLeft, &preRight })
        line->prepare (8 + (int) (0.52 * r));
    for (auto* line : { &sourceLeft, &sourceRight })
        line->prepare (8 + (int) (0.2 * r));
    for (size_t k = 0; k < 4; ++k)
    {
        diffLeft[k].prepare (10 + (int) (0.04 * r));
        diffRight[k].prepare (10 + (int) (0.04 * r));
    }
    shimmerLeft.prepare ((int) (0.06 * r) + 24);
    shimmerRight.prepare ((int) (0.06 * r) + 24);
    shimmerWindow = (float) (0.06 * r);
    shimmerLowCoefficient = (float) (1.0 - std::exp (-56548.668 / r));

    perSample = (float) (1.0 - std::exp (-1.0 / (0.02 * r)));
    perBlock = (float) (1.0 - std::exp (-32.0 / (0.06 * r)));
    fadeStep = (float) (1.0 / (0.03 * r));

    target = settings;
    clampInto (target);
    applied = target;
    setUpType (target.type);
    const float mix = target.bypass ? 0.0f : target.mix;
    drySmoothed = std::cos (mix * halfPi);
    wetSmoothed = std::sin (mix * halfPi);
    earlySmoothed = 1.41421356f * std::cos (target.earlyLate * halfPi);
    lateSmoothed = 1.41421356f * std::sin (target.earlyLate * halfPi);
    shimmerSmoothed = target.shimmer ? std::min (std::abs (target.shiftSemitones), 1.0f) * target.feedback : 0.0f;
    inputSmoothed = target.bypass ? 0.0f : 1.0f;
    preDelaySmoothed = target.preDelayMs * 0.001 * r;
    computeDecayFilters();
    computeOutputFilters();
    modDepth = (float) (applied.modulation * rooms[currentType].modDepth * r / 48000.0);
    clearAll();
    gateValue = 1.0f;
    holdCounter = 0;
    fadeLevel = 1.0f;
    fadeDirection = 0;
    blockCounter = 0;
}

void NimbrelEngine::setUpType (int type)
{
    currentType = std::clamp (type, 0, typeCount - 1);
    const Room& room = rooms[currentType];
    const double r = rate;
    Random random;
    random.c = 12345u - room.seed * 0x61c8864fu;

    for (int i = 0; i < lineCount; ++i)
    {
        random.step();
        const double ms = room.lineMin * std::pow ((double) room.lineMax / room.lineMin, ((double) random.r1 * 0.7 + i + 0.15) / 16.0);
        int length = nearestPrime ((int) std::lround (ms * 0.001 * r));
        for (bool clash = true; clash;)
        {
            clash = false;
            for (int j = 0; j < i; ++j)
                if (lengths[(size_t) j] == length)
                {
                    length = nearestPrime (length + 2);
                    clash = true;
                    break;
                }
        }
        const size_t li = (size_t) i;
        lengths[li] = length;
        allpassDelay[li] = std::min (nearestPrime ((int) std::lround ((0.23 + 0.14 * random.r2) * length)), allpasses[li].length() - 1);
        readLength[li] = std::max ((float) (length - allpassDelay[li]), (float) (room.modDepth * r / 48000.0 + 10.0));
        const double inc = (0.2 * random.r3 + 1.0 + 0.31 * i) * room.modRate * twoPi / r;
        incCos[li] = (float) std::cos (inc);
        incSin[li] = (float) std::sin (inc);
        const double phase = twoPi * random.r4;
        oscCos[li] = (float) std::cos (phase);
        oscSin[li] = (float) std::sin (phase);
        modSign[li] = i % 2 == 0 ? 1.0f : -1.0f;
    }
    allpassGain = room.allpassGain;

    for (size_t k = 0; k < 4; ++k)
    {
        const auto delayFor = [&] (double scale)
        {
            const int d = nearestPrime ((int) std::lround (diffuserTimes[k] * room.diffuserScale * scale * 0.001 * r));
            return std::min (d, (int) (0.039 * r));
        };
        diffDelayLeft[k] = delayFor (1.0);
        diffDelayRight[k] = delayFor (1.073);
        diffGain[k] = diffuserFactors[k] * room.diffuserGain;
    }

    tapCount = std::min (room.earlyTaps, 16);
    double energyLeft = 0.0, energyRight = 0.0;
    for (int k = 0; k < tapCount; ++k)
    {
        random.step();
        const auto tap = [&] (float timeDraw, float signDraw, int& delay, float& gain)
        {
            const double e = room.earlyMin + (room.earlyMax - room.earlyMin) * std::pow ((0.8 * timeDraw + k + 0.1) / tapCount, 1.35);
            gain = (float) std::pow (room.earlyMin / e, 0.55);
            if (k > 0 && signDraw < 0.5f)
                gain = -gain;
            delay = std::max ((int) (e * 0.001 * r), 1);
        };
        tap (random.r1, random.r2, tapDelayLeft[(size_t) k], tapGainLeft[(size_t) k]);
        tap (random.r3, random.r4, tapDelayRight[(size_t) k], tapGainRight[(size_t) k]);
        energyLeft += (double) tapGainLeft[(size_t) k] * tapGainLeft[(size_t) k];
        energyRight += (double) tapGainRight[(size_t) k] * tapGainRight[(size_t) k];
    }
    for (int k = 0; k < tapCount; ++k)
    {
        tapGainLeft[(size_t) k] = (float) (tapGainLeft[(size_t) k] / std::sqrt (energyLeft));
        tapGainRight[(size_t) k] = (float) (tapGainRight[(size_t) k] / std::sqrt (energyRight));
    }
    earlyLevel = room.earlyLevel;
    computeDecayFilters();
}

void NimbrelEngine::computeDecayFilters() noexcept
{
    const Room& room = rooms[currentType];
    const double r = rate;
    const double rt = std::clamp ((double) applied.decaySeconds, 0.1, 60.0);
    const double h = std::clamp ((double) applied.damping, 0.0, 1.0);
    const double rtLow = rt * room.lowFactor;
    const double rtHigh = std::min ({ rt, (double) room.highMax, rt * std::min (1.0, std::pow ((double) room.highFactor, 4.0 * h * h)) });
    const double t = std::tan (M_PI * room.lowCrossover / r);
    const double v = std::tan (M_PI * std::min (0.45 * r, room.highCrossover * std::pow (2.0, 1.0 - 2.0 * h)) / r);
    double meanLength = 0.0;
    for (size_t i = 0; i < (size_t) lineCount; ++i)
    {
        const double tau = lengths[i];
        meanLength += tau / lineCount;
        const double w = -3.0 * tau / r;
        const double a = std::pow (10.0, w / rt);
        mid[i] = (float) a;
        const double k = std::sqrt (std::pow (10.0, w / rtLow) / a);
        const double l = 1.0 / (t / k + 1.0);
        lowShelf[i].b0 = (float) ((k * t + 1.0) * l);
        lowShelf[i].b1 = (float) ((k * t - 1.0) * l);
        lowShelf[i].a1 = (float) ((t / k - 1.0) * l);
        const double f = std::sqrt (std::pow (10.0, w / rtHigh) / a);
        const double g = 1.0 / (1.0 / f + v);
        highShelf[i].b0 = (float) ((f + v) * g);
        highShelf[i].b1 = (float) ((v - f) * g);
        highShelf[i].a1 = (float) ((v - 1.0 / f) * g);
    }
    lateScale = (float) (room.outputFactor * std::sqrt (meanLength * 221.048 / (std::max (0.3, rt) * r)));
}

void NimbrelEngine::computeOutputFilters() noexcept
{
    const auto g = [this] (double f) { return (float) std::tan (M_PI * std::min (0.45 * rate, f) / rate); };
    lowCutLeft.set (g (applied.lowCutHz));
    lowCutRight.set (g (applied.lowCutHz));
    highCutLeft.set (g (applied.highCutHz));
    highCutRight.set (g (applied.highCutHz));
    splitLeft.set (g (applied.splitHz));
    splitRight.set (g (applied.splitHz));
    shimmerSpeed = (float) ((1.0 - std::pow (2.0, applied.shiftSemitones / 12.0)) / shimmerWindow);
}

void NimbrelEngine::clearAll() noexcept
{
    for (auto& l : lines)
        l.clear();
    for (auto& l : allpasses)
        l.clear();
    for (auto* l : { &preLeft, &preRight, &sourceLeft, &sourceRight, &shimmerLeft, &shimmerRight })
        l->clear();
    for (size_t k = 0; k < 4; ++k)
        diffLeft[k].clear(), diffRight[k].clear();
    for (auto& s : lowShelf)
        s.x1 = s.y1 = 0.0f;
    for (auto& s : highShelf)
        s.x1 = s.y1 = 0.0f;
    for (auto* f : { &splitLeft, &splitRight, &lowCutLeft, &lowCutRight, &highCutLeft, &highCutRight })
        f->ic1 = f->ic2 = 0.0f;
    shimmerLowLeft = shimmerLowRight = lastLateLeft = lastLateRight = 0.0f;
    shimmerPhase = 0.0f;
}

void NimbrelEngine::blockSmoothing() noexcept
{
    const auto geometric = [this] (float& current, float goal)
    {
        if (current <= 0.0f)
        {
            current = goal;
            return true;
        }
        if (current == goal)
            return false;
        current = current * std::pow (goal / current, perBlock);
        if (std::abs (current / goal - 1.0f) < 0.001f)
            current = goal;
        return true;
    };
    const bool decayMoved = geometric (applied.decaySeconds, target.decaySeconds);
    bool filtersMoved = geometric (applied.lowCutHz, target.lowCutHz);
    filtersMoved = geometric (applied.highCutHz, target.highCutHz) || filtersMoved;
    filtersMoved = geometric (applied.splitHz, target.splitHz) || filtersMoved;
    bool dampingMoved = false;
    if (applied.damping != target.damping)
    {
        applied.damping += (target.damping - applied.damping) * perBlock;
        if (std::abs (applied.damping - target.damping) < 0.0001f)
            applied.damping = target.damping;
        dampingMoved = true;
    }
    applied.modulation += (target.modulation - applied.modulation) * perBlock;
    if (applied.shiftSemitones != target.shiftSemitones)
    {
        applied.shiftSemitones = target.shiftSemitones;
        filtersMoved = true;
    }
    applied.gate = target.gate;
    applied.shimmer = target.shimmer;
    modDepth = (float) (applied.modulation * rooms[currentType].modDepth * rate / 48000.0);
    if (decayMoved || dampingMoved)
        computeDecayFilters();
    if (filtersMoved)
        computeOutputFilters();
}

void NimbrelEngine::process (float* left, float* right, int count) noexcept
{
    if (count <= 0 || left == nullptr || right == nullptr || ! lines[0].isPrepared())
        return;
    juce::ScopedNoDenormals noDenormals;

    target = settings;
    clampInto (target);
    if (target.type != currentType && fadeDirection == 0)
        fadeDirection = -1;

    const float r = (float) rate;
    const float mix = target.bypass ? 0.0f : target.mix;
    const float dryGoal = std::cos (mix * halfPi), wetGoal = std::sin (mix * halfPi);
    const float earlyGoal = 1.41421356f * std::cos (target.earlyLate * halfPi);
    const float lateGoal = 1.41421356f * std::sin (target.earlyLate * halfPi);
    const float shimmerGoal = target.shimmer ? std::min (std::abs (target.shiftSemitones), 1.0f) * target.feedback : 0.0f;
    const float inputGoal = target.bypass ? 0.0f : 1.0f;
    const double preDelayGoal = target.preDelayMs * 0.001 * rate;
    const float threshold = std::pow (10.0f, target.thresholdDb / 20.0f);
    const float attackStep = 1.0f / std::max (target.attackMs * 0.001f * r, 1.0f);
    const float releaseStep = 1.0f / std::max (target.releaseMs * 0.001f * r, 1.0f);
    const int holdSamples = (int) (target.holdMs * 0.001f * r);
    const float s = perSample;
    const auto& vLeftIn = distribution[0];
    const auto& vRightIn = distribution[1];
    const auto& vLeftOut = distribution[2];
    const auto& vRightOut = distribution[3];

    for (int n = 0; n < count; ++n)
    {
        if (blockCounter == 0)
            blockSmoothing();
        blockCounter = (blockCounter + 1) & 31;

        const float xL = left[n], xR = right[n];

        // A float glide stalls up to half an ulp over s short of its goal
        // (about 3e-5 for gains near 1): gains snap the last 1e-4, and the
        // pre-delay glides in double so it lands on its sample.
        glide (drySmoothed, dryGoal, s);
        glide (wetSmoothed, wetGoal, s);
        glide (earlySmoothed, earlyGoal, s);
        glide (lateSmoothed, lateGoal, s);
        glide (shimmerSmoothed, shimmerGoal, s);
        glide (inputSmoothed, inputGoal, s);
        preDelaySmoothed += (preDelayGoal - preDelaySmoothed) * (double) s * 0.25;

        // Pre-delay (0 samples: the newest), then the early source lines.
        preLeft.write (xL * inputSmoothed);
        preRight.write (xR * inputSmoothed);
        const float pd = std::clamp ((float) preDelaySmoothed, 0.0f, (float) (preLeft.length() - 3));
        const int pi = (int) pd;
        const float pf = pd - (float) pi;
        const float uL = preLeft.at (pi + 1) + (preLeft.at (pi + 2) - preLeft.at (pi + 1)) * pf;
        const float uR = preRight.at (pi + 1) + (preRight.at (pi + 2) - preRight.at (pi + 1)) * pf;
        sourceLeft.write (uL);
        sourceRight.write (uR);

        float earlyL = 0.0f, earlyR = 0.0f;
        for (int k = 0; k < tapCount; ++k)
        {
            const size_t kk = (size_t) k;
            earlyL += tapGainLeft[kk] * (0.8f * sourceLeft.at (tapDelayLeft[kk]) + 0.35f * sourceRight.at (tapDelayLeft[kk] + 7));
            earlyR += tapGainRight[kk] * (0.8f * sourceRight.at (tapDelayRight[kk]) + 0.35f * sourceLeft.at (tapDelayRight[kk] + 5));
        }

        // Shimmer from the previous sample's late output, crossed over.
        float shimmerToLeft = 0.0f, shimmerToRight = 0.0f;
        if (shimmerSmoothed > 0.0001f)
        {
            shimmerLowLeft += (splitLeft.high (lastLateLeft) - shimmerLowLeft) * shimmerLowCoefficient;
            shimmerLowRight += (splitRight.high (lastLateRight) - shimmerLowRight) * shimmerLowCoefficient;
            shimmerLeft.write (shimmerLowLeft);
            shimmerRight.write (shimmerLowRight);
            const auto head = [this] (const DelayLine& line, float psi)
            {
                const float d = psi * shimmerWindow + 1.0f;
                const int i = (int) d;
                const float f = d - (float) i;
                return line.at (i) + (line.at (i + 1) - line.at (i)) * f;
            };
            float other = shimmerPhase + 0.5f;
            if (other >= 1.0f)
                other -= 1.0f;
            const float w = 0.5f - 0.5f * std::cos (6.2831853f * shimmerPhase);
            const float outL = head (shimmerLeft, other) * (1.0f - w) + head (shimmerLeft, shimmerPhase) * w;
            const float outR = head (shimmerRight, other) * (1.0f - w) + head (shimmerRight, shimmerPhase) * w;
            shimmerPhase += shimmerSpeed;
            shimmerPhase -= std::floor (shimmerPhase);
            shimmerToRight = std::tanh (outL) * shimmerSmoothed * 0.85f;
            shimmerToLeft = std::tanh (outR) * shimmerSmoothed * 0.85f;
        }

        // Diffusers.
        float d = uL + shimmerToLeft, e = uR + shimmerToRight;
        for (size_t k = 0; k < 4; ++k)
        {
            d = schroeder (diffLeft[k], diffDelayLeft[k], diffGain[k], d);
            e = schroeder (diffRight[k], diffDelayRight[k], diffGain[k], e);
        }

        // Network.
        std::array<float, lineCount> o {};
        float lateL = 0.0f, lateR = 0.0f;
        for (size_t i = 0; i < (size_t) lineCount; ++i)
        {
            const float c = oscCos[i] * incCos[i] - oscSin[i] * incSin[i];
            oscSin[i] = oscSin[i] * incCos[i] + oscCos[i] * incSin[i];
            oscCos[i] = c;
            const float read = lagrange (lines[i], readLength[i] + modSign[i] * modDepth * c);
            const float shaped = highShelf[i].run (lowShelf[i].run (read)) * mid[i];
            o[i] = schroeder (allpasses[i], allpassDelay[i], allpassGain, shaped);
            lateL += o[i] * vLeftOut[i];
            lateR += o[i] * vRightOut[i];
        }
        // 16-point Walsh-Hadamard of the outputs, scaled by 1/4.
        std::array<float, lineCount> hd = o;
        walshHadamard (hd);
        for (size_t i = 0; i < (size_t) lineCount; ++i)
            lines[i].write (d * vLeftIn[i] + hd[i] * 0.25f + e * vRightIn[i]);

        // Output mix and filters.
        lastLateLeft = lateL * lateScale;
        lastLateRight = lateR * lateScale;
        float mL = lastLateLeft * lateSmoothed + earlyL * earlyLevel * earlySmoothed;
        float mR = lastLateRight * lateSmoothed + earlyR * earlyLevel * earlySmoothed;
        mL = highCutLeft.low (lowCutLeft.high (mL));
        mR = highCutRight.low (lowCutRight.high (mR));

        // Gate.
        if (! applied.gate)
            gateValue = std::min (gateValue + attackStep, 1.0f);
        else
        {
            if (std::max (std::abs (xL), std::abs (xR)) > threshold)
                holdCounter = holdSamples;
            if (holdCounter > 0)
            {
                --holdCounter;
                gateValue = std::min (gateValue + attackStep, 1.0f);
            }
            else
                gateValue = std::max (gateValue - releaseStep, 0.0f);
        }

        // Type fade.
        if (fadeDirection != 0)
        {
            fadeLevel += (float) fadeDirection * fadeStep;
            if (fadeLevel <= 0.0f)
            {
                fadeLevel = 0.0f;
                setUpType (target.type);
                clearAll();
                fadeDirection = 1;
            }
            else if (fadeLevel >= 1.0f)
            {
                fadeLevel = 1.0f;
                fadeDirection = 0;
            }
        }

        const float gc = gateValue;
        const float shape = (3.0f - 2.0f * gc) * gc * gc;
        left[n] = mL * shape * wetSmoothed * fadeLevel + xL * drySmoothed;
        right[n] = mR * shape * wetSmoothed * fadeLevel + xR * drySmoothed;
    }

    for (size_t i = 0; i < (size_t) lineCount; ++i)
    {
        const float norm = 1.0f / std::sqrt (oscCos[i] * oscCos[i] + oscSin[i] * oscSin[i]);
        oscCos[i] *= norm;
        oscSin[i] *= norm;
    }
}
