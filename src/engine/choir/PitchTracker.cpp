#include "engine/choir/PitchTracker.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double targetAnalysisRate = 12000.0;
constexpr double lowestPitch = 65.0;     // Hz: sets the longest lag
constexpr double highestPitch = 1100.0;  // Hz: sets the shortest lag
constexpr int lagLimit = 512;

constexpr float silenceEnergy = 1.0e-5f;  // mean square of the summed part
constexpr float threshold = 0.15f;        // first dip of the normalised difference
constexpr float worstAccepted = 0.3f;
} // namespace

PitchTracker::PitchTracker()
    : ring ((size_t) ringSize, 0.0f),
      window ((size_t) (180 + sumLength), 0.0f),
      difference ((size_t) 180 + 1, 0.0f)
{
    // Until prepare sets the filters, they pass nothing and every analysis
    // finds silence.
}

PitchTracker::~PitchTracker() = default;

void PitchTracker::prepare (double sampleRate)
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        sampleRate = 48000.0;

    decimationFactor = std::max (1, (int) std::lround (sampleRate / targetAnalysisRate));
    rate = sampleRate / decimationFactor;

    maxLag = std::max (0, std::min ((int) (rate / lowestPitch), lagLimit));
    minLag = std::max ((int) (rate / highestPitch), 2);

    ring.assign ((size_t) ringSize, 0.0f);
    window.assign ((size_t) windowLength(), 0.0f);
    difference.assign ((size_t) maxLag + 1, 0.0f);

    const auto cutOff = std::min (0.23 * rate, 2800.0);
    const auto coefficients = juce::IIRCoefficients::makeLowPass (sampleRate, cutOff, 0.7071);

    for (auto& section : lowPass)
        section.setCoefficients (coefficients);

    reset();
}

void PitchTracker::reset() noexcept
{
    for (auto& section : lowPass)
        section.reset();

    std::fill (ring.begin(), ring.end(), 0.0f);
    count = 0;
    phase = 0;
    hop = hopLength;
    resultsHeld = 0;
    firstResult = 0;
}

void PitchTracker::push (const float* samples, int numSamples, int64_t position) noexcept
{
    if (samples == nullptr || ring.empty())
        return;

    const int64_t centre = (int64_t) (windowLength() / 2) * decimationFactor;

    for (int i = 0; i < numSamples; ++i)
    {
        // Both sections run on every input sample so their state stays whole;
        // the raw call skips the sections' locks, which only guard their set-up.
        auto x = lowPass[0].processSingleSampleRaw (samples[i]);
        x = lowPass[1].processSingleSampleRaw (x);

        if (++phase < decimationFactor)
            continue;

        phase = 0;
        ring[(size_t) (count % ringSize)] = x;
        ++count;
        --hop;

        if (hop <= 0 && count >= windowLength())
        {
            hop = hopLength;
            addResult (position + i - centre, detect());
        }
    }
}

float PitchTracker::detect() noexcept
{
    const int length = windowLength();

    if (count < length || maxLag < 1)
        return -1.0f;

    // The window, oldest sample first.
    const auto start = count - length;
    for (int k = 0; k < length; ++k)
        window[(size_t) k] = ring[(size_t) ((start + k) % ringSize)];

    const float* x = window.data();

    float energy = 0.0f;
    for (int k = 0; k < sumLength; ++k)
        energy += x[k] * x[k];

    if (energy / (float) sumLength < silenceEnergy)
        return -1.0f;

    // Difference function, then its cumulative mean normalisation in place.
    float* d = difference.data();
    d[0] = 1.0f;

    for (int t = 1; t <= maxLag; ++t)
    {
        float sum = 0.0f;
        const float* y = x + t;

        for (int k = 0; k < sumLength; ++k)
        {
            const float diff = x[k] - y[k];
            sum += diff * diff;
        }

        d[t] = sum;
    }

    double running = 0.0;
    for (int t = 1; t <= maxLag; ++t)
    {
        running += d[t];
        d[t] = running > 0.0 ? (float) ((double) t * d[t] / running) : 1.0f;
    }

    // The first dip below the threshold, followed down to its bottom; else
    // the lowest value anywhere.
    const int last = maxLag - 1;
    int taken = -1;

    for (int t = minLag; t <= last; ++t)
    {
        if (d[t] < threshold)
        {
            while (t + 1 <= last && d[t + 1] < d[t])
                ++t;

            taken = t;
            break;
        }
    }

    if (taken < 0)
        for (int t = minLag; t <= last; ++t)
            if (taken < 0 || d[t] < d[taken])
                taken = t;

    if (taken < 0 || d[taken] > worstAccepted)
        return -1.0f;

    // A parabola through the neighbours places the dip between lags.
    const float before = d[taken - 1];
    const float here = d[taken];
    const float after = d[taken + 1];
    const float curvature = before - 2.0f * here + after;
    float shift = 0.0f;

    if (std::abs (curvature) > 1.0e-9f)
        shift = std::clamp ((before - after) * 0.5f / curvature, -0.5f, 0.5f);

    const double period = (double) taken + shift;
    return (float) (12.0 * std::log2 (rate / period / 440.0) + 69.0);
}

const PitchTracker::Result& PitchTracker::result (int index) const noexcept
{
    return results[(size_t) ((firstResult + index) % maxResults)];
}

const PitchTracker::Result* PitchTracker::resultAt (int64_t position) const noexcept
{
    const Result* found = nullptr;

    for (int k = 0; k < resultsHeld; ++k)
    {
        const auto& r = result (k);
        if (r.position > position)
            break;

        found = &r;
    }

    return found;
}

void PitchTracker::addResult (int64_t position, float note) noexcept
{
    if (resultsHeld == maxResults)
    {
        firstResult = (firstResult + 1) % maxResults;
        --resultsHeld;
    }

    results[(size_t) ((firstResult + resultsHeld) % maxResults)] = { position, note };
    ++resultsHeld;
}
