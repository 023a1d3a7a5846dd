#include "services/stemmodel/StemTransforms.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

double besselI0 (double x)
{
    double sum = 0.0, term = 1.0;   // (x/2)^k / k!
    for (int k = 0; k < 30; ++k)
    {
        if (k > 0)
            term *= (x / 2.0) / k;
        sum += term * term;
    }
    return sum;
}

size_t mirror (long long index, long long n)
{
    if (n <= 1)
        return 0;
    const long long period = 2 * (n - 1);
    index %= period;
    if (index < 0)
        index += period;
    return size_t (index < n ? index : period - index);
}
} // namespace

const std::array<float, stems::fftSize>& hannWindow()
{
    static const std::array<float, stems::fftSize> window = []
    {
        std::array<float, stems::fftSize> w {};
        for (int n = 0; n < stems::fftSize; ++n)
            w[size_t (n)] = float (0.5 - 0.5 * std::cos (2.0 * pi * n / stems::fftSize));
        return w;
    }();
    return window;
}

StemFft::StemFft()
    : twiddles (stems::fftSize / 2), reversed (stems::fftSize)
{
    for (int k = 0; k < stems::fftSize / 2; ++k)
        twiddles[size_t (k)] = std::polar (1.0, -2.0 * pi * k / stems::fftSize);
    for (int i = 0; i < stems::fftSize; ++i)
    {
        int r = 0;
        for (int b = 0; b < 12; ++b)
            if (i & (1 << b))
                r |= 1 << (11 - b);
        reversed[size_t (i)] = r;
    }
}

void StemFft::transform (std::complex<float>* data, bool inverse) const
{
    for (int i = 0; i < stems::fftSize; ++i)
        if (i < reversed[size_t (i)])
            std::swap (data[i], data[reversed[size_t (i)]]);

    for (int span = 2; span <= stems::fftSize; span *= 2)
    {
        const int half = span / 2;
        const int step = stems::fftSize / span;
        for (int start = 0; start < stems::fftSize; start += span)
            for (int j = 0; j < half; ++j)
            {
                auto w = twiddles[size_t (j * step)];
                if (inverse)
                    w = std::conj (w);
                const std::complex<float> wf (float (w.real()), float (w.imag()));
                const auto a = data[start + j];
                const auto b = data[start + j + half] * wf;
                data[start + j] = a + b;
                data[start + j + half] = a - b;
            }
    }
}

std::vector<float> resampleTo44100 (const float* samples, size_t count, double rate)
{
    if (std::abs (rate - stems::modelRate) < 0.000001)
        return std::vector<float> (samples, samples + count);
    if (! (rate > 0.0) || count == 0)
        return {};

    const double cutoff = std::min (stems::modelRate / rate, 1.0) * 0.97;
    const double halfWidth = 24.0 / cutoff;
    const size_t tableSize = size_t (std::ceil (512.0 * halfWidth)) + 2;
    const double i0Of8 = 427.56411572180474;
    std::vector<float> table (tableSize, 0.0f);
    for (size_t i = 0; i < tableSize; ++i)
    {
        const double t = double (i) / 512.0;
        if (t / halfWidth >= 1.0)
            continue;
        const double x = pi * cutoff * t;
        const double sinc = x == 0.0 ? 1.0 : std::sin (x) / x;
        const double r = t / halfWidth;
        table[i] = float (cutoff * sinc * besselI0 (8.0 * std::sqrt (1.0 - r * r)) / i0Of8);
    }

    const double step = rate / stems::modelRate;
    const auto outCount = size_t (std::floor (double (count) / step));
    std::vector<float> out (outCount);
    for (size_t j = 0; j < outCount; ++j)
    {
        const double p = double (j) * rate / stems::modelRate;
        const auto first = (long long) std::max (0.0, std::ceil (p - halfWidth));
        const auto last = std::min ((long long) count - 1, (long long) std::floor (p + halfWidth));
        float sum = 0.0f;
        for (long long k = first; k <= last; ++k)
        {
            const double u = std::abs (p - double (k)) * 512.0;
            const auto i = size_t (u);
            if (i + 1 < tableSize)
            {
                const float weight = table[i] + (table[i + 1] - table[i]) * float (u - double (i));
                sum += weight * samples[k];
            }
        }
        out[j] = sum;
    }
    return out;
}

