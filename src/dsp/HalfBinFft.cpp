#include "dsp/HalfBinFft.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

bool HalfBinFft::supports (int size) noexcept
{
    return size >= 4 && size % 4 == 0 && ComplexFft::supports (size / 2);
}

bool HalfBinFft::prepare (int size)
{
    if (! supports (size) || ! complex.prepare (size / 2))
        return false;

    length = size;
    const auto half = (size_t) (size / 2), quarter = (size_t) (size / 4);

    re.assign (half, 0.0f);
    im.assign (half, 0.0f);
    preRe.resize (half);
    preIm.resize (half);
    for (size_t j = 0; j < half; ++j)
    {
        const auto angle = -twoPi * (double) j / size;
        preRe[j] = (float) std::cos (angle);
        preIm[j] = (float) std::sin (angle);
    }

    postRe.resize (quarter);
    postIm.resize (quarter);
    for (size_t k = 0; k < quarter; ++k)
    {
        const auto angle = -twoPi * ((double) k + 0.5) / size;
        postRe[k] = (float) std::cos (angle);
        postIm[k] = (float) std::sin (angle);
    }

    return true;
}

// Even and odd samples, each pre-rotated by half a bin, become the real and
// imaginary parts of one complex sequence of N / 2 points. Its spectrum Z
// gives the even part A = (Z[k] + conj Z[M-1-k]) / 2 and the odd part
// B = (Z[k] - conj Z[M-1-k]) / 2i; then X[k] = A + r B and
// X[M-1-k] = conj(A - r B) with r = e^(-2 pi i (k + 1/2) / N).
void HalfBinFft::forward (const float* time, std::complex<float>* bins) noexcept
{
    const auto M = length / 2;

    for (int j = 0; j < M; ++j)
    {
        const auto a = time[2 * j], b = time[2 * j + 1];
        re[(size_t) j] = a * preRe[(size_t) j] - b * preIm[(size_t) j];
        im[(size_t) j] = a * preIm[(size_t) j] + b * preRe[(size_t) j];
    }

    complex.forward (re.data(), im.data());

    for (int k = 0; k < M / 2; ++k)
    {
        const auto kk = M - 1 - k;
        const auto zr = re[(size_t) k], zi = im[(size_t) k];
        const auto cr = re[(size_t) kk], ci = -im[(size_t) kk];

        const auto ar = 0.5f * (zr + cr), ai = 0.5f * (zi + ci);
        const auto dr = 0.5f * (zr - cr), di = 0.5f * (zi - ci);
        const auto br = di, bi = -dr; // d / i

        const auto rr = postRe[(size_t) k], ri = postIm[(size_t) k];
        const auto tr = rr * br - ri * bi, ti = rr * bi + ri * br;

        bins[k] = { ar + tr, ai + ti };
        bins[kk] = { ar - tr, -(ai - ti) };
    }
}

void HalfBinFft::inverse (const std::complex<float>* bins, float* time) noexcept
{
    const auto M = length / 2;

    for (int k = 0; k < M / 2; ++k)
    {
        const auto kk = M - 1 - k;
        const auto xr = bins[k].real(), xi = bins[k].imag();
        const auto cr = bins[kk].real(), ci = -bins[kk].imag();

        // Twice the even and odd parts: the inverse skips the halving.
        const auto ar = xr + cr, ai = xi + ci;
        const auto tr = xr - cr, ti = xi - ci;
        const auto rr = postRe[(size_t) k], ri = -postIm[(size_t) k];
        const auto br = rr * tr - ri * ti, bi = rr * ti + ri * tr;

        // Z[k] = A + iB, Z[M-1-k] = conj A + i conj B.
        re[(size_t) k] = ar - bi;
        im[(size_t) k] = ai + br;
        re[(size_t) kk] = ar + bi;
        im[(size_t) kk] = -ai + br;
    }

    complex.inverse (re.data(), im.data());

    for (int j = 0; j < M; ++j)
    {
        const auto zr = re[(size_t) j], zi = im[(size_t) j];
        const auto pr = preRe[(size_t) j], pi = -preIm[(size_t) j];
        time[2 * j] = zr * pr - zi * pi;
        time[2 * j + 1] = zr * pi + zi * pr;
    }
}
