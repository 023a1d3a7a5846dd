#include "dsp/BoardMasteringCore.h"

#include "dsp/board/BoardBlocks.h"

#include <algorithm>
#include <cmath>

namespace
{
int row (const char* name) noexcept
{
    return AnalogBoard::rowIndex (AnalogBoard::masteringTable(), AnalogBoard::masteringRows, name);
}

const int lowCutRow = row ("lowCut");
const int eqLowRow = row ("eqLow");
const int eqLowFreqRow = row ("eqLowFreq");
const int eqMidRow = row ("eqMid");
const int eqMidFreqRow = row ("eqMidFreq");
const int eqHighRow = row ("eqHigh");
const int eqHighFreqRow = row ("eqHighFreq");
const int xoverLowRow = row ("xoverLow");
const int xoverHighRow = row ("xoverHigh");
const int mbOnRow = row ("mbOn");
const int mbAttackRow = row ("mbAttack");
const int mbReleaseRow = row ("mbRelease");
const int bandRows[3][4] = {
    { row ("lowThreshold"), row ("lowRatio"), row ("lowGain"), row ("lowWidth") },
    { row ("midThreshold"), row ("midRatio"), row ("midGain"), row ("midWidth") },
    { row ("highThreshold"), row ("highRatio"), row ("highGain"), row ("highWidth") },
};
const int tapeOnRow = row ("tapeOn");
const int tapeDriveRow = row ("tapeDrive");
const int limitGainRow = row ("limitGain");
const int ceilingRow = row ("ceiling");
const int limitReleaseRow = row ("limitRelease");

constexpr double butterworthQ = 0.7071067811865476;

CompressorSettings bandSettings (float threshold, float ratio, float attack, float release) noexcept
{
    return { threshold, ratio, attack, release, 6.0f, 0.0f, 1.0f, true };
}

float ramp (float from, float to, int j, int n) noexcept
{
    return from + (float) (j + 1) * (to - from) / (float) n;
}
} // namespace

BoardMasteringCore::BoardMasteringCore()
{
    for (auto& compressor : compressors)
    {
        compressor.sampleRate = 48000.0;
        compressor.setup (bandSettings (0.0f, 1.0f, 10.0f, 120.0f));
    }
    prepare (48000.0, 512);
}

void BoardMasteringCore::prepare (double rate, int block)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    chunk = std::max (block, 16);
    limiter.prepare (sampleRate);
    for (auto& compressor : compressors)
    {
        compressor.sampleRate = sampleRate;
        compressor.setup (compressor.settings());
        compressor.reset();
    }

    for (auto& buffer : bandBuffer)
        buffer.assign ((size_t) chunk, 0.0f);
    for (auto& buffer : bandScratch)
        buffer.assign ((size_t) chunk, 0.0f);
    for (auto& buffer : tapeScratch)
        buffer.assign ((size_t) chunk, 0.0f);

    reset();
}

void BoardMasteringCore::reset() noexcept
{
    for (auto& channel : eqState)
        for (auto& s : channel)
            s.clear();
    for (auto& channel : splitState)
        for (auto& s : channel)
            s.clear();
    for (auto& channel : tapeState)
        for (auto& s : channel)
            s.clear();
    for (auto& compressor : compressors)
        compressor.reset();
    limiter.reset();
    mbOnNow = false;
    tapeOnNow = false;
    first = true;
}

