#include "dsp/BoardStrip.h"

#include "dsp/BoardMaster.h"
#include "dsp/board/BoardBlocks.h"
#include "dsp/levels/FaderLaw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
int stripRow (const char* name) noexcept
{
    return AnalogBoard::rowIndex (AnalogBoard::stripTable(), AnalogBoard::stripRows, name);
}

const int trimRow = stripRow ("trim");
const int driveRow = stripRow ("drive");
const int phaseRow = stripRow ("phase");
const int hpfRow = stripRow ("hpf");
const int lfRow = stripRow ("lf");
const int lfFreqRow = stripRow ("lfFreq");
const int lmfRow = stripRow ("lmf");
const int lmfFreqRow = stripRow ("lmfFreq");
const int hmfRow = stripRow ("hmf");
const int hmfFreqRow = stripRow ("hmfFreq");
const int hfRow = stripRow ("hf");
const int hfFreqRow = stripRow ("hfFreq");
const int eqOnRow = stripRow ("eqOn");
const int compOnRow = stripRow ("compOn");
const int thresholdRow = stripRow ("threshold");
const int ratioRow = stripRow ("ratio");
const int releaseRow = stripRow ("release");
const int fastAttackRow = stripRow ("fastAttack");
const int makeupRow = stripRow ("makeup");
const int deqOnRow = stripRow ("deqOn");
const int deqFreqRow = stripRow ("deqFreq");
const int deqQRow = stripRow ("deqQ");
const int deqThresholdRow = stripRow ("deqThreshold");
const int deqRangeRow = stripRow ("deqRange");
const int deq2OnRow = stripRow ("deq2On");
const int deq2FreqRow = stripRow ("deq2Freq");
const int deq2QRow = stripRow ("deq2Q");
const int deq2ThresholdRow = stripRow ("deq2Threshold");
const int deq2RangeRow = stripRow ("deq2Range");
const int deqReleaseRow = stripRow ("deqRelease");
const int deqKeyRow = stripRow ("deqKey");
const int sendPlateRow = stripRow ("sendPlate");
const int sendEchoRow = stripRow ("sendEcho");
const int panRow = stripRow ("pan");
const int volumeRow = stripRow ("volume");
const int muteRow = stripRow ("mute");
const int soloRow = stripRow ("solo");

// One sample through a channel filter (biquads in double, transposed form II).
inline float filterSample (const BoardStrip::ChannelFilter& f, BoardStrip::ChannelFilterState& s, float in) noexcept
{
    float x = in * f.inputGain;

    if (f.driveOn)
    {
        const float u = std::clamp (x * f.preGain + f.bias, -3.0f, 3.0f);
        const double v = (double) ((AnalogBoard::softClip (u) - f.biasOut) * f.normalise);
        const double y = v - s.lastClip + 0.9995 * s.lastDc;
        s.lastClip = v;
        s.lastDc = y;
        x = (float) y;
    }

    double y = x;
    if (f.highPassOn)
        y = s.highPass.process (f.highPass, y);

    if (f.eqOn)
        for (size_t i = 0; i < f.eq.size(); ++i)
            if (! f.eq[i].isPassThrough())
                y = s.eq[i].process (f.eq[i], y);

    return (float) y;
}
} // namespace

BoardStrip::BoardStrip()
{
    prepare (48000.0, 0);
}

void BoardStrip::prepare (double rate, int maxBlock)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    const size_t size = (size_t) std::max (4096, 2 * std::max (0, maxBlock));
    for (auto* buffers : { &output, &scratch, &key })
        for (auto& channel : *buffers)
            channel.assign (size, 0.0f);

    compressor.setSampleRate (sampleRate);
    dynamicEq.setSampleRate (sampleRate);
    seenChangeCount = settings.changeCount.load (std::memory_order_acquire) - 1;
    reset();
}

void BoardStrip::reset() noexcept
{
    channelState = {};
    compressor.reset();
    dynamicEq.reset();
    compWasOn = false;
    fresh = true;
    gainsFresh = true;
    pending = false;
    compReadout = 0.0f;
    meter.reset();
}

