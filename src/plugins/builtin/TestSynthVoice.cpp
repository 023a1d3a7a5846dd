#include "plugins/builtin/TestSynth.h"

#include "dsp/synth/WaveBank.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

// A draw of the shared random in 0..1.
double draw (juce::Random& random) noexcept
{
    return (double) (uint32_t) random.nextInt() * (1.0 / 4294967296.0);
}

float flushed (float y) noexcept
{
    return std::abs (y) < 1e-20f ? 0.0f : y;
}

// The half-band's all-pass coefficients: chain A takes 0, 2, 4 and chain B 1, 3, 5.
constexpr float halfBand[2][3] = { { 0.0682040751f, 0.4486762285f, 0.7999975681f },
                                   { 0.2402703613f, 0.6411223412f, 0.9344822168f } };
} // namespace

//==============================================================================
void TestSynth::Params::setUnisonSpread (double detuneCents, double width) noexcept
{
    const int n = unisonCount;
    unisonMaxRatio = 1.0f;
    for (int i = 0; i < maxUnison; ++i)
    {
        const double c = (n > 1 && i < n) ? (double) i / (double) (n - 1) - 0.5 : 0.0;
        const double sign = c > 0.0 ? 1.0 : (c < 0.0 ? -1.0 : 0.0);
        unisonRatio[(size_t) i] = (float) std::pow (2.0, sign * 0.5 * std::pow (std::abs (2.0 * c), 1.5) * detuneCents / 1200.0);
        const double angle = (2.0 * c * width + 1.0) * std::numbers::pi / 4.0;
        unisonLeft[(size_t) i] = (float) (std::sqrt (2.0) * std::cos (angle));
        unisonRight[(size_t) i] = (float) (std::sqrt (2.0) * std::sin (angle));
        if (i < n)
            unisonMaxRatio = std::max (unisonMaxRatio, unisonRatio[(size_t) i]);
    }
    unisonGain = (float) (1.0 / std::sqrt ((double) std::max (n, 1)));
}

namespace
{
float shaper (int type, float x) noexcept
{
    switch (type)
    {
        case 1:
            return std::clamp (x, -1.0f, 1.0f);
        case 2:
            return std::sin (x);
        case 3:
            return softClip (x + 0.5f) - 0.46581f;
        default:
            return softClip (x);
    }
}
} // namespace

void TestSynth::Params::setDrive (double amount) noexcept
{
    const auto d = (float) std::clamp (amount, 0.0, 1.0);
    const bool fold = driveType == 2;
    drivePreGain = fold ? 1.0f + 40.0f * d * d : std::pow (41.0f, d * std::sqrt (d));
    const float a = fold ? std::min (drivePreGain, (float) (std::numbers::pi / 2.0)) : drivePreGain;
    driveNorm = 1.0f / std::max ({ std::abs (shaper (driveType, -a)), std::abs (shaper (driveType, a)), 0.1f });
    driveMix = std::min (5.0f * d, 1.0f);
    driveTrim = fold ? 1.0f - 0.25f * d : 1.0f;
}

//==============================================================================
float TestSynth::polyBlep (double t, double dt) noexcept
{
    if (t < dt)
    {
        const double x = t / dt;
        return (float) (2.0 * x - x * x - 1.0);
    }
    if (t > 1.0 - dt)
    {
        const double x = (t - 1.0) / dt;
        return (float) (x * x + 2.0 * x + 1.0);
    }
    return 0.0f;
}

