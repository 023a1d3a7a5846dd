#include "dsp/board/BoardEffects.h"

#include <cmath>
#include <numbers>

using AnalogBoard::softClip;

namespace
{
constexpr double referenceRate = 29761.0;

int scaled (int length, double s) noexcept { return std::max (1, (int) std::lround (length * s)); }
} // namespace

//==============================================================================
void PlateReverb::prepare (double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double s = rate / referenceRate;

    predelayLine.allocate ((int) (0.11 * rate));
    const int diffuserLengths[] = { 142, 107, 379, 277 };
    for (size_t i = 0; i < diffusers.size(); ++i)
        diffusers[i].allocate (scaled (diffuserLengths[i], s));

    excursion = 16.0 * s;
    const int room = (int) std::ceil (excursion) + 12;
    leftModulatedRead = scaled (672, s) - 1;
    rightModulatedRead = scaled (908, s) - 1;
    leftModulated.allocate (scaled (672, s) + room);
    leftDelay1.allocate (scaled (4453, s));
    leftAllpass.allocate (scaled (1800, s));
    leftDelay2.allocate (scaled (3720, s));
    rightModulated.allocate (scaled (908, s) + room);
    rightDelay1.allocate (scaled (4217, s));
    rightAllpass.allocate (scaled (2656, s));
    rightDelay2.allocate (scaled (3163, s));

    leftTaps = { scaled (266, s), scaled (2974, s), scaled (1913, s), scaled (1996, s),
                 scaled (1990, s), scaled (187, s), scaled (1066, s) };
    rightTaps = { scaled (353, s), scaled (3627, s), scaled (1228, s), scaled (2673, s),
                  scaled (2111, s), scaled (335, s), scaled (121, s) };

    highPassCoef = (float) AnalogBoard::onePoleCoefficient (120.0, rate);
    lfo1.setFrequency (1.0, rate);
    lfo2.setFrequency (1.0, rate);
    predelay = std::clamp (predelay, 0, predelayLine.capacity() - 8);
    clear();
}

AnalogBoard::DelayLine& PlateReverb::lineAt (int index) noexcept
{
    switch (index)
    {
        case 0: return predelayLine;
        case 1: case 2: case 3: case 4: return diffusers[(size_t) (index - 1)];
        case 5: return leftModulated;
        case 6: return leftDelay1;
        case 7: return leftAllpass;
        case 8: return leftDelay2;
        case 9: return rightModulated;
        case 10: return rightDelay1;
        case 11: return rightAllpass;
        default: return rightDelay2;
    }
}

void PlateReverb::reset() noexcept
{
    for (int i = 0; i < lineCount; ++i)
        lineAt (i).startClearing();
    // startClearing marks the memory dirty; a reset alone leaves it to the owner.
    highPassState = bandwidthState = 0.0f;
    leftDampState = rightDampState = 0.0f;
    leftTankOut = rightTankOut = 0.0f;
    lfo1.start (0.0);
    lfo2.start (std::numbers::pi / 2.0);
    clearingLine = 0;
}

void PlateReverb::clear() noexcept
{
    reset();
    for (int i = 0; i < lineCount; ++i)
        lineAt (i).clear();
    clearingLine = lineCount;
}

void PlateReverb::startClearing() noexcept
{
    reset();
    clearingLine = 0;
}

bool PlateReverb::clearSome (int& budget) noexcept
{
    while (clearingLine < lineCount)
    {
        if (! lineAt (clearingLine).clearSome (budget))
            return false;
        ++clearingLine;
    }
    return true;
}

void PlateReverb::setParameters (float newDecay, float newDamping, float newBandwidth, int predelaySamples) noexcept
{
    decay = newDecay;
    damping = newDamping;
    bandwidth = newBandwidth;
    predelay = std::clamp (predelaySamples, 0, predelayLine.capacity() - 8);
}