BoardStrip::ChannelFilter BoardStrip::makeChannelFilter() const noexcept
{
    ChannelFilter f;
    f.inputGain = std::pow (10.0f, value (trimRow) / 20.0f) * (value (phaseRow) >= 0.5f ? -1.0f : 1.0f);

    const float d = value (driveRow) / 100.0f;
    f.preGain = 1.0f + 12.0f * d;
    f.bias = 0.2f * d;
    f.biasOut = AnalogBoard::softClip (f.bias);
    f.normalise = (float) (1.0 / (AnalogBoard::softClipSlope (f.bias) * f.preGain));
    f.driveOn = d > 0.0001f;

    const float hpf = value (hpfRow);
    f.highPassOn = hpf > 20.5f;
    f.highPass = f.highPassOn ? BiquadCoefficients::highPass (sampleRate, hpf, 0.707) : BiquadCoefficients::passThrough();

    f.eqOn = value (eqOnRow) >= 0.5f;
    f.eq[0] = BiquadCoefficients::lowShelf (sampleRate, value (lfFreqRow), value (lfRow));
    f.eq[1] = BiquadCoefficients::peak (sampleRate, value (lmfFreqRow), 1.1, value (lmfRow));
    f.eq[2] = BiquadCoefficients::peak (sampleRate, value (hmfFreqRow), 1.1, value (hmfRow));
    f.eq[3] = BiquadCoefficients::highShelf (sampleRate, value (hfFreqRow), value (hfRow));
    return f;
}

void BoardStrip::process (const float* left, const float* right, int count, uint64_t blockSerial,
                          bool restart) noexcept
{
    const int n = std::min (count, (int) output[0].size());
    if (n <= 0 || left == nullptr || right == nullptr)
    {
        samplesReady = 0;
        pending = false;
        return;
    }

    samplesReady = n;
    serial = blockSerial;
    pending = true;
    input[0] = left;
    input[1] = right;

    const int count_ = settings.changeCount.load (std::memory_order_acquire);
    if (count_ != seenChangeCount)
    {
        seenChangeCount = count_;
        rebuild (n, ! fresh && ! restart);
    }
    else
    {
        filterBlock (n);
    }

    runCompressor (n);

    for (size_t c = 0; c < 2; ++c)
        std::copy_n (output[c].begin(), n, key[c].begin());
}

void BoardStrip::filterBlock (int n) noexcept
{
    // Both channels in one loop: their filter chains are independent, so the
    // processor overlaps them.
    auto& leftState = channelState[0];
    auto& rightState = channelState[1];
    float* outLeft = output[0].data();
    float* outRight = output[1].data();
    const float* inLeft = input[0];
    const float* inRight = input[1];
    for (int i = 0; i < n; ++i)
    {
        outLeft[i] = filterSample (current, leftState, inLeft[i]);
        outRight[i] = filterSample (current, rightState, inRight[i]);
    }
}

void BoardStrip::rebuild (int n, bool crossfade) noexcept
{
    const ChannelFilter next = makeChannelFilter();

    compressor.setup (value (thresholdRow), value (ratioRow), value (fastAttackRow) >= 0.5f ? 1.0f : 10.0f,
                      value (releaseRow), 4.0f, value (makeupRow));
    dynamicEq.setBand (0, value (deqFreqRow), value (deqQRow), value (deqThresholdRow), value (deqRangeRow),
                       value (deqReleaseRow));
    dynamicEq.setBand (1, value (deq2FreqRow), value (deq2QRow), value (deq2ThresholdRow), value (deq2RangeRow),
                       value (deqReleaseRow));

    if (crossfade)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            auto& state = channelState[c];
            ChannelFilterState copy = state;
            if (! current.highPassOn && next.highPassOn)
                copy.highPass.clear();
            if (! current.eqOn && next.eqOn)
                copy.eq = {};
            // A band left out while flat kept its state from before; it comes back from rest.
            for (size_t i = 0; i < copy.eq.size(); ++i)
                if (current.eq[i].isPassThrough() && ! next.eq[i].isPassThrough())
                    copy.eq[i].clear();
            if (! current.driveOn && next.driveOn)
                copy.lastClip = copy.lastDc = 0.0;

            float* out = output[c].data();
            const float* in = input[c];
            for (int i = 0; i < n; ++i)
            {
                const float before = filterSample (current, state, in[i]);
                const float after = filterSample (next, copy, in[i]);
                out[i] = before + (after - before) * (float) (i + 1) / (float) n;
            }
            state = copy;
        }
        current = next;
    }
    else
    {
        for (auto& state : channelState)
            for (size_t i = 0; i < state.eq.size(); ++i)
                if (current.eq[i].isPassThrough() && ! next.eq[i].isPassThrough())
                    state.eq[i].clear();
        current = next;
        filterBlock (n);
    }

    fresh = false;
}

