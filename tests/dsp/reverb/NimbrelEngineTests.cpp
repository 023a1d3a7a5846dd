#include "dsp/reverb/NimbrelEngine.h"

#include "dsp/KernelSignals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

void run (NimbrelEngine& engine, std::vector<float>& l, std::vector<float>& r, int block = 512)
{
    for (size_t i = 0; i < l.size(); i += (size_t) block)
        engine.process (l.data() + i, r.data() + i, (int) std::min<size_t> ((size_t) block, l.size() - i));
}

NimbrelSettings wetOnly()
{
    NimbrelSettings s;
    s.mix = 1.0f;
    s.earlyLate = 1.0f;
    s.damping = 0.0f;
    s.preDelayMs = 0.0f;
    return s;
}

// Octave band around 1 kHz (RBJ band-pass).
std::vector<float> midBand (const std::vector<float>& x)
{
    const double w0 = 2.0 * M_PI * 1000.0 / rate, alpha = std::sin (w0) * std::sinh (std::log (2.0) / 2.0 * w0 / std::sin (w0));
    const double a0 = 1.0 + alpha, b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w0) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<float> y (x.size());
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double out = b0 * x[i] + s1;
        s1 = -a1 * out + s2;
        s2 = b2 * x[i] - a2 * out;
        y[i] = (float) out;
    }
    return y;
}

// RT60 from the Schroeder backward integral between −5 and −25 dB.
double rt60 (const std::vector<float>& ir)
{
    std::vector<double> energy (ir.size() + 1, 0.0);
    for (size_t i = ir.size(); i-- > 0;)
        energy[i] = energy[i + 1] + (double) ir[i] * ir[i];
    const auto db = [&] (size_t i) { return 10.0 * std::log10 (energy[i] / energy[0]); };
    size_t from = 0;
    while (from < ir.size() && db (from) > -5.0)
        ++from;
    size_t to = from;
    while (to < ir.size() && db (to) > -25.0)
        ++to;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = (double) (to - from);
    for (size_t i = from; i < to; ++i)
    {
        const double x = (double) i / rate, y = db (i);
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    return -60.0 / ((n * sxy - sx * sy) / (n * sxx - sx * sx));
}
} // namespace

TEST (NimbrelEngine, LineLengthsAreDistinctPrimes)
{
    std::vector<bool> composite (200000, false);
    composite[0] = composite[1] = true;
    for (size_t i = 2; i * i < composite.size(); ++i)
        if (! composite[i])
            for (size_t j = i * i; j < composite.size(); j += i)
                composite[j] = true;
    for (const double r : { 44100.0, 48000.0, 96000.0 })
        for (int type = 0; type < NimbrelEngine::typeCount; ++type)
        {
            NimbrelEngine engine;
            engine.settings.type = type;
            engine.prepare (r);
            const auto& lengths = engine.lineLengths();
            const std::set<int> distinct (lengths.begin(), lengths.end());
            EXPECT_EQ (distinct.size(), lengths.size()) << type << " at " << r;
            for (int length : lengths)
                EXPECT_FALSE (composite[(size_t) length]) << length << " type " << type << " at " << r;
        }
    EXPECT_EQ (NimbrelEngine::nearestPrime (1), 3);
    EXPECT_EQ (NimbrelEngine::nearestPrime (24), 23);  // 25 and 23: 25 is not prime
    EXPECT_EQ (NimbrelEngine::nearestPrime (90), 89);
    EXPECT_EQ (NimbrelEngine::nearestPrime (96), 97);  // 97 and 95: the upward one
}

TEST (NimbrelEngine, LagrangeReadIsExactForQuintics)
{
    const auto f = [] (double t) { return 1e-3 * (0.5 + 0.2 * t - 0.03 * t * t + 0.004 * t * t * t - 2e-4 * std::pow (t, 4) + 3e-6 * std::pow (t, 5)); };
    DelayLine line;
    line.prepare (64);
    for (int n = 0; n < 40; ++n)
        line.write ((float) f ((double) n));
    // at(d) is the sample written d steps back from writeIndex 40: time 40 − d.
    for (float d = 3.0f; d < 30.0f; d += 0.37f)
        EXPECT_NEAR (NimbrelEngine::lagrange (line, d), f (40.0 - d), 2e-7) << d;
}

TEST (NimbrelEngine, DecayTimeFollowsTheSetting)
{
    for (const float seconds : { 0.8f, 2.5f })
    {
        NimbrelEngine engine;
        engine.settings = wetOnly();
        engine.settings.decaySeconds = seconds;
        engine.settings.modulation = 0.0f;
        engine.prepare (rate);
        const int frames = (int) (rate * (seconds * 1.2 + 0.5));
        std::vector<float> l ((size_t) frames, 0.0f), r ((size_t) frames, 0.0f);
        l[0] = r[0] = 1.0f;
        run (engine, l, r);
        EXPECT_NEAR (rt60 (midBand (l)), seconds, 0.15 * seconds) << seconds;
    }
}

TEST (NimbrelEngine, LongestDecayDoesNotGrowOverAMinute)
{
    NimbrelEngine engine;
    engine.settings = wetOnly();
    engine.settings.decaySeconds = 60.0f;
    engine.settings.shimmer = true;
    engine.settings.feedback = 1.0f;
    engine.settings.type = 7;
    engine.prepare (rate);
    std::vector<float> l (48000), r (48000);
    double early = 0.0, late = 0.0;
    for (int second = 0; second < 61; ++second)
    {
        if (second == 0)
            l = kernel_signals::pinkNoise (48000, 0.5f), r = kernel_signals::pinkNoise (48000, 0.5f, 3);
        else
            std::fill (l.begin(), l.end(), 0.0f), std::fill (r.begin(), r.end(), 0.0f);
        run (engine, l, r);
        ASSERT_TRUE (kernel_signals::allFinite (l) && kernel_signals::allFinite (r)) << second;
        const double level = kernel_signals::rms (l) + kernel_signals::rms (r);
        if (second == 2)
            early = level;
        if (second == 60)
            late = level;
    }
    EXPECT_GT (early, 0.0);
    EXPECT_LT (late, early);
}