float TestSynth::oscillatorWave (int wave, double p, double dt, float pulseWidth, double classicLevel, int bankLevel,
                                 bool firstOscillator) noexcept
{
    const double theta = twoPi * p;
    switch (wave)
    {
        case 0:
            if (! firstOscillator)
                return (float) std::sin (theta);
            return (float) (std::sin (theta) + (0.5 * std::sin (2.0 * theta) + 0.25 * std::sin (3.0 * theta)) * classicLevel);
        case 1:
            return (float) std::sin (theta);
        case 2:
            return (float) (p < 0.25 ? 4.0 * p : (p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0));
        case 3:
            return (float) (1.0 - 2.0 * p) + polyBlep (p, dt);
        case 4:
        case 5:
        {
            const double w = wave == 4 ? 0.5 : (double) std::clamp (pulseWidth, 0.05f, 0.95f);
            double t = p + 1.0 - w;
            t -= std::floor (t);
            return 0.8f * (polyBlep (p, dt) + (p < w ? 1.0f : -1.0f) - polyBlep (t, dt));
        }
        default:
        {
            const auto* table = waveBank().table (std::clamp (wave - 2, 0, WaveBank::shapeCount - 1),
                                                   std::clamp (bankLevel, 0, WaveBank::levelCount - 1));
            const double x = WaveBank::tableLength * p;
            const int whole = (int) x;
            const int j = whole & (WaveBank::tableLength - 1);
            return table[j] + (table[j + 1] - table[j]) * (float) (x - whole);
        }
    }
}

float TestSynth::driveShape (float x, const Params& p) noexcept
{
    return (shaper (p.driveType, p.drivePreGain * x) * p.driveNorm * p.driveTrim - x) * p.driveMix + x;
}

//==============================================================================
void TestSynth::Envelope::setSampleRate (double rate) noexcept
{
    sampleRate = rate;
    recomputeAttack();
}

void TestSynth::Envelope::recomputeAttack() noexcept
{
    attackCoefficient = attack > 0.0f ? (float) (1.0 - std::exp (-1.0 / (sampleRate * attack / 1.0986))) : -1.0f;
}

void TestSynth::Envelope::enterDecay() noexcept
{
    if (decay > 0.0f && sustainLevel < 1.0f)
    {
        startLevel = level;
        phase = 0.0;
        stage = decayStage;
        increment = 1.0 / std::max (decay * sampleRate, 1.0);
    }
    else
    {
        stage = sustainStage;
    }
}

void TestSynth::Envelope::setTimes (float attackSeconds, float decaySeconds, float sustain, float releaseSeconds) noexcept
{
    const float oldRelease = releaseTime;
    attack = attackSeconds;
    decay = decaySeconds;
    sustainLevel = sustain;
    releaseTime = releaseSeconds;
    recomputeAttack();

    if (stage == attackStage && attackCoefficient <= 0.0f)
    {
        level = 1.0f;
        enterDecay();
    }
    else if (stage == decayStage)
    {
        if (decay > 0.0f && sustainLevel < 1.0f && sustainLevel < level)
            increment = 1.0 / std::max (decay * sampleRate, 1.0);
        else
            stage = sustainStage;
    }
    else if (stage == releaseStage && std::abs (releaseTime - oldRelease) > 1e-6f)
    {
        if (releaseTime > 0.0f)
        {
            startLevel = level;
            phase = 0.0;
            increment = 1.0 / std::max (releaseTime * sampleRate, 1.0);
        }
        else
        {
            silence();
        }
    }
}

void TestSynth::Envelope::noteOn() noexcept
{
    if (attackCoefficient > 0.0f)
    {
        stage = attackStage;
    }
    else if (decay > 0.0f && sustainLevel < 1.0f)
    {
        level = startLevel = 1.0f;
        phase = 0.0;
        stage = decayStage;
        increment = 1.0 / std::max (decay * sampleRate, 1.0);
    }
    else
    {
        level = sustainLevel;
        stage = sustainStage;
    }
}

void TestSynth::Envelope::release() noexcept
{
    if (stage == idle)
        return;
    if (releaseTime > 0.0f)
    {
        startLevel = level;
        phase = 0.0;
        increment = 1.0 / std::max (releaseTime * sampleRate, 1.0);
        stage = releaseStage;
    }
    else
    {
        silence();
    }
}

void TestSynth::Envelope::silence() noexcept
{
    level = 0.0f;
    stage = idle;
}

void TestSynth::Envelope::reanchor() noexcept
{
    if ((stage == decayStage || stage == releaseStage) && phase < 1.0)
    {
        startLevel = level;
        increment = increment / std::max (1.0 - phase, 1e-6);
        phase = 0.0;
    }
}

