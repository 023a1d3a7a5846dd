#include "dsp/Stretcher.h"

#include <algorithm>
#include <cmath>

namespace
{
using Complex = std::complex<float>;
constexpr double twoPi = 6.283185307179586476925286766559;

// Plain complex arithmetic: std::complex's operator* checks for NaN on the
// way out, which costs more than the product in these loops.
inline Complex multiply (Complex a, Complex b) noexcept
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

// a x conj(b)
inline Complex multiplyConj (Complex a, Complex b) noexcept
{
    return { a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag() };
}

inline float squared (Complex a) noexcept
{
    return a.real() * a.real() + a.imag() * a.imag();
}

// Keeps a fractional band position in a range where converting its floor to
// an int is safe; everything out there reads as zero anyway.
inline float clampBin (float bin, int bands) noexcept
{
    return bin > -2.0f ? std::min (bin, (float) bands + 1.0f) : -2.0f;
}

// Linear interpolation of one field of a channel's bands at a fractional
// band; bands outside 0 .. bands - 1 read as zero.
template <typename Value, typename Field>
inline Value interpolate (const Stretcher::Band* bands, int count, float bin, Field field) noexcept
{
    bin = clampBin (bin, count);
    auto k = (int) bin; // truncates; step down for negative fractions
    if ((float) k > bin)
        --k;
    const auto u = bin - (float) k;
    const auto low = (k >= 0 && k < count) ? field (bands[k]) : Value{};
    const auto high = (k + 1 >= 0 && k + 1 < count) ? field (bands[k + 1]) : Value{};
    return low + (high - low) * u;
}

inline Complex inputAt (const Stretcher::Band* bands, int count, float bin) noexcept
{
    return interpolate<Complex> (bands, count, bin, [] (const Stretcher::Band& b) noexcept { return b.input; });
}
} // namespace

float Stretcher::mapFrequency (float frequency) const noexcept
{
    return frequency <= tonalityLimit ? pitchFactor * frequency
                                      : frequency + (pitchFactor - 1.0f) * tonalityLimit;
}

void Stretcher::spectralStep (uint64_t step) noexcept
{
    const auto ch = (uint64_t) channels;

    if (hop.newSpectrum)
    {
        if (step < ch)
            return rotateChannel ((int) step);
        step -= ch;
    }

    if (hop.mappedFrequencies)
    {
        if (step < 3)
            return smoothBandEnergy ((int) step);
        if (step == 3)
            return collectPeaks();
        step -= 4;
    }

    if (step == 0)
        return buildOutputMap();
    step -= 1;

    if (hop.processFormants)
    {
        if (step < 3)
            return formantStep ((int) step);
        step -= 3;
    }

    if (step < ch)
        return predictChannel ((int) step);
    step -= ch;

    if (step < 8)
        return assemblePhases ((int) step);
    step -= 8;

    if (hop.newSpectrum && step == 0)
        for (auto& band : bandData)
            band.previousInput = band.input;
}

// Advances the previous output and previous input by each band's centre
// frequency over one interval.
void Stretcher::rotateChannel (int channel) noexcept
{
    const auto N = (double) stage.fftSize();
    const auto hopLength = (double) stage.interval();
    auto rotation = std::polar (1.0f, (float) (twoPi * hopLength * 0.5 / N));
    const auto stepRotation = std::polar (1.0f, (float) (twoPi * hopLength / N));
    auto* bandsOfChannel = channelBands (channel);

    for (int b = 0; b < bandCount; ++b)
    {
        bandsOfChannel[b].output = multiply (bandsOfChannel[b].output, rotation);
        bandsOfChannel[b].previousInput = multiply (bandsOfChannel[b].previousInput, rotation);
        rotation = multiply (rotation, stepRotation);
    }
}