void BoardMasteringCore::update (const AnalogBoard::Settings<AnalogBoard::masteringRows>& values) noexcept
{
    const auto v = [&values] (int index) { return values.get (index); };
    const double r = sampleRate;

    // 1, 2: the EQ's pending set.
    pending.lowCutOn = v (lowCutRow) > 10.5f;
    pending.stages[lowCutStage] = pending.lowCutOn ? BiquadCoefficients::highPass (r, v (lowCutRow), butterworthQ)
                                                   : BiquadCoefficients::passThrough();
    pending.stages[lowShelfStage] = BiquadCoefficients::lowShelf (r, v (eqLowFreqRow), v (eqLowRow));
    pending.stages[midStage] = BiquadCoefficients::peak (r, v (eqMidFreqRow), 0.8, v (eqMidRow));
    pending.stages[highShelfStage] = BiquadCoefficients::highShelf (r, v (eqHighFreqRow), v (eqHighRow));
    pendingSet = true;

    // 3: the crossovers, the high one at least half an octave or so above the low.
    const double low = v (xoverLowRow);
    xoverHighHz = std::max (1.5 * low, (double) v (xoverHighRow));
    lowLp = BiquadCoefficients::lowPass (r, low, butterworthQ);
    lowHp = BiquadCoefficients::highPass (r, low, butterworthQ);
    highLp = BiquadCoefficients::lowPass (r, xoverHighHz, butterworthQ);
    highHp = BiquadCoefficients::highPass (r, xoverHighHz, butterworthQ);

    // 4: the bands.
    for (int b = 0; b < bands; ++b)
    {
        compressors[(size_t) b].setup (bandSettings (v (bandRows[b][0]), v (bandRows[b][1]), v (mbAttackRow), v (mbReleaseRow)));
        gainTarget[(size_t) b] = AnalogBoard::dbToGain (v (bandRows[b][2]), -100.0f);
        widthTarget[(size_t) b] = v (bandRows[b][3]) / 100.0f;
    }
    mbOnWanted = v (mbOnRow) >= 0.5f;

    // 5: the tape.
    const float t = v (tapeDriveRow) / 100.0f;
    tapeDriveGain = 1.0f + 5.0f * t;
    tapeLow = BiquadCoefficients::lowShelf (r, 60.0, 1.5 * (double) t);
    tapeHigh = BiquadCoefficients::highShelf (r, 12000.0, -2.0 * (double) t);
    tapeOnWanted = v (tapeOnRow) >= 0.5f;

    // 6: the limiter.
    limiterGainTarget = (float) std::pow (10.0, (double) v (limitGainRow) / 20.0);
    limiter.setParameters (v (ceilingRow), v (limitReleaseRow));

    // 7: after a reset everything is where it should be at once.
    if (first)
    {
        current = pending;
        pendingSet = false;
        gainNow = gainTarget;
        widthNow = widthTarget;
        limiterGainNow = limiterGainTarget;
        mbOnNow = mbOnWanted;
        tapeOnNow = tapeOnWanted;
        first = false;
    }
}

double BoardMasteringCore::takeLimiterReduction() noexcept
{
    const double mean = limiter.reductionSamples > 0 ? limiter.reductionSumDb / (double) limiter.reductionSamples : 0.0;
    limiter.reductionSumDb = 0.0;
    limiter.reductionSamples = 0;
    return mean;
}

void BoardMasteringCore::process (float* left, float* right, int n) noexcept
{
    if (left == nullptr || right == nullptr)
        return;

    for (int start = 0; start < n; start += chunk)
        processRun (left + start, right + start, std::min (chunk, n - start));
}

void BoardMasteringCore::processRun (float* left, float* right, int n) noexcept
{
    runEq (left, right, n);
    runMultiband (left, right, n);
    runTape (left, right, n);

    for (int j = 0; j < n; ++j)
    {
        const float g = ramp (limiterGainNow, limiterGainTarget, j, n);
        left[j] *= g;
        right[j] *= g;
    }
    limiterGainNow = limiterGainTarget;

    limiter.process (left, right, n);
}

void BoardMasteringCore::runEq (float* left, float* right, int n) noexcept
{
    float* channels[2] = { left, right };
    for (int c = 0; c < 2; ++c)
    {
        float* x = channels[c];
        auto& state = eqState[(size_t) c];

        if (! pendingSet)
        {
            for (int j = 0; j < n; ++j)
            {
                double y = x[j];
                for (int s = 0; s < eqStages; ++s)
                    if (! current.stages[(size_t) s].isPassThrough())
                        y = state[(size_t) s].process (current.stages[(size_t) s], y);
                x[j] = (float) y;
            }
            continue;
        }

        // Both chains side by side; a stage that comes in starts from silence.
        auto copy = state;
        for (int s = 0; s < eqStages; ++s)
            if (current.stages[(size_t) s].isPassThrough() && ! pending.stages[(size_t) s].isPassThrough())
                copy[(size_t) s].clear();

        for (int j = 0; j < n; ++j)
        {
            double a = x[j], b = x[j];
            for (int s = 0; s < eqStages; ++s)
            {
                if (! current.stages[(size_t) s].isPassThrough())
                    a = state[(size_t) s].process (current.stages[(size_t) s], a);
                if (! pending.stages[(size_t) s].isPassThrough())
                    b = copy[(size_t) s].process (pending.stages[(size_t) s], b);
            }
            const float from = (float) a, to = (float) b;
            x[j] = from + (to - from) * (float) (j + 1) / (float) n;
        }
        state = copy;
    }

    if (pendingSet)
    {
        current = pending;
        pendingSet = false;
    }
}