float TestSynth::Envelope::shape (double x) const noexcept
{
    if (std::abs (curve) < 0.001f)
        return (float) x;
    return (float) ((1.0 - std::exp (-(double) curve * x)) / (1.0 - std::exp (-(double) curve)));
}

float TestSynth::Envelope::next() noexcept
{
    switch (stage)
    {
        case attackStage:
            level += (1.5f - level) * attackCoefficient;
            if (level >= 0.999f)
            {
                level = 1.0f;
                enterDecay();
            }
            break;
        case decayStage:
            phase += increment;
            if (phase >= 1.0)
            {
                stage = sustainStage;
                level = sustainLevel;
            }
            else
            {
                level = startLevel + (sustainLevel - startLevel) * shape (phase);
            }
            break;
        case sustainStage:
            level = sustainLevel;
            break;
        case releaseStage:
            phase += increment;
            if (phase >= 1.0)
                silence();
            else
                level = (1.0f - shape (phase)) * startLevel;
            break;
        default:
            return 0.0f;
    }
    return level;
}

//==============================================================================
TestSynth::Voice::Voice()
{
    ampEnvelope.setCurve (6.0f);
    filterEnvelope.setCurve (6.0f);
}

void TestSynth::Voice::prepare (double rate)
{
    sampleRate = rate;
    ampEnvelope.setSampleRate (rate);
    filterEnvelope.setSampleRate (rate);
    dcCoefficient = (float) (1.0 - 16.0 * std::numbers::pi / rate);
    for (auto& filter : filters)
    {
        filter.sampleRate = (float) rate;
        filter.prepareComb (8 + (int) (rate / 18.0));
        filter.reset();
    }
    silence();
}

void TestSynth::Voice::silence() noexcept
{
    ampEnvelope.silence();
    filterEnvelope.silence();
    filterEnvLevel = 0.0f;
    gate = false;
    accentEnv = 0.0f;
    keyShotEnv = 0.0f;
}

void TestSynth::Voice::start (int newNote, float velocity, double glideFrom, const Params& p, uint64_t order,
                              juce::Random& random) noexcept
{
    const bool wasSounding = isSounding();
    note = targetNote = newNote;
    gate = true;
    sliding = false;
    startOrder = order;
    pitch = (glideFrom >= 0.0 && p.glide > 0.0) ? glideFrom : (double) newNote;

    accented = p.accent > 0.0 && velocity >= 0.9055118f;
    const double boost = accented ? 1.0 + 0.8 * p.accent : 1.0;
    amplitude = (float) ((p.velocityAmount * velocity + 1.0f - p.velocityAmount) * 0.14 * boost);

    classicLevel = 1.0;
    classicDecay = std::exp (-1.0 / (0.25 * sampleRate));

    phase1[0] = phase2[0] = 0.0;
    for (size_t i = 1; i < (size_t) maxUnison; ++i)
    {
        phase1[i] = draw (random);
        phase2[i] = draw (random);
    }
    subPhase = 0.0;
    simpleS1 = {};
    simpleS2 = {};

    if (! wasSounding)
    {
        for (auto& filter : filters)
            filter.reset();
        keyShotEnv = 0.0f;
    }
    if (accented)
        accentEnv += (1.0f - accentEnv) * 0.55f;

    applyEnvelopeSettings (p);
    ampEnvelope.noteOn();
    filterEnvelope.noteOn();
}

void TestSynth::Voice::release() noexcept
{
    gate = false;
    ampEnvelope.release();
    filterEnvelope.release();
}

void TestSynth::Voice::applyEnvelopeSettings (const Params& p) noexcept
{
    auto filterTimes = p.filterEnv;
    if (accented)
        filterTimes[1] = filterTimes[1] + (std::min (0.2f, filterTimes[1]) - filterTimes[1]) * (float) p.accent;

    if (std::abs (p.ampShape - ampEnvelope.curve) >= 1e-6f)
    {
        ampEnvelope.setCurve (p.ampShape);
        ampEnvelope.reanchor();
    }
    ampEnvelope.setTimes (p.ampEnv[0], p.ampEnv[1], p.ampEnv[2], p.ampEnv[3]);
    filterEnvelope.setTimes (filterTimes[0], filterTimes[1], filterTimes[2], filterTimes[3]);
}