void PlateReverb::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    const float g2 = std::clamp (decay + 0.15f, 0.25f, 0.5f);

    for (int i = 0; i < n; ++i)
    {
        const float x = (inLeft[i] + inRight[i]) * 0.5f;
        highPassState = x + (highPassState - x) * highPassCoef;
        predelayLine.write (x - highPassState);

        const float p = predelayLine.read (predelay + 1);
        bandwidthState += (p - bandwidthState) * bandwidth;

        float diffused = bandwidthState;
        diffused = diffusers[0].allpass (diffused, 0.75f);
        diffused = diffusers[1].allpass (diffused, 0.75f);
        diffused = diffusers[2].allpass (diffused, 0.625f);
        diffused = diffusers[3].allpass (diffused, 0.625f);

        const double m1 = lfo1.next() * excursion;
        const double m2 = lfo2.next() * excursion;

        // Left tank, fed by the right tank's last output.
        float l = leftModulated.modulatedAllpass (decay * rightTankOut + diffused, -0.7f, leftModulatedRead + m1);
        l = leftDelay1.delay (l);
        leftDampState = l + (leftDampState - l) * damping;
        l = leftAllpass.allpass (leftDampState * decay, g2);
        const float newLeft = leftDelay2.delay (l);

        // Right tank, fed by the left tank's last output.
        float r = rightModulated.modulatedAllpass (decay * leftTankOut + diffused, -0.7f, rightModulatedRead + m2);
        r = rightDelay1.delay (r);
        rightDampState = r + (rightDampState - r) * damping;
        r = rightAllpass.allpass (rightDampState * decay, g2);
        const float newRight = rightDelay2.delay (r);

        leftTankOut = newLeft;
        rightTankOut = newRight;

        outLeft[i] = 0.6f * (rightDelay1.read (leftTaps.a) + rightDelay1.read (leftTaps.b) - rightAllpass.read (leftTaps.c)
                             + rightDelay2.read (leftTaps.d) - leftDelay1.read (leftTaps.e) - leftAllpass.read (leftTaps.f)
                             - leftDelay2.read (leftTaps.g));
        outRight[i] = 0.6f * (leftDelay1.read (rightTaps.a) + leftDelay1.read (rightTaps.b) - leftAllpass.read (rightTaps.c)
                              + leftDelay2.read (rightTaps.d) - rightDelay1.read (rightTaps.e) - rightAllpass.read (rightTaps.f)
                              - rightDelay2.read (rightTaps.g));
    }
}

//==============================================================================
void TapeEcho::prepare (double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    line.allocate ((int) std::ceil (3.1 * rate));
    smoothing = (float) (1.0 - std::exp (-1.0 / (rate * 0.12)));
    rightOffset = (float) (rate * 0.006);
    hpCoef = (float) AnalogBoard::onePoleCoefficient (120.0, rate);
    wow.setFrequency (0.6, rate);
    flutter.setFrequency (7.0, rate);
    line.clear();
    reset();
}

void TapeEcho::reset() noexcept
{
    line.clear();
    toneState = hpState = 0.0f;
    wow.start (0.0);
    flutter.start (0.0);
    first = true;
}

void TapeEcho::startClearing() noexcept
{
    line.startClearing();
    toneState = hpState = 0.0f;
    wow.start (0.0);
    flutter.start (0.0);
    first = true;
}

bool TapeEcho::clearSome (int& budget) noexcept { return line.clearSome (budget); }

void TapeEcho::setTargetDelay (float samples) noexcept
{
    target = samples;
    if (first)
    {
        current = samples;
        first = false;
    }
}

