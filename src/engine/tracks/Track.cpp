#include "engine/tracks/Track.h"

#include "engine/tracks/DrumMap.h"

#include <algorithm>
#include <cmath>

namespace
{
// The one sound of the default synth: every note on every channel.
class TestSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

// A sine with two overtones that fade during the note, under a short
// piano-like envelope: enough for a new track to be heard at once.
class TestVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override
    {
        return dynamic_cast<TestSound*> (sound) != nullptr;
    }

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int) override
    {
        const auto rate = getSampleRate();

        phase = 0.0;
        brightness = 1.0;
        level = velocity * 0.14f;
        phaseStep = juce::MathConstants<double>::twoPi * 440.0
                    * std::pow (2.0, (midiNoteNumber - 69) / 12.0) / rate;
        brightnessDecay = std::exp (-1.0 / (0.25 * rate));

        envelope.setSampleRate (rate);
        envelope.setParameters ({ 0.001f, 0.35f, 0.45f, 0.18f });
        envelope.noteOn();
    }

    void stopNote (float, bool allowTailOff) override
    {
        if (allowTailOff)
        {
            envelope.noteOff();
            return;
        }

        envelope.reset();
        clearCurrentNote();
    }

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override
    {
        if (! isVoiceActive())
            return;

        const auto channels = output.getNumChannels();
        constexpr auto twoPi = juce::MathConstants<double>::twoPi;

        for (int n = startSample; n < startSample + numSamples; ++n)
        {
            // sin p + b (0.5 sin 2p + 0.25 sin 3p), the overtones taken from
            // s = sin p and c = cos p (sin 2p = 2sc, sin 3p = 3s - 4s^3): two
            // calls a sample instead of three.
            const auto s = std::sin (phase);
            const auto c = std::cos (phase);
            const auto x = s + brightness * (s * c + 0.75 * s - s * s * s);
            const auto e = envelope.getNextSample();
            const auto sample = (float) x * level * e;

            for (int channel = 0; channel < channels; ++channel)
                output.addSample (channel, n, sample);

            phase += phaseStep;

            if (phase >= twoPi)
                phase -= twoPi;

            brightness *= brightnessDecay;

            if (! envelope.isActive())
            {
                clearCurrentNote();
                break;
            }
        }
    }

    using juce::SynthesiserVoice::renderNextBlock;

private:
    juce::ADSR envelope;
    double phase = 0.0;
    double phaseStep = 0.0;
    double brightness = 1.0;
    double brightnessDecay = 1.0;
    float level = 0.0f;
};

constexpr int defaultSynthVoices = 16;

// Shapes a buffer to two channels of size samples, reallocating only when
// its shape differs.
void shape (juce::AudioBuffer<float>& buffer, int size)
{
    if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != size)
        buffer.setSize (2, size);
}
} // namespace

Track::Track (int idToUse, TrackKind kindToUse, uint32_t colourToUse)
    : id (idToUse), kind (kindToUse), colour (colourToUse)
{
    for (int i = 0; i < defaultSynthVoices; ++i)
        defaultSynth.addVoice (new TestVoice());  // addVoice takes the synth's own lock

    defaultSynth.addSound (new TestSound());
    defaultSynth.setCurrentPlaybackSampleRate (sampleRate);

    // Sent ahead of a block's MIDI when held notes must go: on every channel
    // all sound off, sustain up, all notes off.
    for (int channel = 1; channel <= 16; ++channel)
    {
        resetMessages.addEvent (juce::MidiMessage::allSoundOff (channel), 0);
        resetMessages.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), 0);
        resetMessages.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
    }

    trackMidi.ensureSize ((size_t) midiBufferBytes);
    instrumentMidi.ensureSize ((size_t) midiBufferBytes);
    liveMidi.ensureSize ((size_t) liveMidiBytes);
}

// Members go in the reverse of their declaration: the render's buffers and the
// default synth, the delays, the playback structures, the MIDI FX, the
// inserts, the instrument, then the shared values and last the song data.
Track::~Track() = default;

void Track::prepare (double rate, int blockSize)
{
    if (! std::isfinite (rate) || rate <= 0.0)
        rate = 48000.0;

    defaultSynth.setCurrentPlaybackSampleRate (rate);

    // A block size beyond any device's keeps the doubling from overflowing.
    const auto block = juce::jlimit (0, 1 << 24, blockSize);
    const auto size = std::max (4096, 2 * block);
    board.prepare (rate, size);

    instrumentGainStep = (float) (1.0 / std::max (1.0, 0.01 * rate));
    instrumentGain = instrumentOff.load() ? 0.0f : 1.0f;

    shape (buffer, size);
    buffer.clear();

    const auto length = buffer.getNumSamples();
    shape (tapBuffer, length);
    shape (inputBuffer, length);
    shape (sourceBuffer, length);
    shape (fxReturn, length);
    fxReturn.clear();
    tapValid = false;
    sourceReady = false;

    shape (busInput, size);
    busInput.clear();

    // The render adds into these; reserving here keeps it from allocating.
    liveMidi.ensureSize ((size_t) liveMidiBytes);
    trackMidi.ensureSize ((size_t) midiBufferBytes);
    instrumentMidi.ensureSize ((size_t) midiBufferBytes);

    inserts.prepare (blockSize);

    sampleRate = rate;

    if (choir != nullptr)
        choir->prepare (rate);

    liveShowChannel.resetMeters();

    // Each clip effect works in a buffer as long as the track's.
    for (const auto& slot : clipEffects.live())
    {
        if (slot == nullptr)
            continue;

        const auto grows = slot->buffer.getNumChannels() < 2 || slot->buffer.getNumSamples() < length;
        shape (slot->buffer, length);

        if (grows)
            slot->buffer.clear();
    }
}

juce::String Track::kindName (TrackKind kindToName)
{
    switch (kindToName)
    {
        case instrumentKind: return "instrument";
        case audioKind: return "audio";
        case fxKind: return "fx";
        case busKind: return "bus";
    }

    return {};
}

std::optional<TrackKind> trackKindFromNumber (int number) noexcept
{
    if (number < (int) TrackKind::instrument || number > (int) TrackKind::bus)
        return std::nullopt;

    return static_cast<TrackKind> (number);
}

void Track::setDrumMap (const juce::var& map)
{
    drumMap = cleanDrumMap (map);
}