void TestSynth::Voice::render (float* left, float* right, int count, const Params& p, double bendSemitones, double lfo1,
                               double vibratoCents, juce::Random& random) noexcept
{
    for (int done = 0; done < count && isSounding();)
    {
        const int n = std::min (16, count - done);
        renderSubBlock (left + done, right + done, n, p, bendSemitones, lfo1, vibratoCents, random);
        done += n;
    }
}

float TestSynth::Voice::driveChannel (int channel, float s, const Params& p) noexcept
{
    const float h = s * 0.5f;
    if (p.driveRaw)
        return 2.0f * driveShape (h, p);

    auto& chains = drive[(size_t) channel];
    auto run = [] (std::array<AllPass, 3>& chain, const float* coefficients, float x) noexcept
    {
        for (size_t i = 0; i < 3; ++i)
        {
            auto& section = chain[i];
            const float y = flushed (coefficients[i] * (x - section.y1) + section.x1);
            section.x1 = x;
            section.y1 = y;
            x = y;
        }
        return x;
    };
    const float uA = run (chains[0], halfBand[0], h);
    const float uB = run (chains[1], halfBand[1], h);
    const float yA = run (chains[2], halfBand[0], driveShape (uB, p));
    const float yB = run (chains[3], halfBand[1], driveShape (uA, p));
    return 2.0f * (yA + yB) * 0.5f;
}