TEST (NimbrelEngine, BypassSettlesOnTheDryInput)
{
    NimbrelEngine engine;
    engine.prepare (rate);
    auto l = kernel_signals::pinkNoise (48000, 0.5f), r = l;
    run (engine, l, r);
    engine.settings.bypass = true;
    auto l2 = kernel_signals::pinkNoise (3 * 48000, 0.5f, 5), r2 = l2;
    const auto input = l2;
    run (engine, l2, r2);
    for (size_t i = 2 * 48000; i < input.size(); ++i)
        ASSERT_EQ (l2[i], input[i]) << i;
}

TEST (NimbrelEngine, ShiftZeroSilencesTheShimmer)
{
    const auto render = [] (bool shimmer, float shift)
    {
        NimbrelEngine engine;
        engine.settings.shimmer = shimmer;
        engine.settings.feedback = 1.0f;
        engine.settings.shiftSemitones = shift;
        engine.prepare (rate);
        auto l = kernel_signals::pinkNoise (24000, 0.5f), r = l;
        run (engine, l, r);
        return l;
    };
    EXPECT_EQ (render (true, 0.0f), render (false, 12.0f));
    EXPECT_NE (render (true, 12.0f), render (false, 12.0f));
}

TEST (NimbrelEngine, GateClosesAfterHoldAndRelease)
{
    NimbrelEngine engine;
    engine.settings = wetOnly();
    engine.settings.gate = true;
    engine.settings.thresholdDb = 0.0f;
    engine.settings.holdMs = 50.0f;
    engine.settings.releaseMs = 100.0f;
    engine.prepare (rate);
    // A quiet input never opens the gate: closed after hold and release.
    auto l = kernel_signals::pinkNoise (9600, 0.1f), r = l;
    run (engine, l, r);
    EXPECT_EQ (engine.gateLevel(), 0.0f);
    l = kernel_signals::pinkNoise (4800, 0.1f, 4), r = l;
    run (engine, l, r);
    // Only the dry path at mix 1 (cos of a rounded π/2, about 4e-8) is left.
    for (float v : l)
        ASSERT_LT (std::abs (v), 1e-8f);
    // A loud sample opens it again, by the attack.
    std::vector<float> loud (512, 0.0f), loudR (512, 0.0f);
    loud[0] = 2.0f;
    engine.process (loud.data(), loudR.data(), 512);
    EXPECT_EQ (engine.gateLevel(), 1.0f);
}

TEST (NimbrelEngine, TypeChangeFadesOutClearsAndFadesIn)
{
    NimbrelEngine engine;
    engine.prepare (rate);
    auto l = kernel_signals::pinkNoise (48000, 0.3f), r = l;
    run (engine, l, r);
    const float steadyStep = kernel_signals::largestStep (l, 24000);
    engine.settings.type = 5;
    std::vector<float> a (1440), ar (1440); // 30 ms
    const auto more = kernel_signals::pinkNoise (1440 * 3, 0.3f, 8);
    std::copy (more.begin(), more.begin() + 1440, a.begin());
    ar = a;
    engine.process (a.data(), ar.data(), 1440);
    EXPECT_EQ (engine.typeInUse(), 5);
    EXPECT_LT (engine.fade(), 0.01f);
    std::vector<float> b (more.begin() + 1440, more.end()), br = b;
    engine.process (b.data(), br.data(), (int) b.size());
    EXPECT_EQ (engine.fade(), 1.0f);
    std::vector<float> joined (l.end() - 2000, l.end());
    joined.insert (joined.end(), a.begin(), a.end());
    joined.insert (joined.end(), b.begin(), b.end());
    EXPECT_LT (kernel_signals::largestStep (joined), 1.5f * steadyStep);
}

TEST (NimbrelEngine, EarlyLateHalfWayGivesUnityGains)
{
    NimbrelEngine engine;
    engine.settings.earlyLate = 0.5f;
    engine.prepare (rate);
    EXPECT_NEAR (engine.earlyGain(), 1.0f, 1e-6f);
    EXPECT_NEAR (engine.lateGain(), 1.0f, 1e-6f);
}

TEST (NimbrelEngine, ExtremesStayFiniteWithoutAllocating)
{
    NimbrelEngine engine;
    engine.settings.type = 7;
    engine.settings.decaySeconds = 1e9f;
    engine.settings.shimmer = true;
    engine.settings.feedback = 1.0f;
    engine.settings.shiftSemitones = -24.0f;
    engine.settings.gate = true;
    engine.settings.modulation = 1.0f;
    engine.settings.damping = std::nanf ("");
    engine.prepare (rate);
    std::vector<float> l (512), r (512);
    testing_support::AllocationCounter counter;
    for (int block = 0; block < 400; ++block)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        if (block == 200)
            l[0] = r[3] = 1000.0f;
        if (block == 300)
            engine.settings.type = 1, engine.settings.lowCutHz = 2000.0f, engine.settings.highCutHz = 500.0f;
        engine.process (l.data(), r.data(), 512);
        ASSERT_TRUE (kernel_signals::allFinite (l) && kernel_signals::allFinite (r)) << block;
    }
    EXPECT_EQ (counter.count(), 0);
}
