#include "dsp/synth/SynthFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float pi = 3.14159265358979f;

constexpr float formants[5][3] = {
    { 800.0f, 1150.0f, 2900.0f }, { 400.0f, 1700.0f, 2600.0f }, { 280.0f, 2250.0f, 2900.0f },
    { 450.0f, 800.0f, 2830.0f },  { 325.0f, 700.0f, 2530.0f },
};
} // namespace

void SynthFilter::prepareComb (int length)
{
    int n = 1;
    while (n < length)
        n <<= 1;
    combBuffer.assign ((size_t) n, 0.0f);
    combMask = n - 1;
    combWrite = 0;
}

void SynthFilter::setup (float cutoffHz, float resonance) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 48000.0f;
    const float top = 0.95f * 0.49f * fs;
    const float fc = std::isfinite (cutoffHz) ? std::clamp (cutoffHz, 20.0f, top) : 1000.0f;
    const float r = std::isfinite (resonance) ? std::clamp (resonance, 0.0f, 1.0f) : 0.0f;
    const float g = std::tan (pi * fc / fs);
    const auto prewarp = [fs] (float f) { return std::tan (pi * std::min (f, 0.9f * 0.49f * fs) / fs); };

    switch (type)
    {
        case 0:
        case 1:
        case 10:
        {
            const float k = type == 1 ? 2.0f - 1.6f * r : 2.0f - 1.96f * r;
            for (auto& s : stages)
                s.set (g, k), s.mixes (0.0f, 0.0f, 1.0f);
            if (type == 1)
                stages[1].set (g, 1.4f);
            break;
        }
        case 2:
        case 3:
        {
            const float k = type == 3 ? 2.0f - 1.6f * r : 2.0f - 1.96f * r;
            for (auto& s : stages)
                s.set (g, k), s.mixes (1.0f, -k, -1.0f);
            if (type == 3)
                stages[1].set (g, 1.4f), stages[1].mixes (1.0f, -1.4f, -1.0f);
            break;
        }
        case 4:
        case 5:
        {
            const float k = 2.0f - 1.9f * r;
            for (auto& s : stages)
                s.set (g, k), s.mixes (0.0f, k, 0.0f);
            break;
        }
        case 6:
        {
            const float k = 2.0f - 1.8f * r;
            stages[0].set (g, k), stages[0].mixes (1.0f, -k, 0.0f);
            break;
        }
        case 7:
        case 8:
        case 9:
        {
            const float a = std::pow (10.0f, (12.0f * r + 6.0f) / 40.0f);
            if (type == 7)
            {
                const float k = 1.0f / (1.2f * a);
                stages[0].set (g, k), stages[0].mixes (1.0f, (a * a - 1.0f) * k, 0.0f);
            }
            else if (type == 8)
                stages[0].set (g / std::sqrt (a), 1.4f), stages[0].mixes (1.0f, 1.4f * (a - 1.0f), a * a - 1.0f);
            else
                stages[0].set (g * std::sqrt (a), 1.4f), stages[0].mixes (a * a, 1.4f * (1.0f - a) * a, 1.0f - a * a);
            break;
        }
        case 11:
            ladderG = g / (1.0f + g);
            ladderK = 3.9f * r;
            break;
        case 12:
        {
            const float p = std::clamp (4.0f * std::log2 (fc / 20.0f) / 9.966f, 0.0f, 3.999f);
            const int i = (int) std::floor (p);
            const float t = p - (float) i;
            const float k = 0.35f - 0.3f * r;
            const float gains[3] = { 2.0f * k, 1.2f * k, 0.7f * k };
            for (int f = 0; f < 3; ++f)
            {
                const float hz = formants[i][f] + (formants[i + 1][f] - formants[i][f]) * t;
                stages[(size_t) f].set (prewarp (hz), k);
                stages[(size_t) f].mixes (0.0f, gains[f], 0.0f);
            }
            break;
        }
        case 13:
        case 14:
            combDelay = std::clamp (fs / fc, 2.0f, std::max ((float) combMask - 2.0f, 2.0f));
            combFeedback = (type == 13 ? 1.0f : -1.0f) * (0.3f + 0.67f * r);
            combDamping = std::exp (-2.0f * pi * std::min (0.8f * 0.49f * fs, 12000.0f) / fs);
            break;
        case 15:
        {
            const float factors[4] = { 0.5f, 0.85f, 1.4f, 2.3f };
            for (size_t i = 0; i < 4; ++i)
                stages[i].set (prewarp (fc * factors[i]), 1.2f), stages[i].mixes (1.0f, -2.4f, 0.0f);
            phaserFeedback = 0.85f * r;
            break;
        }
        case 16:
        {
            const float gg = std::min (g, 2.5f);
            acidG = gg;
            acidC = gg / (gg + 1.0f);
            acidO = 1.0f / (gg + 1.0f);
            const float kk = 2.0f * gg + 1.0f;
            acidE1 = 1.0f / (kk - gg * acidC);
            acidF1 = acidE1 * gg;
            acidE2 = 1.0f / (kk - acidF1 * gg);
            acidF2 = acidE2 * gg;
            acidE3 = 1.0f / (kk - acidF2 * gg);
            acidF3 = acidE3 * gg;
            acidK = 20.0f * std::pow (r, 1.6f);
            acidHighpass = 1.0f - std::exp (-439.823f / fs);
            break;
        }
        default:
            break;
    }
}

