#include "dsp/Stretcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Formant steps: the metric M is the spectral envelope over bands (summed
// over channels), smoothed over roughly the fundamental's spacing so that
// single harmonics do not count as formants. Each band's energy is then
// scaled by the envelope at the position its content moves to, over the
// envelope where it is.
void Stretcher::formantStep (int step) noexcept
{
    auto* M = formantMetric.data();

    if (step == 0)
    {
        std::fill (formantMetric.begin(), formantMetric.end(), 0.0f);
        for (int c = 0; c < channels; ++c)
        {
            const auto* bandsOfChannel = channelBands (c);
            for (int b = 0; b < bandCount; ++b)
                M[b] += bandsOfChannel[b].inputEnergy;
        }

        formantBaseBin = formantBase > 0.0f ? (float) stage.fftSize() * formantBase - 0.5f : fundamentalBin();

        // A base below band 0 (no fundamental found yet, as after silence,
        // or a fundamental under half a band) would make the smoothing
        // factor zero or negative; the smoothing then divides by it and
        // fills the spectrum with NaN for good. Band 0 means no smoothing.
        if (! (formantBaseBin > 0.0f))
            formantBaseBin = 0.0f;
        return;
    }

    if (step == 1)
    {
        // A peak hold decaying by r per band, then an erosion recovering the
        // valleys between the holds, each run both ways twice.
        const auto r = 1.0f - 1.0f / (0.5f * formantBaseBin + 1.0f);
        float v = 0.0f;

        for (int pass = 0; pass < 2; ++pass)
        {
            for (int b = bandCount - 1; b >= 0; --b)
                M[b] = v = std::max (v * r, M[b]);
            for (int b = 0; b < bandCount; ++b)
                M[b] = v = std::max (v * r, M[b]);
        }

        // With r at 0 the hold did nothing and v / r has no value.
        if (r > 0.0f)
        {
            for (int pass = 0; pass < 2; ++pass)
            {
                for (int b = bandCount - 1; b >= 0; --b)
                    M[b] = v = std::min (v / r, M[b]);
                for (int b = 0; b < bandCount; ++b)
                    M[b] = v = std::min (v / r, M[b]);
            }
        }
        return;
    }

    const auto N = (float) stage.fftSize();
    const auto L = tonalityLimit;

    for (int b = 0; b < bandCount; ++b)
    {
        const auto f = ((float) b + 0.5f) / N;
        const auto h = formantCompensation ? mapFrequency (f) : f;
        auto e = h * inverseFormantFactor;
        if (e > L)
            e = h + (1.0f - formantFactor) * L;
        const auto y = N * e - 0.5f;

        float value = 0.0f;
        if (y >= 0.0f)
        {
            const auto clamped = std::min (y, (float) bandCount);
            const auto j = (int) clamped;
            value = M[j] + (M[j + 1] - M[j]) * (clamped - (float) j);
        }

        const auto gain = value / (M[b] + 1.0e-30f);

        for (int c = 0; c < channels; ++c)
        {
            // The smoothed envelope is at least the band's own energy, so no
            // channel can honestly end above the envelope value; a product
            // that does is an overflow (energy times a gain near 1e30).
            auto& bandEnergy = channelBands (c)[b].inputEnergy;
            const auto scaled = bandEnergy * gain;
            bandEnergy = scaled <= value ? scaled : (bandEnergy > 0.0f ? value : 0.0f);
        }
    }
}

// The fundamental in bands, from the three strongest local maxima of the
// unsmoothed metric, averaged over hops by energy.
float Stretcher::fundamentalBin() noexcept
{
    const auto* M = formantMetric.data();
    int p1 = 0, p2 = 0, p3 = 0;

    for (int b = 1; b < bandCount - 1; ++b)
    {
        if (! (M[b] >= M[b - 1] && M[b] > M[b + 1]) || ! (M[b] > M[p3]))
            continue;

        if (M[b] > M[p2])
        {
            if (M[b] > M[p1])
            {
                p3 = p2;
                p2 = p1;
                p1 = b;
            }
            else
            {
                p3 = p2;
                p2 = b;
            }
        }
        else
        {
            p3 = b;
        }
    }

    int estimate = p1;
    if ((double) M[p2] > 0.1 * (double) M[p1])
    {
        auto d = std::abs (p1 - p2);
        if (d > p1 / 8 && d < 7 * p1 / 8)
            estimate = p1 % d;

        if ((double) M[p3] > 0.01 * (double) M[p1])
        {
            d = std::abs (estimate - p3);
            if (d > estimate / 8 && d < 7 * estimate / 8)
                estimate = estimate % d;
        }
    }

    const auto weight = M[p1];
    fundamentalWeightedSum += ((float) estimate * weight - fundamentalWeightedSum) * 0.25f;
    fundamentalWeightSum += (weight - fundamentalWeightSum) * 0.25f;
    return fundamentalWeightedSum / (fundamentalWeightSum + 1.0e-30f);
}
