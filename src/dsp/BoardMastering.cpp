#include "dsp/BoardMastering.h"

#include "dsp/loudness/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
const int onRow = AnalogBoard::masteringIndex ("on");
const int modeRow = AnalogBoard::masteringIndex ("mode");

double lufs (double energy) noexcept
{
    return energy > 1.0e-20 ? 10.0 * std::log10 (energy) - 0.691 : -200.0;
}

double runStage (const std::array<double, 5>& c, double x, double& s1, double& s2) noexcept
{
    const double y = c[0] * x + s1;
    s1 = c[1] * x - c[3] * y + s2;
    s2 = c[2] * x - c[4] * y;
    return y;
}
} // namespace

BoardMastering::BoardMastering()
    : core (std::make_unique<BoardMasteringCore>())
{
    prepare (48000.0, 512);
}

void BoardMastering::prepare (double rate, int block)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    maxBlock = std::max (block, 16);
    core->prepare (sampleRate, maxBlock);

    const auto k = LoudnessMeter::designShelf (sampleRate);
    const auto h = LoudnessMeter::designHighPass (sampleRate);
    std::copy (k.begin(), k.end(), shelf.begin());
    std::copy (h.begin(), h.end(), highPass.begin());
    blockLength = std::max ((int) std::lround (sampleRate * 0.1), 1);
    fadeLength = std::max ((int) std::lround (sampleRate * 0.01), 16);

    seenChangeCount = settings.changeCount.load (std::memory_order_acquire) - 1;
    active = fadingOut = fadingIn = false;
    fadeCount = 0;
    readActive.store (false, std::memory_order_relaxed);
    kState.fill (0.0);
    blockSum = 0.0;
    blockFill = 0;
    ring.fill (0.0);
    ringFilled = ringIndex = 0;
    requestMeterReset();
}

void BoardMastering::update() noexcept
{
    core->update (settings);
}

bool BoardMastering::isMasterOnly (int tracksWithClips, bool lastIsAudio) const noexcept
{
    const int mode = (int) std::lround (settings.get (modeRow));
    return mode != 1 && (mode == 2 || (tracksWithClips == 1 && lastIsAudio));
}

void BoardMastering::process (float* left, float* right, int numSamples, bool bypass, bool integrate,
                              bool restart) noexcept
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;

    const int count = settings.changeCount.load (std::memory_order_acquire);
    if (count != seenChangeCount)
    {
        seenChangeCount = count;
        update();
    }

    const bool wanted = settings.get (onRow) >= 0.5f && ! bypass;
    if (restart)
    {
        active = wanted;
        fadingOut = fadingIn = false;
        fadeCount = 0;
        core->reset();
        update();
    }
    else if (! fadingOut && ! fadingIn && wanted != active)
    {
        fadingOut = true;
        fadeCount = 0;
    }

    // The block in pieces: a fade-out that ends inside it hands the rest to
    // the other path.
    int start = 0;
    while (start < numSamples)
    {
        int end = numSamples;
        if (fadingOut)
            end = std::min (numSamples, start + (fadeLength - fadeCount));

        if (active)
            core->process (left + start, right + start, end - start);
        applyFades (left, right, start, end);
        start = end;
    }

    readActive.store (active, std::memory_order_relaxed);
    const double limiting = core->takeLimiterReduction();
    readLimiter.store (active ? (float) limiting : 0.0f, std::memory_order_relaxed);
    for (int b = 0; b < BoardMasteringCore::bands; ++b)
        readBands[(size_t) b].store (active && core->compressing() ? (float) core->bandReductionDb (b) : 0.0f,
                                     std::memory_order_relaxed);

    measure (left, right, numSamples, integrate);
}