float SynthFilter::process (float x) noexcept
{
    switch (type)
    {
        case 0:
        case 2:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
            return stages[0].tick (x);
        case 1:
        case 3:
        case 5:
            return stages[1].tick (stages[0].tick (x));
        case 10:
        {
            const float y = stages[0].tick (softClip (1.5f * x));
            stages[0].ic1 = softClip (0.7f * stages[0].ic1) / 0.7f;
            return 0.8f * y;
        }
        case 11:
        {
            const float g = ladderG, k = ladderK;
            const float u = ((1.0f + k * 0.5f) * x - k * (1.0f - g) * (g * g * g * s1 + g * g * s2 + g * s3 + s4)) / (1.0f + k * g * g * g * g);
            float v = g * (softClip (u) - s1);
            const float y1 = v + s1;
            s1 = y1 + v;
            v = g * (y1 - s2);
            const float y2 = v + s2;
            s2 = y2 + v;
            v = g * (y2 - s3);
            const float y3 = v + s3;
            s3 = y3 + v;
            v = g * (y3 - s4);
            const float y4 = v + s4;
            s4 = y4 + v;
            return y4;
        }
        case 12:
            return stages[0].tick (x) + stages[1].tick (x) + stages[2].tick (x);
        case 13:
        case 14:
        {
            if (combBuffer.empty())
                return x;
            float read = (float) combWrite - combDelay;
            if (read < 0.0f)
                read += (float) combBuffer.size();
            const float fi = std::floor (read);
            const int i = (int) fi;
            const float t = read - fi;
            const float a = combBuffer[(size_t) (i & combMask)];
            const float b = combBuffer[(size_t) ((i + 1) & combMask)];
            const float d = a + (b - a) * t;
            combLowpass = d + (combLowpass - d) * combDamping;
            const float w = combLowpass * combFeedback + x;
            combBuffer[(size_t) combWrite] = softClip (w);
            combWrite = (combWrite + 1) & combMask;
            return 0.5f * w;
        }
        case 15:
        {
            float a = x + phaserFeedback * phaserState;
            for (auto& s : stages)
                a = s.tick (a);
            phaserState = softClip (a);
            return 0.5f * (a + x);
        }
        case 16:
        {
            const float g = acidG, k = acidK;
            const float r = (g * acidO * s4 + s3) * acidE1;
            const float t = (g * r + s2) * acidE2;
            const float a = (g * t + s1) * acidE3;
            const float u = (1.6f * x - k * (((acidF2 * a + t) * acidF1 + r) * acidC + acidO * s4 - acidDc))
                            / (1.0f + acidF3 * acidF2 * acidF1 * acidC * k);
            const float y1 = acidF3 * softClip (u) + a;
            s1 = 2.0f * y1 - s1;
            const float y2 = acidF2 * y1 + t;
            s2 = 2.0f * y2 - s2;
            const float y3 = acidF1 * y2 + r;
            s3 = 2.0f * y3 - s3;
            const float y4 = acidC * y3 + acidO * s4;
            s4 = 2.0f * y4 - s4;
            acidDc += (y4 - acidDc) * acidHighpass;
            if (std::abs (acidDc) < 1e-20f)
                acidDc = 0.0f;
            return (1.0f + 0.42f * k) * y4;
        }
        default:
            return x;
    }
}

void SynthFilter::reset() noexcept
{
    for (auto& s : stages)
        s.ic1 = s.ic2 = 0.0f;
    s1 = s2 = s3 = s4 = 0.0f;
    std::fill (combBuffer.begin(), combBuffer.end(), 0.0f);
    combWrite = 0;
    combLowpass = 0.0f;
    phaserState = 0.0f;
    acidDc = 0.0f;
}