void BoardStrip::runCompressor (int n) noexcept
{
    const bool on = value (compOnRow) >= 0.5f;
    float* left = output[0].data();
    float* right = output[1].data();

    if (on != compWasOn)
    {
        float* wetLeft = scratch[0].data();
        float* wetRight = scratch[1].data();
        std::copy_n (left, n, wetLeft);
        std::copy_n (right, n, wetRight);
        if (on)
        {
            compressor.reset();
            compressor.prime (wetLeft, wetRight, n);
        }
        compressor.process (wetLeft, wetRight, n);

        for (int i = 0; i < n; ++i)
        {
            const float ramp = (float) (i + 1) / (float) n;
            const float w = on ? ramp : 1.0f - ramp;
            left[i] += (wetLeft[i] - left[i]) * w;
            right[i] += (wetRight[i] - right[i]) * w;
        }
        compWasOn = on;
    }
    else if (on)
    {
        compressor.process (left, right, n);
    }

    compReadout = on ? compressor.gainReductionDb() : 0.0f;
}

void BoardStrip::mixInto (BoardMaster& master, const float* keyL, const float* keyR, bool audible,
                          bool restart) noexcept
{
    if (! pending)
        return;

    pending = false;
    const int n = std::min (samplesReady, master.busLength());
    if (n <= 0)
        return;

    float* left = output[0].data();
    float* right = output[1].data();

    const int switches = (value (deqOnRow) >= 0.5f ? DynamicEq::bell0On : 0)
                         | (value (deq2OnRow) >= 0.5f ? DynamicEq::bell1On : 0);
    dynamicEq.process (left, right, keyL, keyR, n, switches, restart);

    const float g = audible ? Levels::faderGain (value (volumeRow)) : 0.0f;
    const float p = value (panRow);
    const float leftTarget = p > 0.0f ? g * std::cos (p * std::numbers::pi_v<float> / 2.0f) : g;
    const float rightTarget = p < 0.0f ? g * std::cos (-p * std::numbers::pi_v<float> / 2.0f) : g;
    const float plateTarget = audible ? AnalogBoard::dbToGain (value (sendPlateRow), -60.0f) : 0.0f;
    const float echoTarget = audible ? AnalogBoard::dbToGain (value (sendEchoRow), -60.0f) : 0.0f;

    if (restart || gainsFresh)
    {
        leftGain = leftTarget;
        rightGain = rightTarget;
        plateGain = plateTarget;
        echoGain = echoTarget;
        gainsFresh = false;
    }

    const float stepLeft = (leftTarget - leftGain) / (float) n;
    const float stepRight = (rightTarget - rightGain) / (float) n;
    const float stepPlate = (plateTarget - plateGain) / (float) n;
    const float stepEcho = (echoTarget - echoGain) / (float) n;
    const bool plateOn = plateTarget > 0.0f || plateGain > 0.0f;
    const bool echoOn = echoTarget > 0.0f || echoGain > 0.0f;

    float* mixL = master.busLeft (BoardMaster::mixBus);
    float* mixR = master.busRight (BoardMaster::mixBus);
    float* plateL = plateOn ? master.busLeft (BoardMaster::plateBus) : nullptr;
    float* plateR = plateOn ? master.busRight (BoardMaster::plateBus) : nullptr;
    float* echoL = echoOn ? master.busLeft (BoardMaster::echoBus) : nullptr;
    float* echoR = echoOn ? master.busRight (BoardMaster::echoBus) : nullptr;

    float gl = leftGain, gr = rightGain, gp = plateGain, ge = echoGain;
    for (int i = 0; i < n; ++i)
    {
        gl += stepLeft;
        gr += stepRight;
        gp += stepPlate;
        ge += stepEcho;

        const float outL = left[i] * gl;
        const float outR = right[i] * gr;
        left[i] = outL;
        right[i] = outR;
        mixL[i] += outL;
        mixR[i] += outR;
        if (plateL != nullptr)
        {
            plateL[i] += outL * gp;
            plateR[i] += outR * gp;
        }
        if (echoL != nullptr)
        {
            echoL[i] += outL * ge;
            echoR[i] += outR * ge;
        }
    }

    leftGain = leftTarget;
    rightGain = rightTarget;
    plateGain = plateTarget;
    echoGain = echoTarget;

    meter.process (left, right, n, sampleRate, compReadout, dynamicEq.gainReductionDb());
}

float BoardStrip::mute() const noexcept { return settings.get (muteRow); }
float BoardStrip::solo() const noexcept { return settings.get (soloRow); }
int BoardStrip::keyTrack() const noexcept { return (int) settings.get (deqKeyRow); }