void TapeEcho::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    const float longest = (float) line.capacity() - 4.0f - rightOffset - wowDepth - flutterDepth;

    for (int i = 0; i < n; ++i)
    {
        current += (target - current) * smoothing;
        const float d = std::clamp (current + wowDepth * wow.next() + flutterDepth * flutter.next(), 2.0f,
                                    std::max (2.0f, longest));

        const float left = line.readFraction ((double) d - 1.0);
        const float right = line.readFraction ((double) d - 1.0 + rightOffset);

        float w = (inLeft[i] + inRight[i]) * 0.5f + left * feedback;
        toneState = w + (toneState - w) * toneCoef;
        w = toneState;
        hpState = w + (hpState - w) * hpCoef;
        w -= hpState;
        w = softClip (1.2f * w) / 1.2f;
        line.write (w);

        outLeft[i] = left;
        outRight[i] = right;
    }
}

//==============================================================================
void TapeMachine::prepare (double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    for (auto& l : lines)
        l.allocate ((int) std::ceil (0.01 * rate));
    baseDelay = (float) (rate * 0.0015);
    gainCoef = (float) (1.0 - std::exp (-1.0 / (rate * 0.01)));
    wow.setFrequency (0.5, rate);
    flutter.setFrequency (6.3, rate);
    reset();
}

void TapeMachine::reset() noexcept
{
    for (auto& l : lines)
        l.clear();
    for (auto& channel : states)
        for (auto& s : channel)
            s.clear();
    wow.start (0.0);
    flutter.start (0.0);
    first = true;
}

void TapeMachine::setup (float drivePercent, int speedIndex, float wowPercent, bool hissOn) noexcept
{
    const float d = std::clamp (drivePercent / 100.0f, 0.0f, 1.0f) * 18.0f;
    inGainTarget = std::pow (10.0f, d / 20.0f);
    outGainTarget = std::pow (10.0f, -0.9f * d / 20.0f);
    if (first)
    {
        inGain = inGainTarget;
        outGain = outGainTarget;
        first = false;
    }

    stages[preEmphasis] = BiquadCoefficients::highShelf (rate, 3000.0, 4.0);
    stages[deEmphasis] = BiquadCoefficients::highShelf (rate, 3000.0, -4.0);
    if (speedIndex < 1)
    {
        stages[headBump] = BiquadCoefficients::peak (rate, 55.0, 1.1, 2.5);
        stages[highPass] = BiquadCoefficients::highPass (rate, 22.0, 0.707);
        stages[lowPass] = BiquadCoefficients::lowPass (rate, 18000.0, 0.707);
    }
    else
    {
        stages[headBump] = BiquadCoefficients::peak (rate, 110.0, 1.0, 2.0);
        stages[highPass] = BiquadCoefficients::highPass (rate, 35.0, 0.707);
        stages[lowPass] = BiquadCoefficients::lowPass (rate, 21000.0, 0.707);
    }

    const float w = std::clamp (wowPercent / 100.0f, 0.0f, 1.0f);
    wowDepth = (float) (rate * 0.0008) * w;
    flutterDepth = (float) (rate * 0.00008) * w;
    hiss = hissOn;
}

void TapeMachine::process (float* left, float* right, int n) noexcept
{
    float* channels[] = { left, right };

    for (int i = 0; i < n; ++i)
    {
        const float modulation = wowDepth * wow.next() + flutterDepth * flutter.next();
        inGain += (inGainTarget - inGain) * gainCoef;
        outGain += (outGainTarget - outGain) * gainCoef;
        const double delay = (double) (baseDelay + modulation);

        for (size_t c = 0; c < 2; ++c)
        {
            auto& s = states[c];
            double v = (double) (channels[c][i] * inGain);
            v = s[preEmphasis].process (stages[preEmphasis], v);
            v = (double) softClip ((float) v);
            v = s[deEmphasis].process (stages[deEmphasis], v);
            v = s[headBump].process (stages[headBump], v);
            v = s[highPass].process (stages[highPass], v);
            v = s[lowPass].process (stages[lowPass], v);
            lines[c].write ((float) v * outGain);
            float y = lines[c].readFraction (delay);

            if (hiss)
            {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                y += (float) ((double) noise * (1.0 / 2147483648.0) - 1.0) * 0.0006f;
            }

            channels[c][i] = y;
        }
    }
}