void Stretcher::smoothBandEnergy (int step) noexcept
{
    if (step == 0)
    {
        std::fill (energy.begin(), energy.end(), 0.0f);
        for (int c = 0; c < channels; ++c)
        {
            auto* bandsOfChannel = channelBands (c);
            for (int b = 0; b < bandCount; ++b)
            {
                bandsOfChannel[b].inputEnergy = squared (bandsOfChannel[b].input);
                energy[(size_t) b] += bandsOfChannel[b].inputEnergy;
            }
        }
        smoothedEnergy = energy;
        smoothingCarry = 0.0f;
        return;
    }

    const auto a = 1.0f / (1.0f + 0.5f * (float) stage.fftSize() / (float) stage.interval());
    auto v = smoothingCarry;

    for (int b = bandCount - 1; b >= 0; --b)
    {
        v += (smoothedEnergy[(size_t) b] - v) * a;
        smoothedEnergy[(size_t) b] = v;
    }
    for (int b = 0; b < bandCount; ++b)
    {
        v += (smoothedEnergy[(size_t) b] - v) * a;
        smoothedEnergy[(size_t) b] = v;
    }

    smoothingCarry = v;
}

// A peak is a run of bands louder than the smoothed energy; two runs are at
// least one band apart, so the list never outgrows its reserve.
void Stretcher::collectPeaks() noexcept
{
    peaks.clear();
    const auto N = (float) stage.fftSize();

    for (int b = 0; b < bandCount; ++b)
    {
        if (! (energy[(size_t) b] > smoothedEnergy[(size_t) b]))
            continue;

        float sum = 0.0f, weighted = 0.0f;
        for (; b < bandCount && energy[(size_t) b] > smoothedEnergy[(size_t) b]; ++b)
        {
            sum += energy[(size_t) b];
            weighted += (float) b * energy[(size_t) b];
        }

        if (peaks.size() < peaks.capacity() && sum > 0.0f)
        {
            const auto inputBin = weighted / sum;
            peaks.push_back ({ inputBin, mapFrequency ((inputBin + 0.5f) / N) * N - 0.5f });
        }
    }
}

void Stretcher::buildOutputMap() noexcept
{
    auto* map = outputMap.data();

    if (! hop.mappedFrequencies)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto* bandsOfChannel = channelBands (c);
            for (int b = 0; b < bandCount; ++b)
                bandsOfChannel[b].inputEnergy = squared (bandsOfChannel[b].input);
        }
    }

    if (! hop.mappedFrequencies || peaks.empty())
    {
        for (int b = 0; b < bandCount; ++b)
            map[b] = { (float) b, 1.0f };
        return;
    }

    // Band limits as ints, clamped so that any peak position converts safely.
    auto ceilBand = [this] (float bin) { return (int) std::ceil (clampBin (bin, bandCount)); };

    const auto& first = peaks.front();
    for (int b = 0; b < std::min (ceilBand (first.outputBin), bandCount); ++b)
        map[b] = { (float) b + first.inputBin - first.outputBin, 1.0f };

    // Between two peaks the input-to-output offset moves from one peak's to
    // the next along a smoothstep; the slope is the map's derivative.
    for (size_t n = 0; n + 1 < peaks.size(); ++n)
    {
        const auto& p = peaks[n];
        const auto& q = peaks[n + 1];
        const auto span = q.outputBin - p.outputBin;
        const auto change = (q.inputBin - q.outputBin) - (p.inputBin - p.outputBin);
        const auto end = std::min (ceilBand (q.outputBin), bandCount);

        for (int b = std::max (0, ceilBand (p.outputBin)); b < end; ++b)
        {
            const auto t = ((float) b - p.outputBin) / span;
            map[b] = { (float) b + (p.inputBin - p.outputBin) + change * t * t * (3.0f - 2.0f * t),
                       1.0f + 6.0f * t * (1.0f - t) * change / span };
        }
    }

    const auto& last = peaks.back();
    for (int b = std::max (0, (int) clampBin (last.outputBin, bandCount)); b < bandCount; ++b)
        map[b] = { (float) b + last.inputBin - last.outputBin, 1.0f };
}

