#include "plugins/builtin/TestSynth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
struct Formant
{
    float frequency, gainDb, bandwidth;
};

// "A", "E", "O", "U", "I": three formants each.
constexpr Formant vowelTable[5][3] = {
    { { 730, 0, 90 }, { 1090, -2, 100 }, { 2440, -8, 130 } },
    { { 530, 0, 70 }, { 1840, -3, 110 }, { 2480, -7, 130 } },
    { { 570, 0, 70 }, { 840, -3, 90 }, { 2410, -11, 120 } },
    { { 300, 0, 60 }, { 870, -5, 80 }, { 2240, -13, 140 } },
    { { 270, 0, 60 }, { 2290, -2, 110 }, { 3010, -5, 130 } },
};
} // namespace

//==============================================================================
void TestSynth::VowelFilter::prepare (double rate) noexcept
{
    sampleRate = rate;
    clear();
}

void TestSynth::VowelFilter::clear() noexcept
{
    for (auto& channel : sections)
        for (auto& section : channel)
            section.s1 = section.s2 = 0.0f;
    mixSmoothed = 0.0f;
    countdown = 0;
}

void TestSynth::VowelFilter::setVowels (int from, int to, float fraction, float resonance) noexcept
{
    const float t = std::clamp (fraction, 0.0f, 1.0f), r = std::clamp (resonance, 0.0f, 1.0f);
    const auto& a = vowelTable[std::clamp (from, 0, 4)];
    const auto& b = vowelTable[std::clamp (to, 0, 4)];
    double f0 = 1.0;
    for (size_t i = 0; i < 3; ++i)
    {
        const double f = a[i].frequency * std::pow ((double) b[i].frequency / a[i].frequency, (double) t);
        const double gainDb = a[i].gainDb + (b[i].gainDb - a[i].gainDb) * t;
        const double w = (a[i].bandwidth + (b[i].bandwidth - a[i].bandwidth) * t) * (2.2 - 1.8 * r);
        if (i == 0)
            f0 = f;
        gains[i] = (float) (std::sqrt (f / f0) * std::pow (10.0, gainDb / 20.0));
        const double k = 1.0 / std::max (0.7 * f / w, 0.3);
        const double g = f < 20.0 ? std::tan (std::numbers::pi * 20.0 / sampleRate)
                                  : std::tan (std::numbers::pi * std::min (f, 0.45 * sampleRate) / sampleRate);
        const double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
        for (auto& channel : sections)
            for (size_t s = 2 * i; s < 2 * i + 2; ++s)
            {
                channel[s].a1 = (float) a1;
                channel[s].a2 = (float) a2;
                channel[s].a3 = (float) a3;
                channel[s].k = (float) k;
            }
    }
}

void TestSynth::VowelFilter::process (float* left, float* right, int count, double p, double inc,
                                      const std::array<int, 8>& columns, bool jump, float resonance, float mix) noexcept
{
    const auto a = (float) std::exp (-1.0 / (0.02 * sampleRate));
    auto run = [] (Section& s, float x) noexcept
    {
        const float bp = s.a1 * s.s1 + s.a2 * (x - s.s2);
        const float lp = s.s2 + s.a2 * s.s1 + s.a3 * (x - s.s2);
        s.s1 = 2.0f * bp - s.s1;
        s.s2 = 2.0f * lp - s.s2;
        return bp;
    };
    float* channels[2] = { left, right };
    for (int i = 0; i < count; ++i)
    {
        if (--countdown < 1)
        {
            countdown = 16;
            double h = std::fmod (p + i * inc, 8.0);
            if (h < 0.0)
                h += 8.0;
            const int c = std::clamp ((int) std::floor (h), 0, 7);
            const double t = h - c;
            if (jump)
                setVowels (columns[(size_t) ((c + 7) % 8)], columns[(size_t) c],
                           (float) std::min (t / std::max (inc * sampleRate, 1e-9) / 0.012, 1.0), resonance);
            else
                setVowels (columns[(size_t) c], columns[(size_t) ((c + 1) % 8)], (float) t, resonance);
        }
        mixSmoothed += (mix - mixSmoothed) * (1.0f - a);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const float x = channels[ch][i];
            float wet = 0.0f;
            for (size_t f = 0; f < 3; ++f)
            {
                auto& first = sections[ch][2 * f];
                auto& second = sections[ch][2 * f + 1];
                const float b1 = run (first, x) * first.k;
                wet += run (second, b1) * second.k * gains[f];
            }
            channels[ch][i] = (softClip (3.4f * wet) - x) * mixSmoothed + x;
        }
    }
}

//==============================================================================
void TestSynth::EchoDelay::prepare (double rate)
{
    sampleRate = (float) rate;
    line1.assign ((size_t) (4.1 * rate), 0.0f);
    line2.assign ((size_t) (4.1 * rate), 0.0f);
    smoothing = (float) (1.0 - std::exp (-1.0 / (0.15 * rate)));
    clear();
}

void TestSynth::EchoDelay::clear() noexcept
{
    std::fill (line1.begin(), line1.end(), 0.0f);
    std::fill (line2.begin(), line2.end(), 0.0f);
    writeIndex = 0;
    damp1 = damp2 = 0.0f;
    firstBlock = true;
}

