#include "engine/choir/Choir.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
constexpr float twoPi = 6.28318530717958647692f;
constexpr float quarterPi = 0.78539816339744830962f;
constexpr float sqrtTwo = 1.41421356237309504880f;
constexpr int maxWalk = 60;  // semitones a walk to a harmony note may go

bool hasPitchClass (int mask, int note, int root) noexcept
{
    return (mask >> (((note - root) % 12 + 12) % 12) & 1) != 0;
}

// From `from`, one semitone at a time towards the interval's sign, until
// |interval| notes of the set are passed: the note reached.
int walk (int from, int interval, int mask, int root) noexcept
{
    const int step = interval > 0 ? 1 : -1;
    int note = from;

    for (int passed = 0, moved = 0; passed < std::abs (interval) && moved < maxWalk; ++moved)
    {
        note += step;
        if (hasPitchClass (mask, note, root))
            ++passed;
    }

    return note;
}
} // namespace

int Choir::voiceInterval (const ChoirSettings::Voice& voice, float leadNote, const ChoirHarmony::Key& key,
                          uint16_t chord) noexcept
{
    const int mode = std::clamp (voice.mode, ChoirSettings::scaleMode, ChoirSettings::semitonesMode);
    const int limit = ChoirSettings::intervalLimit (mode);
    int interval = std::clamp (voice.interval, -limit, limit);
    const int octave = 12 * std::clamp (voice.octave, -2, 2);

    if (mode == ChoirSettings::semitonesMode || interval == 0)
        return interval + octave;

    const int root = ((key.root % 12) + 12) % 12;
    const int lead = leadNote >= 0.0f ? (int) std::lround (leadNote) : root + 60;

    if (mode == ChoirSettings::chordMode)
    {
        if (std::popcount ((unsigned) chord) >= 2)
            return walk (lead, interval, chord, 0) - lead + octave;

        // No chord to count in: twice as many steps of the key.
        interval = std::clamp (interval * 2, -7, 7);
    }

    // Scale steps, counted from the scale tone nearest the lead (the lower
    // one first at equal distance).
    const int scale = (key.scale & 0xfff) != 0 ? (key.scale & 0xfff) : 0xfff;
    int start = lead;

    if (! hasPitchClass (scale, lead, root))
    {
        for (int distance = 1; distance <= 6; ++distance)
        {
            if (hasPitchClass (scale, lead - distance, root))
            {
                start = lead - distance;
                break;
            }

            if (hasPitchClass (scale, lead + distance, root))
            {
                start = lead + distance;
                break;
            }
        }
    }

    return walk (start, interval, scale, root) - lead + octave;
}

//==============================================================================
void Choir::setVoicePitch (ChoirVoice& engine, const ChoirSettings::Voice& voice, bool hasPosition,
                           int64_t songPosition) noexcept
{
    ChoirHarmony::Key key;
    uint16_t chord = 0;

    if (const auto* following = harmony.live().get(); following != nullptr && hasPosition)
    {
        key = following->keyAt (songPosition);
        chord = following->chordAt (songPosition);
    }

    const auto shift = (float) voiceInterval (voice, leadNote, key, chord);
    const float semitones = std::sin (engine.vibratoPhase) * settings.vibrato * 0.3f + shift
                          + settings.pitch * 0.15f * engine.pitchDrift;
    const auto rate = (float) sampleRate;

    engine.stretcher.setPitch (std::exp2 (semitones / 12.0f), 8000.0f / rate);

    // A female voice over a male lead sounds brighter, a male one over a female lead darker.
    float colour = 0.0f;
    if (voice.female != settings.leadFemale)
        colour = voice.female ? 3.0f : -3.0f;

    engine.stretcher.setFormant (std::exp2 ((2.5f * voice.character + engine.detune + colour) / 12.0f), true);
    // The lead's fundamental sets the formant smoothing; without one the stretcher estimates it.
    const float fundamental = detectedPitch > 0.0f ? 440.0f * std::exp2 ((detectedPitch - 69.0f) / 12.0f) / rate : 0.0f;
    engine.stretcher.setFormantFundamental (fundamental);
}

