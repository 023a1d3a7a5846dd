#include "support/engine/TrackFixtures.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace track_test;

namespace
{
// Plays the default synth of an instrument track directly, one mono buffer
// at a time.
struct Synth
{
    explicit Synth (double sampleRate = rate) : track (makeTrack (Track::instrumentKind, sampleRate)) {}

    std::vector<float> play (int numSamples, const juce::MidiBuffer& midi = {})
    {
        juce::AudioBuffer<float> out (1, numSamples);
        out.clear();
        track->defaultSynth.renderNextBlock (out, midi, 0, numSamples);
        return { out.getReadPointer (0), out.getReadPointer (0) + numSamples };
    }

    std::vector<float> noteOn (int note, float velocity, int numSamples)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, velocity), 0);
        return play (numSamples, midi);
    }

    juce::SynthesiserVoice* voiceFor (int note) const
    {
        for (int i = 0; i < track->defaultSynth.getNumVoices(); ++i)
            if (auto* voice = track->defaultSynth.getVoice (i); voice->getCurrentlyPlayingNote() == note)
                return voice;
        return nullptr;
    }

    int activeVoices() const
    {
        int count = 0;
        for (int i = 0; i < track->defaultSynth.getNumVoices(); ++i)
            count += track->defaultSynth.getVoice (i)->isVoiceActive() ? 1 : 0;
        return count;
    }

    std::unique_ptr<Track> track;
};

float peakBetween (const std::vector<float>& samples, int from, int to)
{
    return peak (samples.data() + from, to - from);
}

class OtherSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};
} // namespace

TEST (TrackDefaultSynth, BuiltWithSixteenVoicesAndOneSound)
{
    Track track (3, Track::instrumentKind, 0);
    EXPECT_EQ (track.defaultSynth.getNumVoices(), 16);
    ASSERT_EQ (track.defaultSynth.getNumSounds(), 1);

    auto* voice = track.defaultSynth.getVoice (0);
    EXPECT_TRUE (voice->canPlaySound (track.defaultSynth.getSound (0).get()));
    juce::SynthesiserSound::Ptr other (new OtherSound());
    EXPECT_FALSE (voice->canPlaySound (other.get()));
}

TEST (TrackDefaultSynth, NotesPlayAtEqualTemperament)
{
    struct Case
    {
        double rate;
        int note;
        double frequency;
    };

    const std::vector<Case> cases {
        { 48000.0, 69, 440.0 },  { 48000.0, 81, 880.0 },   { 48000.0, 57, 220.0 },
        { 48000.0, 60, 261.6256 }, { 44100.0, 69, 440.0 }, { 96000.0, 93, 1760.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.note) + " at " + std::to_string (c.rate));
        Synth synth (c.rate);
        const auto samples = synth.noteOn (c.note, 1.0f, (int) c.rate / 2);
        EXPECT_NEAR (testing_support::measureFrequency (samples.data(), (int) c.rate / 20, (int) samples.size(), c.rate), c.frequency,
                     c.frequency * 1e-4);
    }
}

// Fundamental plus both overtones at full brightness near the start; the
// sustain level with the overtones faded later on.
TEST (TrackDefaultSynth, LevelFollowsVelocityEnvelopeAndBrightness)
{
    struct Case
    {
        std::string name;
        float velocity;
        int from, to;  // window in samples at 48 kHz
        float expected;
        float tolerance;  // relative
    };

    const std::vector<Case> cases {
        { "start", 1.0f, 0, 480, 0.14f * 1.39f, 0.02f },
        { "start at half velocity", 0.5f, 0, 480, 0.07f * 1.39f, 0.02f },
        { "sustain", 1.0f, 96000, 96480, 0.14f * 0.45f, 0.01f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Synth synth;
        const auto samples = synth.noteOn (69, c.velocity, c.to);
        EXPECT_NEAR (peakBetween (samples, c.from, c.to), c.expected, c.expected * c.tolerance);
    }
}

TEST (TrackDefaultSynth, StoppingANote)
{
    struct Case
    {
        bool allowTailOff;
        int after;  // samples rendered after the stop
        bool stillActive;
    };

    const std::vector<Case> cases {
        { false, 0, false },
        { true, 0, true },
        { true, 4800, true },      // 0.1 s into a 0.18 s release
        { true, 9600, false },     // 0.2 s: the release is over and the voice free
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.allowTailOff) + " " + std::to_string (c.after));
        Synth synth;
        synth.noteOn (64, 1.0f, 1000);
        auto* voice = synth.voiceFor (64);
        ASSERT_NE (voice, nullptr);

        synth.track->defaultSynth.noteOff (1, 64, 0.0f, c.allowTailOff);
        const auto rest = synth.play (c.after);

        EXPECT_EQ (voice->isVoiceActive(), c.stillActive);

        if (! c.allowTailOff)
        {
            EXPECT_EQ (peakBetween (synth.play (256), 0, 256), 0.0f);
        }
        else if (! c.stillActive)
        {
            EXPECT_EQ (peakBetween (rest, c.after - 256, c.after), 0.0f);
        }
        else if (c.after > 0)
        {
            EXPECT_GT (peakBetween (rest, c.after - 256, c.after), 0.0f);
        }
    }
}

TEST (TrackDefaultSynth, AllNotesOffWithoutTailFreesEveryVoice)
{
    Synth synth;
    juce::MidiBuffer chord;
    for (int note = 50; note < 66; ++note)
        chord.addEvent (juce::MidiMessage::noteOn (1 + note % 16, note, 0.9f), 0);

    synth.play (256, chord);
    ASSERT_EQ (synth.activeVoices(), 16);

    synth.track->defaultSynth.allNotesOff (0, false);
    EXPECT_EQ (synth.activeVoices(), 0);
    EXPECT_EQ (peakBetween (synth.play (256), 0, 256), 0.0f);
}

// With every voice busy, a new note takes the oldest voice that isn't
// guarding the lowest or the highest held note.
TEST (TrackDefaultSynth, SeventeenthNoteStealsAVoice)
{
    Synth synth;

    for (int note = 60; note < 76; ++note)
        synth.noteOn (note, 0.8f, 32);

    ASSERT_EQ (synth.activeVoices(), 16);

    synth.noteOn (80, 0.8f, 32);
    EXPECT_EQ (synth.activeVoices(), 16);
    EXPECT_NE (synth.voiceFor (80), nullptr);
    EXPECT_EQ (synth.voiceFor (61), nullptr);
    EXPECT_NE (synth.voiceFor (60), nullptr);
    EXPECT_NE (synth.voiceFor (75), nullptr);
}