void TestSynth::EchoDelay::process (float* left, float* right, int count, double delaySamples, float feedback, float mix,
                                    float toneHz) noexcept
{
    const int n = (int) line1.size();
    if (n < 4)
        return;
    const auto target = (float) (delaySamples < 1.0 ? 1.0 : std::min (delaySamples, (double) n - 2.0));
    if (firstBlock)
    {
        currentDelay = target;
        firstBlock = false;
    }
    const auto c = (float) std::exp (-2.0 * std::numbers::pi * toneHz / sampleRate);
    auto read = [n] (const std::vector<float>& line, int i, float frac) noexcept
    {
        const float x0 = line[(size_t) i], x1 = line[(size_t) (i + 1 < n ? i + 1 : 0)];
        return x0 + (x1 - x0) * frac;
    };
    for (int s = 0; s < count; ++s)
    {
        currentDelay += (target - currentDelay) * smoothing;
        float p = (float) writeIndex - currentDelay;
        if (p < 0.0f)
            p += (float) n;
        const int i = std::clamp ((int) p, 0, n - 1);
        const float frac = p - (float) i;
        const float a1 = read (line1, i, frac), a2 = read (line2, i, frac);
        damp1 += (a1 - damp1) * (1.0f - c);
        damp2 += (a2 - damp2) * (1.0f - c);
        if (std::abs (damp1) < 1e-20f)
            damp1 = 0.0f;
        if (std::abs (damp2) < 1e-20f)
            damp2 = 0.0f;
        line1[(size_t) writeIndex] = std::tanh (feedback * damp2) + (left[s] + right[s]) * 0.5f;
        line2[(size_t) writeIndex] = std::tanh (feedback * damp1);
        writeIndex = (writeIndex + 1) % n;
        left[s] += a1 * mix;
        right[s] += a2 * mix;
    }
}

//==============================================================================
double TestSynth::blockTempo() const noexcept
{
    const auto* t = blockTransport;
    return (t != nullptr && (t->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && t->tempo > 1.0) ? t->tempo : 120.0;
}

bool TestSynth::effectsActive() const noexcept
{
    return fx.chorusMix > 0.0f || fx.phaserMix > 0.0f || fx.wahMix > 0.0f || fx.vowelMix > 0.0f || fx.delayMix > 0.0f
           || fx.reverbMix > 0.0f || (fx.gateAmount > 0.0f && fx.gateBits != 0xffff) || gateGain < 0.9999f
           || phaserWasActive || wahWasActive || vowelWasActive || delayWasActive || reverbWasActive;
}

void TestSynth::processEffects (float* left, float* right, int n) noexcept
{
    const double rate = currentSampleRate();
    if (fx.chorusMix > 0.0f)
        chorus.process (left, right, n, fx.chorusRate, fx.chorusDepth, fx.chorusMix);

    if (fx.phaserMix > 0.0f)
        phaser.process (left, right, n, fx.phaserRate, fx.phaserDepth, fx.phaserFeedback, fx.phaserMix);
    else if (phaserWasActive)
        phaser.reset();

    if (fx.wahMix > 0.0f)
        wah.process (left, right, n, fx.wahSensitivity, fx.wahRate, fx.wahDepth, fx.wahFrequency, fx.wahResonance, fx.wahMix,
                     rate);
    else if (wahWasActive)
        wah.reset();

    if (fx.vowelMix > 0.0f)
        vowel.process (left, right, n, stepPosition, stepIncrement, fx.columns, fx.jump, fx.vowelResonance, fx.vowelMix);
    else if (vowelWasActive)
        vowel.clear();

    if ((fx.gateAmount > 0.0f && fx.gateBits != 0xffff) || gateGain < 0.9999f)
    {
        const auto a = (float) std::exp (-1.0 / (0.002 * rate));
        const bool allOn = fx.gateBits == 0xffff;
        for (int i = 0; i < n; ++i)
        {
            const auto step = (int) (((int64_t) std::floor ((stepPosition + i * stepIncrement) * 2.0)) & 15);
            const bool on = (fx.gateBits >> step) & 1u;
            const float target = (on || fx.gateAmount <= 0.0f || allOn) ? 1.0f : 1.0f - fx.gateAmount;
            gateGain += (target - gateGain) * (1.0f - a);
            left[i] *= gateGain;
            right[i] *= gateGain;
        }
    }
    stepPosition += n * stepIncrement;

    if (fx.delayMix > 0.0f)
    {
        const double seconds = std::clamp (fx.delaySync ? fx.delayNote * 60.0 / blockTempo() : (double) fx.delayTime, 0.001, 4.0);
        echo.process (left, right, n, seconds * rate, fx.delayFeedback, fx.delayMix, fx.delayTone);
    }
    else if (delayWasActive)
    {
        echo.clear();
    }

    if (fx.reverbMix > 0.0f)
        reverb.process (left, right, n, fx.reverbSize, fx.reverbDamping, fx.reverbMix, fx.reverbPreDelay, 1.0f, -1.0f, -1.0f,
                        1.0f, 0.0f, 0.5f);
    else if (reverbWasActive)
        reverb.reset();

    phaserWasActive = fx.phaserMix > 0.0f;
    wahWasActive = fx.wahMix > 0.0f;
    vowelWasActive = fx.vowelMix > 0.0f;
    delayWasActive = fx.delayMix > 0.0f;
    reverbWasActive = fx.reverbMix > 0.0f;
}