std::vector<float> reflectPad (const std::vector<float>& signal, size_t before, size_t after)
{
    const auto n = (long long) signal.size();
    std::vector<float> out (signal.size() + before + after, 0.0f);
    if (n == 0)
        return out;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = signal[mirror ((long long) i - (long long) before, n)];
    return out;
}

std::vector<float> stemSpectrogram (const StemFft& fft, const float* left, const float* right)
{
    using namespace stems;
    const std::vector<float> l (left, left + segmentSamples), r (right, right + segmentSamples);
    const auto paddedLeft = reflectPad (reflectPad (l, 1536, 1620), 2048, 2048);
    const auto paddedRight = reflectPad (reflectPad (r, 1536, 1620), 2048, 2048);
    const auto& window = hannWindow();

    std::vector<float> spectrum (spectrumSize);
    std::vector<std::complex<float>> z (fftSize);
    const float scale = 1.0f / 64.0f;
    for (int t = 0; t < spectrumFrames; ++t)
    {
        const size_t offset = 2048 + size_t (fftHop) * size_t (t);
        for (size_t n = 0; n < size_t (fftSize); ++n)
            z[n] = { window[n] * paddedLeft[offset + n], window[n] * paddedRight[offset + n] };
        fft.transform (z.data(), false);
        for (int k = 0; k < spectrumBins; ++k)
        {
            const auto zk = z[size_t (k)];
            const auto y = std::conj (z[size_t ((fftSize - k) % fftSize)]);
            const auto a = (zk + y) * (0.5f * scale);
            const auto b = (zk - y) * std::complex<float> (0.0f, -0.5f * scale);   // / (2i)
            const size_t at = size_t (k) * spectrumFrames + size_t (t);
            spectrum[0 * planeSize + at] = a.real();
            spectrum[1 * planeSize + at] = a.imag();
            spectrum[2 * planeSize + at] = b.real();
            spectrum[3 * planeSize + at] = b.imag();
        }
    }
    return spectrum;
}

void addInverseSpectrogram (const StemFft& fft, const float* spectrum, float* left, float* right)
{
    using namespace stems;
    constexpr size_t paddedSize = 351232;
    constexpr int frames = 340;
    const auto& window = hannWindow();
    std::vector<float> outLeft (paddedSize, 0.0f), outRight (paddedSize, 0.0f), envelope (paddedSize, 0.0f);
    std::vector<std::complex<float>> z (fftSize);

    for (int l = 0; l < frames; ++l)
    {
        const size_t offset = size_t (fftHop) * size_t (l);
        if (l >= 2 && l < frames - 2)
        {
            const size_t t = size_t (l - 2);
            for (int k = 0; k < spectrumBins; ++k)
            {
                const size_t at = size_t (k) * spectrumFrames + t;
                std::complex<float> a (spectrum[at], k == 0 ? 0.0f : spectrum[planeSize + at]);
                std::complex<float> b (spectrum[2 * planeSize + at], k == 0 ? 0.0f : spectrum[3 * planeSize + at]);
                const std::complex<float> i (0.0f, 1.0f);
                z[size_t (k)] = a + i * b;
                if (k > 0)
                    z[size_t (fftSize - k)] = std::conj (a) + i * std::conj (b);
            }
            z[size_t (spectrumBins)] = 0.0f;
            fft.transform (z.data(), true);
            for (size_t n = 0; n < size_t (fftSize); ++n)
            {
                outLeft[offset + n] += z[n].real() * window[n] / 64.0f;
                outRight[offset + n] += z[n].imag() * window[n] / 64.0f;
            }
        }
        for (size_t n = 0; n < size_t (fftSize); ++n)
            envelope[offset + n] += window[n] * window[n];
    }

    for (size_t i = 0; i < size_t (segmentSamples); ++i)
    {
        const float e = envelope[3584 + i] > 1e-11f ? envelope[3584 + i] : 1.0f;
        left[i] += outLeft[3584 + i] / e;
        right[i] += outRight[3584 + i] / e;
    }
}
