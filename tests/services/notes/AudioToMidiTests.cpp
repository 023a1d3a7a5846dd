#include "services/notes/AudioToMidi.h"
#include "services/notes/NoteModel.h"

#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <samplerate.h>

#include <cmath>
#include <random>

using testing_support::TempFolder;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double frame = 256.0 / 22050.0;   // 11.6 ms

const AudioToMidi::Progress keepGoing = [] (double) { return true; };

// Tones at 22050 Hz: silence, then the frequencies together from `from` to
// `to` seconds (with 5 ms ramps), then silence up to `total` seconds.
std::vector<float> tones (std::initializer_list<double> frequencies, double from, double to, double total)
{
    std::vector<float> out (size_t (total * 22050.0), 0.0f);
    const double amplitude = 0.5 / double (frequencies.size());
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = double (i) / 22050.0;
        if (t < from || t >= to)
            continue;
        const double ramp = std::min ({ 1.0, (t - from) / 0.005, (to - t) / 0.005 });
        for (double f : frequencies)
            out[i] += float (ramp * amplitude * std::sin (2.0 * pi * f * (t - from)));
    }
    return out;
}

juce::String writeMono (const TempFolder& temp, const char* name, const std::vector<float>& samples, double rate)
{
    return testing_support::writeWavFile (temp.file (name), testing_support::bufferOf ({ samples }), rate, 24);
}

const AudioToMidi::Note* findPitch (const AudioToMidi::Result& result, int pitch)
{
    for (const auto& note : result.notes)
        if (note.pitch == pitch)
            return &note;
    return nullptr;
}

template <typename Condition>
bool waitFor (Condition condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}
} // namespace

TEST (NoteModelTranscription, TheCarriedModelHearsAToneAndATriad)
{
    ASSERT_EQ (AudioToMidi::runtimeProblem(), "");
    size_t size = 0;
    ASSERT_NE (NoteModel::modelData (size), nullptr);
    EXPECT_EQ (size, 230444u);

    struct Case
    {
        std::initializer_list<double> frequencies;
        std::vector<int> pitches;
    };
    const Case cases[] = { { { 440.0 }, { 69 } }, { { 261.6256, 329.6276, 391.9954 }, { 60, 64, 67 } } };
    for (const auto& c : cases)
    {
        const auto result = AudioToMidi::transcribe (tones (c.frequencies, 0.5, 1.7, 2.5), keepGoing);
        ASSERT_TRUE (result.ok) << result.error;
        for (int pitch : c.pitches)
        {
            const auto* note = findPitch (result, pitch);
            ASSERT_NE (note, nullptr) << pitch;
            // Onsets inferred from the rise of the note activations may lead
            // the model's own onset by a frame or two.
            EXPECT_NEAR (note->start, 0.5, 3 * frame) << pitch;
            EXPECT_NEAR (note->start + note->length, 1.7, 2 * frame) << pitch;
            EXPECT_GE (note->velocity, 1);
            EXPECT_LE (note->velocity, 127);
        }
        for (size_t i = 1; i < result.notes.size(); ++i)
            EXPECT_LE (result.notes[i - 1].start, result.notes[i].start);
    }
}

TEST (NoteModelTranscription, TooShortAudioHasNoFramesAndCancelStops)
{
    const auto tiny = AudioToMidi::transcribe (std::vector<float> (254, 0.1f), keepGoing);
    EXPECT_TRUE (tiny.ok);
    EXPECT_TRUE (tiny.notes.empty());

    // Three windows' worth: stopped at the second report after the first window.
    int reports = 0;
    const auto stopped = AudioToMidi::transcribe (tones ({ 440.0 }, 0.0, 4.0, 4.0), [&] (double) { return ++reports < 3; });
    EXPECT_FALSE (stopped.ok);
    EXPECT_EQ (stopped.error, "Cancelled");
    EXPECT_TRUE (stopped.notes.empty());
}

TEST (NoteModelTranscription, FrameTimesFollowTheWindows)
{
    EXPECT_DOUBLE_EQ (AudioToMidi::frameTime (0), 0.0);
    EXPECT_NEAR (AudioToMidi::frameTime (171), 171 * frame, 1e-12);
    EXPECT_NEAR (AudioToMidi::frameTime (172), 172 * frame - 0.010326077097505668, 1e-12);
    EXPECT_NEAR (AudioToMidi::frameTime (344), 344 * frame - 2 * 0.010326077097505668, 1e-12);
}

namespace
{
constexpr int P = NoteModel::pitches;

struct Activations
{
    explicit Activations (int frames) : T (frames), N (size_t (frames) * P, 0.0f), O (size_t (frames) * P, 0.0f) {}
    void note (int pitch, int from, int to, float level)
    {
        for (int t = from; t < to; ++t)
            N[size_t (t) * P + size_t (pitch)] = level;
    }
    void onset (int pitch, int t, float level) { O[size_t (t) * P + size_t (pitch)] = level; }
    std::vector<AudioToMidi::NoteEvent> decode() const { return AudioToMidi::notesFromActivations (N, O, T, 0.5f, 0.3f, 11); }
    int T;
    std::vector<float> N, O;
};
} // namespace