void BoardMasteringCore::runMultiband (float* left, float* right, int n) noexcept
{
    // The split: each pair of Butterworth sections is a fourth-order Linkwitz-Riley filter.
    const float* in[2] = { left, right };
    for (int c = 0; c < 2; ++c)
    {
        auto& s = splitState[(size_t) c];
        float* lowBand = bandBuffer[(size_t) c].data();
        float* midBand = bandBuffer[(size_t) (2 + c)].data();
        float* highBand = bandBuffer[(size_t) (4 + c)].data();
        for (int j = 0; j < n; ++j)
        {
            const double x = in[c][j];
            double low = s[1].process (lowLp, s[0].process (lowLp, x));
            const double rest = s[3].process (lowHp, s[2].process (lowHp, x));
            const double mid = s[5].process (highLp, s[4].process (highLp, rest));
            const double high = s[7].process (highHp, s[6].process (highHp, rest));
            // The high crossover's allpass keeps the low band in phase with the others.
            low = s[9].process (highLp, s[8].process (highLp, low)) + s[11].process (highHp, s[10].process (highHp, low));
            lowBand[j] = (float) low;
            midBand[j] = (float) mid;
            highBand[j] = (float) high;
        }
    }

    if (mbOnWanted || mbOnNow)
    {
        for (int b = 0; b < bands; ++b)
        {
            float* bandL = bandBuffer[(size_t) (2 * b)].data();
            float* bandR = bandBuffer[(size_t) (2 * b + 1)].data();
            float* wetL = bandScratch[(size_t) (2 * b)].data();
            float* wetR = bandScratch[(size_t) (2 * b + 1)].data();
            std::copy_n (bandL, n, wetL);
            std::copy_n (bandR, n, wetR);

            auto& compressor = compressors[(size_t) b];
            if (mbOnWanted && ! mbOnNow)
                compressor.reset();
            compressor.process (wetL, wetR, n);

            if (mbOnWanted && mbOnNow)
            {
                std::copy_n (wetL, n, bandL);
                std::copy_n (wetR, n, bandR);
                continue;
            }

            for (int j = 0; j < n; ++j)
            {
                const float w = (float) (j + 1) / (float) n;
                const float weight = mbOnWanted ? w : 1.0f - w;
                bandL[j] += (wetL[j] - bandL[j]) * weight;
                bandR[j] += (wetR[j] - bandR[j]) * weight;
            }
        }
        mbOnNow = mbOnWanted;
    }

    // The sum, each band as mid and side with its gain and width.
    std::fill_n (left, n, 0.0f);
    std::fill_n (right, n, 0.0f);
    for (int b = 0; b < bands; ++b)
    {
        const float* bandL = bandBuffer[(size_t) (2 * b)].data();
        const float* bandR = bandBuffer[(size_t) (2 * b + 1)].data();
        const float g0 = gainNow[(size_t) b], g1 = gainTarget[(size_t) b];
        const float w0 = widthNow[(size_t) b], w1 = widthTarget[(size_t) b];
        for (int j = 0; j < n; ++j)
        {
            const float gain = ramp (g0, g1, j, n);
            const float width = ramp (w0, w1, j, n);
            const float m = (bandL[j] + bandR[j]) * 0.5f * gain;
            const float side = (bandL[j] - bandR[j]) * 0.5f * gain * width;
            left[j] += m + side;
            right[j] += m - side;
        }
        gainNow[(size_t) b] = g1;
        widthNow[(size_t) b] = w1;
    }
}

void BoardMasteringCore::runTape (float* left, float* right, int n) noexcept
{
    if (! tapeOnWanted && ! tapeOnNow)
        return;

    if (tapeOnWanted && ! tapeOnNow)
        for (auto& channel : tapeState)
            for (auto& s : channel)
                s.clear();

    const bool switching = tapeOnWanted != tapeOnNow;
    float* channels[2] = { left, right };
    for (int c = 0; c < 2; ++c)
    {
        float* x = channels[c];
        float* dry = tapeScratch[(size_t) c].data();
        if (switching)
            std::copy_n (x, n, dry);

        auto& state = tapeState[(size_t) c];
        for (int j = 0; j < n; ++j)
        {
            const float driven = AnalogBoard::softClip (tapeDriveGain * x[j]) / tapeDriveGain;
            x[j] = (float) state[1].process (tapeHigh, state[0].process (tapeLow, (double) driven));
        }

        if (switching)
            for (int j = 0; j < n; ++j)
            {
                const float w = (float) (j + 1) / (float) n;
                const float weight = tapeOnWanted ? w : 1.0f - w;
                x[j] = dry[j] + (x[j] - dry[j]) * weight;
            }
    }
    tapeOnNow = tapeOnWanted;
}
