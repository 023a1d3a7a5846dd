#include "dsp/loudness/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Transposed direct form II: one sample through a stage.
inline double runStage (const LoudnessMeter::Coefficients& c, double x, double& s1, double& s2) noexcept
{
    const double y = c[0] * x + s1;
    s1 = c[1] * x - c[3] * y + s2;
    s2 = c[2] * x - c[4] * y;
    return y;
}
} // namespace

LoudnessMeter::Coefficients LoudnessMeter::designShelf (double fs)
{
    const double k = std::tan (pi * 1681.974450955533 / fs);
    const double vh = std::pow (10.0, 0.19999219269866736);
    const double vb = std::pow (vh, 0.4996667741545416);
    const double q = 0.7071752369554196;
    const double a0 = 1.0 + k / q + k * k;
    return { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
}

LoudnessMeter::Coefficients LoudnessMeter::designHighPass (double fs)
{
    const double k = std::tan (pi * 38.13547087602444 / fs);
    const double q = 0.5003270373238773;
    const double d = 1.0 + k / q + k * k;
    return { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / d, (1.0 - k / q + k * k) / d };
}

void LoudnessMeter::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;  // NaN fails the comparison too
    shelf = designShelf (sampleRate);
    highPass = designHighPass (sampleRate);
    blockSize = std::max (1, (int) std::lround (sampleRate * 0.1));
    state.fill (0.0);
    blocks.clear();
    blockSum = 0.0;
    blockFill = 0;
}

void LoudnessMeter::process (const float* first, const float* second, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double a = runStage (highPass, runStage (shelf, (double) first[i], state[0], state[1]), state[2], state[3]);
        const double b = runStage (highPass, runStage (shelf, (double) second[i], state[4], state[5]), state[6], state[7]);
        blockSum += a * a + b * b;

        if (++blockFill >= blockSize)
        {
            blocks.push_back (blockSum / (double) blockSize);
            blockSum = 0.0;
            blockFill = 0;
        }
    }
}

std::vector<double> LoudnessMeter::momentaryBlocks() const
{
    std::vector<double> result;
    if (blocks.size() < 4)
        return result;

    result.reserve (blocks.size() - 3);
    for (size_t i = 3; i < blocks.size(); ++i)
        result.push_back ((blocks[i - 3] + blocks[i - 2] + blocks[i - 1] + blocks[i]) / 4.0);
    return result;
}

double LoudnessMeter::absoluteGate()
{
    return std::pow (10.0, -6.9309);
}

double LoudnessMeter::relativeGate (const std::vector<double>& energies)
{
    const double gate = absoluteGate();
    double sum = 0.0;
    int count = 0;

    for (const double e : energies)
        if (e > gate)
        {
            sum += e;
            ++count;
        }

    if (count == 0)
        return gate;

    return std::max (0.1 * (sum / count), gate);
}

double LoudnessMeter::integrated (const std::vector<double>& energies)
{
    if (energies.empty())
        return -200.0;

    const double gate = relativeGate (energies);
    double sum = 0.0;
    int count = 0;

    for (const double e : energies)
        if (e > gate)
        {
            sum += e;
            ++count;
        }

    if (count == 0)
        return -200.0;

    const double mean = sum / count;
    return mean > 1.0e-20 ? 10.0 * std::log10 (mean) - 0.691 : -200.0;
}

void TruePeakMeter::reset() noexcept
{
    for (auto& detector : detectors)
    {
        detector.history.fill (0.0f);
        detector.index = 0;
    }
    highest = 0.0f;
}

void TruePeakMeter::process (const float* first, const float* second, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float b = detectors[1].process (second[i]);
        const float a = detectors[0].process (first[i]);
        highest = std::max ({ highest, a, b });
    }
}