void BoardMastering::applyFades (float* left, float* right, int from, int to) noexcept
{
    const float f = (float) fadeLength;
    for (int i = from; i < to; ++i)
    {
        if (fadingOut)
        {
            const float g = 1.0f - std::min ((float) fadeCount / f, 1.0f);
            left[i] *= g;
            right[i] *= g;
            if (++fadeCount >= fadeLength)
            {
                fadingOut = false;
                active = ! active;
                if (active)
                {
                    core->reset();
                    update();
                }
                fadingIn = true;
                fadeCount = 0;
            }
        }
        else if (fadingIn)
        {
            // The limiter's delay holds silence first when the chain came in.
            const int delay = active ? core->latency() : 0;
            const float g = std::clamp ((float) (fadeCount - delay) / f, 0.0f, 1.0f);
            left[i] *= g;
            right[i] *= g;
            if (++fadeCount >= fadeLength + delay)
                fadingIn = false;
        }
        else
        {
            return;
        }
    }
}

void BoardMastering::measure (const float* left, const float* right, int n, bool integrate) noexcept
{
    if (meterResetRequest.exchange (false, std::memory_order_acq_rel))
    {
        histogramEnergy.fill (0.0);
        histogramCount.fill (0);
        for (auto& detector : peakDetectors)
        {
            detector.history.fill (0.0f);
            detector.index = 0;
        }
        maxTruePeak = 0.0f;
        readIntegrated.store (-100.0f, std::memory_order_relaxed);
        readTruePeak.store (-100.0f, std::memory_order_relaxed);
    }

    for (int i = 0; i < n; ++i)
    {
        maxTruePeak = std::max ({ maxTruePeak, peakDetectors[0].process (left[i]), peakDetectors[1].process (right[i]) });

        const double l = runStage (highPass, runStage (shelf, (double) left[i], kState[0], kState[1]), kState[2], kState[3]);
        const double r = runStage (highPass, runStage (shelf, (double) right[i], kState[4], kState[5]), kState[6], kState[7]);
        blockSum += l * l + r * r;

        if (++blockFill >= blockLength)
            finishMeterBlock (integrate);
    }

    readTruePeak.store (maxTruePeak > 1.0e-5f ? 20.0f * std::log10 (maxTruePeak) : -100.0f, std::memory_order_relaxed);
}

void BoardMastering::finishMeterBlock (bool integrate) noexcept
{
    ring[(size_t) ringIndex] = blockSum / (double) blockLength;
    ringIndex = (ringIndex + 1) % ringSize;
    ringFilled = std::min (ringFilled + 1, ringSize);
    blockSum = 0.0;
    blockFill = 0;

    // The mean of the newest `count` energies in the ring.
    const auto recent = [this] (int count) {
        double sum = 0.0;
        for (int k = 1; k <= count; ++k)
            sum += ring[(size_t) ((ringIndex - k + ringSize) % ringSize)];
        return sum / (double) count;
    };

    const double momentaryEnergy = recent (std::min (ringFilled, 4));
    readMomentary.store ((float) std::max (lufs (momentaryEnergy), -100.0), std::memory_order_relaxed);
    readShortTerm.store ((float) std::max (lufs (recent (ringFilled)), -100.0), std::memory_order_relaxed);

    if (! integrate || ringFilled < 4 || ! (momentaryEnergy > 1.0e-20))
        return;

    // 400 ms gating blocks every 100 ms into a histogram of 0.1 LU bins from -70 LUFS.
    const double j = lufs (momentaryEnergy);
    if (j > -70.0)
    {
        const int bin = std::clamp ((int) ((j + 70.0) * 10.0), 0, bins - 1);
        histogramEnergy[(size_t) bin] += momentaryEnergy;
        ++histogramCount[(size_t) bin];
    }

    double energy = 0.0;
    int64_t blocks = 0;
    for (int b = 0; b < bins; ++b)
    {
        energy += histogramEnergy[(size_t) b];
        blocks += histogramCount[(size_t) b];
    }
    if (blocks == 0)
        return;

    const double relative = lufs (energy / (double) blocks) - 10.0;
    const int gate = std::clamp ((int) std::ceil ((relative + 70.0) * 10.0), 0, bins);
    double gatedEnergy = 0.0;
    int64_t gatedBlocks = 0;
    for (int b = gate; b < bins; ++b)
    {
        gatedEnergy += histogramEnergy[(size_t) b];
        gatedBlocks += histogramCount[(size_t) b];
    }
    if (gatedBlocks > 0)
        readIntegrated.store ((float) lufs (gatedEnergy / (double) gatedBlocks), std::memory_order_relaxed);
}