void Choir::warmUp (ChoirVoice& engine, const ChoirSettings::Voice& voice) noexcept
{
    // The vocal the output is about to hear, so that the voice starts
    // singing at once instead of fading in over the stretcher's latency.
    readThroughWindows (renderTime, lookahead, lookaheadBuffer.data());

    int64_t songPosition = 0;
    const bool hasPosition = sourceOf (renderTime, songPosition);
    setVoicePitch (engine, voice, hasPosition, songPosition);

    const float* inputs[] = { lookaheadBuffer.data() };
    engine.stretcher.seek (inputs, lookahead);

    std::fill (engine.delayLine.begin(), engine.delayLine.end(), 0.0f);
    engine.writeIndex = 0;
    engine.currentDelay = -1.0f;
    engine.leftLevel = 0.0f;
    engine.rightLevel = 0.0f;
    engine.fresh = false;
}

void Choir::singVoice (ChoirVoice& engine, const ChoirSettings::Voice& voice, bool audible, float norm,
                       bool hasPosition, int64_t songPosition, int count) noexcept
{
    const auto rate = (float) sampleRate;

    // Humanising: drifts ease towards targets redrawn every 0.4 .. 1.3 s.
    engine.samplesToRedraw -= count;

    if (engine.samplesToRedraw < 1)
    {
        const float u1 = engine.random();
        const float u2 = engine.random();
        const float u3 = engine.random();
        engine.samplesToRedraw = (int) ((0.4f + 0.9f * u1) * rate);
        engine.pitchTarget = 2.0f * u2 - 1.0f;
        engine.timingTarget = 2.0f * u3 - 1.0f;
    }

    const float ease = std::min (1.0f, ((float) count / rate) / 0.35f);
    engine.pitchDrift += ease * (engine.pitchTarget - engine.pitchDrift);
    engine.timingDrift += ease * (engine.timingTarget - engine.timingDrift);

    engine.vibratoPhase += engine.vibratoRate * twoPi * (float) count / rate;
    if (engine.vibratoPhase > twoPi)
        engine.vibratoPhase -= twoPi;

    setVoicePitch (engine, voice, hasPosition, songPosition);

    const float* inputs[] = { captureBuffer.data() };
    float* outputs[] = { engine.output.data() };
    engine.stretcher.process (inputs, count, outputs, count);

    // Timing: a voice sings a little late, by its own amount and drift.
    const float targetDelay = std::max (0.0f, 6.0f * engine.timingDrift + engine.baseDelay) * settings.timing
                            * rate / 1000.0f;
    const auto ringLength = (int) engine.delayLine.size();
    const auto maxDelay = (float) std::max (0, ringLength - 260);

    if (engine.currentDelay < 0.0f)
        engine.currentDelay = targetDelay;

    // Equal-power pan within the spread; 0 dB at the centre.
    const float gain = audible ? std::pow (10.0f, voice.level / 20.0f) * norm * sqrtTwo : 0.0f;
    const float angle = (std::clamp (voice.pan * settings.spread, -1.0f, 1.0f) + 1.0f) * quarterPi;
    const float leftGain = gain * std::cos (angle);
    const float rightGain = gain * std::sin (angle);
    const float leftStep = (leftGain - engine.leftLevel) / (float) count;
    const float rightStep = (rightGain - engine.rightLevel) / (float) count;

    float* ring = engine.delayLine.data();
    const int mask = ringLength - 1;
    int write = engine.writeIndex;

    for (int j = 0; j < count; ++j)
    {
        ring[write] = engine.output[(size_t) j];

        engine.currentDelay += 0.0005f * (targetDelay - engine.currentDelay);
        const float delay = std::clamp (engine.currentDelay, 0.0f, maxDelay);
        const auto whole = (int) delay;
        const float fraction = delay - (float) whole;
        const float newer = ring[(write - whole) & mask];
        const float older = ring[(write - whole - 1) & mask];
        const float sample = newer + (older - newer) * fraction;

        write = (write + 1) & mask;

        choirLeft[(size_t) j] += sample * (engine.leftLevel + leftStep * (float) (j + 1));
        choirRight[(size_t) j] += sample * (engine.rightLevel + rightStep * (float) (j + 1));
    }

    engine.writeIndex = write;
    engine.leftLevel = leftGain;
    engine.rightLevel = rightGain;
}