void TestSynth::Voice::renderSubBlock (float* left, float* right, int n, const Params& p, double bendSemitones,
                                       double lfo1, double vibratoCents, juce::Random& random) noexcept
{
    const double rate = sampleRate;

    // Glide, accent and key shot move once per sub-block.
    const double glideTime = sliding ? p.slide : p.glide;
    if (glideTime > 0.0 && std::abs (pitch - targetNote) > 0.0001)
        pitch = targetNote + (pitch - targetNote) * std::exp (-n / (glideTime * rate));
    else
        pitch = targetNote;
    accentEnv *= 1.0f - (float) std::min (n / (0.35 * rate), 1.0);
    keyShotEnv += ((gate ? 1.0f : 0.0f) - keyShotEnv) * (float) (1.0 - std::exp (-n / (rate * (gate ? 0.003 : 0.15))));

    const double v = pitch + bendSemitones + vibratoCents / 100.0;
    const double f1 = 440.0 * std::pow (2.0, (v + p.osc1Semitones - 69.0) / 12.0);
    const double f2 = 440.0 * std::pow (2.0, (v + p.osc2Semitones - 69.0) / 12.0);
    const double i1 = std::clamp (f1 / rate, 0.0, 0.45);
    const double i2 = std::clamp (f2 / rate, 0.0, 0.45);

    auto levelFor = [&] (double f)
    {
        const double limit = std::max (rate - 18000.0, rate / 2.0);
        const double allowed = limit / std::max (1.0, f * p.unisonMaxRatio);
        for (int k = 0; k < 10; ++k)
            if ((double) (1024 >> k) <= allowed)
                return k;
        return 10;
    };
    const int level1 = p.wave1 >= 6 ? levelFor (f1) : 0;
    const int level2 = p.wave2 >= 6 ? levelFor (f2) : 0;

    const bool stereo = p.unisonStereo && left != right;
    const int channels = stereo ? 2 : 1;

    if (p.filterType != 0)
    {
        float e = filterEnvLevel;
        if (accented)
            e *= 1.0f + 0.7f * (float) p.accent;
        const double a = accented ? 2.0 * p.accent * accentEnv : 0.0;
        double fc = p.cutoff
                    * std::pow (2.0, p.keyTrack * (pitch - 60.0) / 12.0 + e * p.envAmount + lfo1 * p.lfoFilter + a
                                         + keyShotEnv * p.keyShot);
        fc = fc < 20.0 ? 20.0 : std::min (fc, 0.45 * rate);

        if (p.filterType <= 3)
        {
            simpleG = std::tan (std::numbers::pi * fc / rate);
            simpleK = 2.0 - 1.95 * p.resonance;
            simpleA1 = 1.0 / (1.0 + simpleG * (simpleG + simpleK));
            simpleA2 = simpleG * simpleA1;
            simpleA3 = simpleG * simpleA2;
        }
        else
        {
            const int kind = std::clamp (p.filterKind, 0, SynthFilter::typeCount - 1);
            for (int c = 0; c < channels; ++c)
            {
                auto& filter = filters[(size_t) c];
                if (filter.type != kind)
                {
                    filter.type = kind;
                    filter.reset();
                }
                filter.setup ((float) fc, (float) p.resonance);
            }
        }
    }

    const int unison = std::clamp (p.unisonCount, 1, maxUnison);
    for (int i = 0; i < n; ++i)
    {
        float sums[2] = { 0.0f, 0.0f };
        for (size_t u = 0; u < (size_t) unison; ++u)
        {
            const double d1 = i1 * p.unisonRatio[u], d2 = i2 * p.unisonRatio[u];
            float s = 0.0f;
            if (p.level1 > 0.0f)
                s += p.level1 * oscillatorWave (p.wave1, phase1[u], d1, p.pulseWidth, classicLevel, level1, true);
            if (p.level2 > 0.0f)
                s += p.level2 * oscillatorWave (p.wave2, phase2[u], d2, p.pulseWidth, classicLevel, level2, false);
            phase1[u] += d1;
            if (phase1[u] >= 1.0)
                phase1[u] -= 1.0;
            phase2[u] += d2;
            if (phase2[u] >= 1.0)
                phase2[u] -= 1.0;
            if (stereo)
            {
                sums[0] += p.unisonLeft[u] * s;
                sums[1] += p.unisonRight[u] * s;
            }
            else
            {
                sums[0] += s;
            }
        }

        float d = 0.0f;
        if (p.subLevel > 0.0f)
            d = p.subLevel * (float) std::sin (twoPi * subPhase);
        if (p.noiseLevel > 0.0f)
            d += (float) (2.0 * draw (random) - 1.0) * p.noiseLevel;
        subPhase += i1 * 0.5;
        if (subPhase >= 1.0)
            subPhase -= 1.0;
        classicLevel *= classicDecay;

        float out[2] = { 0.0f, 0.0f };
        for (int c = 0; c < channels; ++c)
        {
            float x = p.unisonGain * sums[c] + d;
            if (p.driveMix > 0.0f)
                x = driveChannel (c, x, p);
            if (p.filterType != 0)
            {
                if (p.filterType <= 3)
                {
                    auto& s1 = simpleS1[(size_t) c];
                    auto& s2 = simpleS2[(size_t) c];
                    const double bp = simpleA1 * s1 + simpleA2 * (x - s2);
                    const double lp = s2 + simpleA2 * s1 + simpleA3 * (x - s2);
                    s1 = 2.0 * bp - s1;
                    s2 = 2.0 * lp - s2;
                    x = (float) (p.filterType == 1 ? lp : (p.filterType == 3 ? simpleK * bp : x - simpleK * bp - lp));
                }
                else
                {
                    x = filters[(size_t) c].process (x);
                }
            }
            if (p.driveMix > 0.0f)
            {
                const float y = flushed (dcCoefficient * dcY1[(size_t) c] + (x - dcX1[(size_t) c]));
                dcX1[(size_t) c] = x;
                dcY1[(size_t) c] = y;
                x = y;
            }
            out[c] = x;
        }

        filterEnvLevel = filterEnvelope.next();
        const float g = ampEnvelope.next() * amplitude;
        if (stereo)
        {
            left[i] += out[0] * g;
            right[i] += out[1] * g;
        }
        else
        {
            left[i] += out[0] * g;
            if (right != left)
                right[i] += out[0] * g;
        }
    }
}
