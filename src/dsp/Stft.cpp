#include "dsp/Stft.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr double pi = 3.14159265358979323846264338327950;

// The modified Bessel function of order 0, summed as its series until the
// terms fall to 1e-4.
double besselI0 (double x) noexcept
{
    double sum = 0.0, term = 1.0;
    const auto quarterSquare = 0.25 * x * x;

    for (int k = 1; term > 1.0e-4; ++k)
    {
        sum += term;
        term *= quarterSquare / ((double) k * k);
    }

    return sum;
}

int ceilDivide (int numerator, int denominator) noexcept
{
    return (numerator + denominator - 1) / denominator;
}
} // namespace

int Stft::fftSizeFor (int blockSamples) noexcept
{
    const auto c = ceilDivide (ceilDivide (std::max (1, blockSamples), 2), 2);

    int p = 1;
    while (p < c && p < 16)
        p *= 2;
    while (8 * p < c)
        p *= 2;

    auto m = ceilDivide (c, p);
    if (m == 7)
        m = 8;

    return 4 * p * m;
}

void Stft::configure (int inChannels, int outChannels, int blockSamples, int extraHistory)
{
    analysisChannels = std::max (0, inChannels);
    synthesisChannels = std::max (0, outChannels);
    block = std::max (1, blockSamples);
    size = fftSizeFor (block);
    historyLength = block + std::max (0, extraHistory);
    transform.prepare (size);

    input.rings.assign ((size_t) (analysisChannels * historyLength), 0.0f);
    input.writePosition = 0;
    output.rings.assign ((size_t) (synthesisChannels * block), 0.0f);
    output.products.assign ((size_t) block, 1.0e-30f);
    output.readPosition = 0;

    analysisWindowValues.assign ((size_t) block, 0.0f);
    synthesisWindowValues.assign ((size_t) block, 0.0f);
    spectra.assign ((size_t) (bands() * std::max (analysisChannels, synthesisChannels)), {});
    timeBuffer.assign ((size_t) std::max (size, block), 0.0f);
}

void Stft::setInterval (int interval)
{
    hop = std::max (1, interval);

    // A Kaiser window whose bandwidth suits the overlap.
    const auto ratio = (double) block / hop;
    auto bandwidth = 8.0 / ((ratio + 3.0) * (ratio + 3.0)) + ratio + 0.25 * std::max (0.0, 3.0 - ratio);
    bandwidth = std::max (2.0, bandwidth);
    const auto beta = pi * std::sqrt (0.25 * bandwidth * bandwidth - 1.0);
    const auto scale = 1.0 / besselI0 (beta);

    auto& window = synthesisWindowValues;
    for (int n = 0; n < block; ++n)
    {
        const auto t = (double) (2 * n + block % 2) / block - 1.0;
        window[(size_t) n] = (float) (besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - t * t))) * scale);
    }

    // Every phase of the hop sums its squares to 1, which is what makes an
    // unchanged spectrum overlap-add back to the input.
    for (int j = 0; j < std::min (hop, block); ++j)
    {
        double sum = 0.0;
        for (int n = j; n < block; n += hop)
            sum += (double) window[(size_t) n] * window[(size_t) n];

        if (sum > 0.0)
        {
            const auto gain = 1.0 / std::sqrt (sum);
            for (int n = j; n < block; n += hop)
                window[(size_t) n] = (float) (window[(size_t) n] * gain);
        }
    }

    analysisWindowValues = synthesisWindowValues;

    auto maximum = [this] (const std::vector<float>& w)
    {
        auto best = block / 2;
        for (int n = 0; n < block; ++n)
            if (w[(size_t) n] > w[(size_t) best])
                best = n;
        return best;
    };

    analysisMax = maximum (analysisWindowValues);
    synthesisMax = maximum (synthesisWindowValues);
}

void Stft::reset (float productWeight)
{
    input.writePosition = block % std::max (1, historyLength);
    output.readPosition = 0;
    std::fill (input.rings.begin(), input.rings.end(), 0.0f);
    std::fill (output.rings.begin(), output.rings.end(), 0.0f);
    std::fill (spectra.begin(), spectra.end(), std::complex<float>());

    // The overlap sum of the frames that began at 0, -H, -2H, ...
    auto& products = output.products;
    std::fill (products.begin(), products.end(), 0.0f);
    addFrameProducts (0);
    for (int i = block - hop - 1; i >= 0; --i)
        products[(size_t) i] += products[(size_t) (i + hop)];

    for (auto& p : products)
        p = productWeight * p + 1.0e-30f;

    moveOutput (hop);
}

std::complex<float>* Stft::spectrum (int channel) noexcept
{
    return spectra.data() + (size_t) channel * (size_t) bands();
}

const std::complex<float>* Stft::spectrum (int channel) const noexcept
{
    return spectra.data() + (size_t) channel * (size_t) bands();
}

void Stft::sizeLike (InputState& state) const
{
    state.rings.assign (input.rings.size(), 0.0f);
    state.writePosition = input.writePosition;
}

void Stft::sizeLike (OutputState& state) const
{
    state.rings.assign (output.rings.size(), 0.0f);
    state.products.assign (output.products.size(), 1.0e-30f);
    state.readPosition = output.readPosition;
}

void Stft::copyInputTo (InputState& state) const noexcept
{
    std::copy (input.rings.begin(), input.rings.end(), state.rings.begin());
    state.writePosition = input.writePosition;
}

void Stft::copyOutputTo (OutputState& state) const noexcept
{
    std::copy (output.rings.begin(), output.rings.end(), state.rings.begin());
    std::copy (output.products.begin(), output.products.end(), state.products.begin());
    state.readPosition = output.readPosition;
}

void Stft::exchangeInput (InputState& state) noexcept
{
    std::swap (input.rings, state.rings);
    std::swap (input.writePosition, state.writePosition);
}

void Stft::exchangeOutput (OutputState& state) noexcept
{
    std::swap (output.rings, state.rings);
    std::swap (output.products, state.products);
    std::swap (output.readPosition, state.readPosition);
}