TEST (NoteModelDecoding, NotesStartAtOnsetsAndLastAsLongAsTheirEnergy)
{
    Activations a (100);
    a.note (40, 10, 40, 0.8f);
    a.onset (40, 10, 0.9f);
    const auto events = a.decode();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].startFrame, 10);
    EXPECT_EQ (events[0].endFrame, 40);
    EXPECT_EQ (events[0].pitch, 40);
    EXPECT_NEAR (events[0].amplitude, 0.8f, 1e-6);
}

TEST (NoteModelDecoding, ShortNotesAreNeverMadeInEitherPass)
{
    for (bool withOnset : { true, false })
    {
        Activations a (100);
        a.note (30, 20, 31, 0.8f);   // 11 frames
        if (withOnset)
            a.onset (30, 20, 0.9f);
        EXPECT_TRUE (a.decode().empty()) << withOnset;
        Activations b (100);
        b.note (30, 20, 33, 0.8f);   // 13 frames
        if (withOnset)
            b.onset (30, 20, 0.9f);
        EXPECT_EQ (b.decode().size(), 1u) << withOnset;
    }
}

TEST (NoteModelDecoding, TheHigherOfNeighbouringOnsetsWinsAndClearsTheLower)
{
    Activations a (100);
    a.note (50, 10, 60, 0.7f);
    a.note (51, 10, 60, 0.7f);
    a.onset (50, 10, 0.9f);
    a.onset (51, 10, 0.9f);
    const auto events = a.decode();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].pitch, 51);
}

TEST (AudioToMidiReading, TheClipsWindowMixedToMono)
{
    TempFolder temp;
    std::vector<float> left (4410), right (4410), third (4410, 0.9f);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = float (i) / 8820.0f;
        right[i] = -0.25f;
    }
    const auto path = testing_support::writeWavFile (temp.file ("three.wav"), testing_support::bufferOf ({ left, right, third }),
                                                     44100.0, 32);
    ASSERT_NE (path, "");
    const auto audio = AudioToMidi::readClipAudio ({ path, 0.05, 0.02, 1 });
    EXPECT_EQ (audio.rate, 44100.0);
    ASSERT_EQ (audio.samples.size(), 882u);
    EXPECT_NEAR (audio.samples[0], (2205.0f / 8820.0f - 0.25f) / 2.0f, 1e-6);

    struct Case
    {
        AudioToMidi::Job job;
        juce::String error;
    };
    const Case cases[] = {
        { { temp.path ("missing.wav"), 0, 1, 0 }, "The clip's audio can't be read: missing.wav" },
        { { temp.path ("three.wav").replace ("/", "\\"), 0, 1, 1 }, "The clip's audio can't be read: three.wav" },
        { { path, 0.2, 1, 1 }, "There's no audio in the clip." },
        { { path, 0.0, 0.0, 1 }, "There's no audio in the clip." },
    };
    for (const auto& c : cases)
    {
        const auto result = AudioToMidi::convert (c.job, keepGoing);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, c.error);
    }
}

TEST (AudioToMidiReading, OnlyTheFirst900SecondsAreHeard)
{
    TempFolder temp;
    const double rate = 2000.0;
    std::vector<float> samples (size_t (rate * 901.0), 0.0f);
    for (double at : { 10.0, 899.0, 900.5 })
        for (size_t i = 0; i < 100; ++i)
            samples[size_t (at * rate) + i] = float (0.8 * std::exp (-double (i) / 20.0) * std::sin (2 * pi * 60 * double (i) / rate));
    const auto path = writeMono (temp, "long.wav", samples, rate);
    const auto audio = AudioToMidi::readClipAudio ({ path, 0.0, 2000.0, 1 });
    EXPECT_EQ (audio.samples.size(), size_t (900 * rate));
    const auto result = AudioToMidi::convert ({ path, 0.0, 2000.0, 1 }, keepGoing);
    ASSERT_TRUE (result.ok);
    ASSERT_EQ (result.notes.size(), 2u);
    EXPECT_NEAR (result.notes[1].start, 899.0, 0.005);
}

