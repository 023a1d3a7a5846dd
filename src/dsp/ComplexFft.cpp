#include "dsp/ComplexFft.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// The odd factor q of size = 2^p x q, or 0 when it is not 1, 3 or 5.
int oddFactor (int size) noexcept
{
    if (size <= 0)
        return 0;

    while ((size & 1) == 0)
        size >>= 1;

    return (size == 1 || size == 3 || size == 5) ? size : 0;
}
} // namespace

bool ComplexFft::supports (int size) noexcept
{
    return oddFactor (size) != 0;
}

bool ComplexFft::prepare (int size)
{
    const auto q = oddFactor (size);

    if (q == 0)
        return false;

    points = size;
    rows = q;
    rowLength = size / q;

    int bits = 0;
    while ((1 << bits) < rowLength)
        ++bits;

    bitReversed.assign ((size_t) rowLength, 0);
    for (int j = 0; j < rowLength; ++j)
    {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            if ((j >> b) & 1)
                reversed |= 1 << (bits - 1 - b);
        bitReversed[(size_t) j] = reversed;
    }

    const auto half = std::max (1, rowLength / 2);
    twiddleRe.assign ((size_t) half, 1.0f);
    twiddleIm.assign ((size_t) half, 0.0f);
    for (int k = 0; k < rowLength / 2; ++k)
    {
        const auto angle = -twoPi * k / rowLength;
        twiddleRe[(size_t) k] = (float) std::cos (angle);
        twiddleIm[(size_t) k] = (float) std::sin (angle);
    }

    const auto rowTwiddles = (size_t) ((rows - 1) * rowLength);
    rowTwiddleRe.assign (rowTwiddles, 1.0f);
    rowTwiddleIm.assign (rowTwiddles, 0.0f);
    for (int r = 1; r < rows; ++r)
        for (int j = 0; j < rowLength; ++j)
        {
            const auto angle = -twoPi * r * j / size;
            const auto index = (size_t) ((r - 1) * rowLength + j);
            rowTwiddleRe[index] = (float) std::cos (angle);
            rowTwiddleIm[index] = (float) std::sin (angle);
        }

    scratchRe.assign ((size_t) size, 0.0f);
    scratchIm.assign ((size_t) size, 0.0f);
    return true;
}

void ComplexFft::powerOfTwoRows (float* re, float* im) const noexcept
{
    for (int length = 2; length <= rowLength; length *= 2)
    {
        const auto half = length / 2;
        const auto stride = rowLength / length;

        for (int row = 0; row < rows; ++row)
        {
            auto* rowRe = re + row * rowLength;
            auto* rowIm = im + row * rowLength;

            for (int j = 0; j < half; ++j)
            {
                const auto wr = twiddleRe[(size_t) (j * stride)];
                const auto wi = twiddleIm[(size_t) (j * stride)];

                for (int start = j; start < rowLength; start += length)
                {
                    const auto top = start + half;
                    const auto br = rowRe[top] * wr - rowIm[top] * wi;
                    const auto bi = rowRe[top] * wi + rowIm[top] * wr;
                    rowRe[top] = rowRe[start] - br;
                    rowIm[top] = rowIm[start] - bi;
                    rowRe[start] += br;
                    rowIm[start] += bi;
                }
            }
        }
    }
}

void ComplexFft::forward (float* real, float* imag) noexcept
{
    if (points == 0)
        return;

    // Split into q interleaved sequences, each in bit-reversed order.
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < rowLength; ++j)
        {
            const auto to = (size_t) (r * rowLength + bitReversed[(size_t) j]);
            scratchRe[to] = real[j * rows + r];
            scratchIm[to] = imag[j * rows + r];
        }

    powerOfTwoRows (scratchRe.data(), scratchIm.data());

    const auto* sr = scratchRe.data();
    const auto* si = scratchIm.data();
    const auto P = rowLength;

    if (rows == 1)
    {
        for (int k = 0; k < P; ++k)
        {
            real[k] = sr[k];
            imag[k] = si[k];
        }
        return;
    }

    // Rows 1 .. q - 1 take e^(-2 pi i r k / M), then one radix-q butterfly
    // per column writes bins k, k + P, ... k + (q - 1) P.
    float yr[5], yi[5];

    for (int k = 0; k < P; ++k)
    {
        yr[0] = sr[k];
        yi[0] = si[k];
        for (int r = 1; r < rows; ++r)
        {
            const auto t = (size_t) ((r - 1) * P + k);
            const auto xr = sr[r * P + k], xi = si[r * P + k];
            yr[r] = xr * rowTwiddleRe[t] - xi * rowTwiddleIm[t];
            yi[r] = xr * rowTwiddleIm[t] + xi * rowTwiddleRe[t];
        }

        if (rows == 3)
        {
            constexpr float sin60 = 0.8660254f;
            const auto sumR = yr[1] + yr[2], sumI = yi[1] + yi[2];
            const auto difR = yr[1] - yr[2], difI = yi[1] - yi[2];
            const auto midR = yr[0] - 0.5f * sumR, midI = yi[0] - 0.5f * sumI;
            real[k] = yr[0] + sumR;
            imag[k] = yi[0] + sumI;
            // -i sin60 (difference) and its conjugate partner.
            real[k + P] = midR + sin60 * difI;
            imag[k + P] = midI - sin60 * difR;
            real[k + 2 * P] = midR - sin60 * difI;
            imag[k + 2 * P] = midI + sin60 * difR;
        }
        else
        {
            constexpr float cos72 = 0.309017f, cos36 = 0.809017f;
            constexpr float sin72 = 0.95105654f, sin36 = 0.58778524f;
            const auto a1r = yr[1] + yr[4], a1i = yi[1] + yi[4];
            const auto b1r = yr[1] - yr[4], b1i = yi[1] - yi[4];
            const auto a2r = yr[2] + yr[3], a2i = yi[2] + yi[3];
            const auto b2r = yr[2] - yr[3], b2i = yi[2] - yi[3];

            real[k] = yr[0] + a1r + a2r;
            imag[k] = yi[0] + a1i + a2i;

            // Bins 1 and 4.
            const auto m1r = yr[0] + cos72 * a1r - cos36 * a2r;
            const auto m1i = yi[0] + cos72 * a1i - cos36 * a2i;
            const auto n1r = sin72 * b1r + sin36 * b2r;
            const auto n1i = sin72 * b1i + sin36 * b2i;
            real[k + P] = m1r + n1i;
            imag[k + P] = m1i - n1r;
            real[k + 4 * P] = m1r - n1i;
            imag[k + 4 * P] = m1i + n1r;

            // Bins 2 and 3.
            const auto m2r = yr[0] - cos36 * a1r + cos72 * a2r;
            const auto m2i = yi[0] - cos36 * a1i + cos72 * a2i;
            const auto n2r = sin36 * b1r - sin72 * b2r;
            const auto n2i = sin36 * b1i - sin72 * b2i;
            real[k + 2 * P] = m2r + n2i;
            imag[k + 2 * P] = m2i - n2r;
            real[k + 3 * P] = m2r - n2i;
            imag[k + 3 * P] = m2i + n2r;
        }
    }
}

void ComplexFft::inverse (float* real, float* imag) noexcept
{
    // The conjugate of the forward transform of the conjugate.
    for (int k = 0; k < points; ++k)
        imag[k] = -imag[k];

    forward (real, imag);

    for (int k = 0; k < points; ++k)
        imag[k] = -imag[k];
}