// The preliminary prediction: the previous output advanced by the input's
// own phase change at the mapped position.
void Stretcher::predictChannel (int channel) noexcept
{
    auto* bandsOfChannel = channelBands (channel);
    auto* predicted = channelPredictions (channel);

    for (int b = 0; b < bandCount; ++b)
    {
        const auto& point = outputMap[(size_t) b];
        const auto x = point.inputBin;
        const auto mappedEnergy = interpolate<float> (bandsOfChannel, bandCount, x, [] (const Band& v) { return v.inputEnergy; });
        const auto P = inputAt (bandsOfChannel, bandCount, x);
        const auto Q = interpolate<Complex> (bandsOfChannel, bandCount, x, [] (const Band& v) { return v.previousInput; });

        auto& prediction = predicted[b];
        const auto previousEnergy = prediction.energy;
        prediction.energy = mappedEnergy * std::max (0.0f, point.slope);
        prediction.input = P;

        const auto scale = 1.0f / (std::max (previousEnergy, prediction.energy) + 1.0e-15f);
        bandsOfChannel[b].output = multiply (bandsOfChannel[b].output, multiplyConj (P, Q)) * scale;
    }
}

float Stretcher::drawTimeFactor (float factor) noexcept
{
    if (factor <= 2.0f)
        return factor;

    // Stretched more than twice: spread the phase relations randomly so
    // that long stretches do not ring.
    const auto low = 4.0f - factor;
    const auto unit = (float) ((uint32_t) generator() >> 8) * 5.9604644775390625e-8f; // 2^-24
    return unit * (factor - low) + low;
}

// Each band's phase comes from its already settled lower neighbours and the
// preliminary predictions above it, through the input's phase differences
// between the same bands; other channels follow the loudest one.
void Stretcher::assemblePhases (int part) noexcept
{
    const auto begin = (int) ((int64_t) bandCount * part / 8);
    const auto end = (int) ((int64_t) bandCount * (part + 1) / 8);
    const auto K = longStep;
    const auto factor = std::max (0.5f, hop.timeFactor);

    for (int b = begin; b < end; ++b)
    {
        int m = 0;
        for (int c = 1; c < channels; ++c)
            if (channelPredictions (c)[b].energy > channelPredictions (m)[b].energy)
                m = c;

        const auto* loudest = channelBands (m);
        const auto* loudPrediction = channelPredictions (m);
        const auto Pb = loudPrediction[b].input;
        const auto xb = outputMap[(size_t) b].inputBin;
        Complex z;

        if (b >= 1)
        {
            const auto F = drawTimeFactor (factor);
            z += multiply (loudest[b - 1].output, multiplyConj (Pb, inputAt (loudest, bandCount, xb - F)));
            if (b >= K)
                z += multiply (loudest[b - K].output, multiplyConj (Pb, inputAt (loudest, bandCount, xb - (float) K * F)));
        }

        if (b < bandCount - 1)
        {
            const auto G = drawTimeFactor (factor);
            const auto x1 = outputMap[(size_t) b + 1].inputBin;
            z += multiplyConj (loudest[b + 1].output,
                               multiplyConj (loudPrediction[b + 1].input, inputAt (loudest, bandCount, x1 - G)));
            if (b < bandCount - K)
            {
                const auto xK = outputMap[(size_t) (b + K)].inputBin;
                z += multiplyConj (loudest[b + K].output,
                                   multiplyConj (loudPrediction[b + K].input, inputAt (loudest, bandCount, xK - (float) K * G)));
            }
        }

        auto s = squared (z);
        if (s <= 1.0e-15f)
        {
            z = Pb;
            s = squared (Pb) + 1.0e-15f;
        }

        const auto settled = z * std::sqrt (loudPrediction[b].energy / s);
        channelBands (m)[b].output = settled;

        for (int c = 0; c < channels; ++c)
        {
            if (c == m)
                continue;

            const auto& prediction = channelPredictions (c)[b];
            auto w = multiply (settled, multiplyConj (prediction.input, Pb));
            auto ws = squared (w);
            if (ws <= 1.0e-15f)
            {
                w = prediction.input;
                ws = squared (prediction.input) + 1.0e-15f;
            }
            channelBands (c)[b].output = w * std::sqrt (prediction.energy / ws);
        }
    }
}