TEST (AudioToMidiResampling, BesideLibsamplerate)
{
    std::vector<float> input (44100);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = float (0.5 * std::sin (2 * pi * 1000.0 * double (i) / 44100.0) + 0.2 * std::sin (2 * pi * 7000.0 * double (i) / 44100.0));
    const auto ours = AudioToMidi::resample (input, 44100.0, 22050.0, keepGoing);
    ASSERT_EQ (ours.size(), 22050u);

    std::vector<float> theirs (22050);
    SRC_DATA data {};
    data.data_in = input.data();
    data.input_frames = long (input.size());
    data.data_out = theirs.data();
    data.output_frames = long (theirs.size());
    data.src_ratio = 0.5;
    ASSERT_EQ (src_simple (&data, SRC_SINC_BEST_QUALITY, 1), 0);

    double signal = 0.0, difference = 0.0;
    for (size_t i = 200; i < 21800; ++i)
    {
        signal += double (theirs[i]) * theirs[i];
        difference += double (ours[i] - theirs[i]) * (ours[i] - theirs[i]);
    }
    EXPECT_GT (10.0 * std::log10 (signal / difference), 60.0);

    // The same rate comes back as it is; a stop returns nothing.
    EXPECT_EQ (AudioToMidi::resample (input, 22050.0, 22050.0, keepGoing), input);
    EXPECT_TRUE (AudioToMidi::resample (input, 44100.0, 22050.0, [] (double) { return false; }).empty());
}

namespace
{
// Drum hits at 44100 Hz: a kick (a falling 55 Hz tone), a snare (a 190 Hz
// body and broadband noise) and a closed hat (high noise), each at its time.
std::vector<float> drums (const std::vector<std::pair<int, double>>& hits, double total)
{
    const double rate = 44100.0;
    std::vector<float> out (size_t (total * rate), 0.0f);
    std::mt19937 random (11);
    std::normal_distribution<double> noise (0.0, 1.0);
    for (const auto& [pitch, at] : hits)
    {
        const auto start = size_t (at * rate);
        double previous = 0.0;
        for (size_t i = 0; i < size_t (0.25 * rate) && start + i < out.size(); ++i)
        {
            const double t = double (i) / rate;
            double x = 0.0;
            if (pitch == 36)
                x = 0.9 * std::exp (-t / 0.08) * std::sin (2 * pi * (55.0 * t + 40.0 * (1.0 - std::exp (-t / 0.02)) * 0.02));
            else if (pitch == 38)
                x = 0.5 * std::exp (-t / 0.05) * std::sin (2 * pi * 190.0 * t) + 0.4 * std::exp (-t / 0.06) * noise (random);
            else
            {
                const double n = noise (random);
                x = 0.5 * std::exp (-t / 0.015) * (n - previous);   // differenced noise: mostly highs
                previous = n;
            }
            out[start + i] += float (x);
        }
    }
    return out;
}
} // namespace

TEST (AudioToMidiDrums, KickSnareAndHatFallOnTheirNotes)
{
    TempFolder temp;
    const std::vector<std::pair<int, double>> hits = { { 36, 0.25 }, { 38, 0.75 }, { 42, 1.25 }, { 36, 1.75 }, { 42, 2.0 }, { 38, 2.5 } };
    const auto path = writeMono (temp, "drums.wav", drums (hits, 3.0), 44100.0);
    const auto result = AudioToMidi::convert ({ path, 0.0, 3.0, 1 }, keepGoing);
    ASSERT_TRUE (result.ok) << result.error;
    ASSERT_EQ (result.notes.size(), hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
    {
        EXPECT_EQ (result.notes[i].pitch, hits[i].first) << i;
        EXPECT_NEAR (result.notes[i].start, hits[i].second, 0.005) << i;
        EXPECT_DOUBLE_EQ (result.notes[i].length, 0.1);
    }

    const auto silence = AudioToMidi::drumHits (std::vector<float> (44100, 0.0f), 44100.0);
    EXPECT_TRUE (silence.empty());
}

TEST (AudioToMidiJob, RunsOnItsThreadAndCancels)
{
    TempFolder temp;
    {
        const auto path = writeMono (temp, "tone.wav", tones ({ 440.0 }, 0.5, 1.5, 2.0), 22050.0);
        AudioToMidi job ({ path, 0.0, 2.0, 0 });
        EXPECT_EQ (job.getThreadName(), "Velmor audio to MIDI");
        job.start();
        ASSERT_TRUE (waitFor ([&] { return job.isDone(); }));
        ASSERT_TRUE (job.result().ok) << job.result().error;
        EXPECT_NE (findPitch (job.result(), 69), nullptr);
        EXPECT_GT (job.progress(), 0.85);
    }
    {
        const auto path = writeMono (temp, "long.wav", tones ({ 440.0 }, 0.0, 120.0, 120.0), 44100.0);
        AudioToMidi job ({ path, 0.0, 120.0, 0 });
        job.start();
        ASSERT_TRUE (waitFor ([&] { return job.progress() > 0.1 || job.isDone(); }));
        job.signalThreadShouldExit();
        ASSERT_TRUE (waitFor ([&] { return job.isDone(); }));
        EXPECT_FALSE (job.result().ok);
        EXPECT_EQ (job.result().error, "Cancelled");
    }
    {
        // Deleting a running job waits for its thread.
        const auto path = temp.path ("long.wav");
        auto job = std::make_unique<AudioToMidi> (AudioToMidi::Job { path, 0.0, 120.0, 0 });
        job->start();
        job.reset();
    }
}
