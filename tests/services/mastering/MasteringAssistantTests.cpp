#include "services/mastering/MasteringAssistant.h"

#include "dsp/mastering/MasteringChain.h"
#include "support/Oracles.h"
#include "support/TempFolder.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>

// The mastering assistant on mixes made by sox: what it chooses is run
// through the mastering chain as the plugin runs it and measured by
// libebur128; the spectrum before and after its EQ is measured by numpy.
namespace
{
using testing_support::runTool;
using testing_support::TempFolder;

// sox -n with the effects: stereo 32-bit float at 48 kHz, the same noise every time.
bool soxMix (const juce::File& file, const juce::StringArray& effects)
{
    juce::StringArray arguments { "sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point",
                                  file.getFullPathName() };
    arguments.addArray (effects);
    const auto run = runTool (arguments);
    EXPECT_TRUE (run.started && run.exitCode == 0) << run.output;
    return run.exitCode == 0 && file.existsAsFile();
}

const MasteringAssistant::Progress keepGoing = [] (double) { return true; };

struct Measured
{
    double lufs = 0.0;
    double truePeakDb = 0.0;
};

// The file through the chain with the settings (the limiter's look-ahead
// flushed), measured by libebur128; with eqOnly, only the EQ stage runs and
// both the file and the result are written as raw floats for numpy.
Measured throughChain (const juce::File& file, const MasteringSettings& settings, bool eqOnly = false,
                       const juce::File& rawBefore = {}, const juce::File& rawAfter = {})
{
    const auto audio = testing_support::readAudio (file);
    auto buffer = audio.buffer;
    const int n = buffer.getNumSamples();
    MasteringChain chain;
    chain.prepare (audio.rate);
    chain.setSettings (settings);
    chain.reset();

    const auto writeRaw = [] (const juce::File& to, const juce::AudioBuffer<float>& b, int count) {
        juce::FileOutputStream out (to);
        out.setPosition (0);
        out.truncate();
        for (int i = 0; i < count; ++i)
            out.writeFloat (0.5f * (b.getSample (0, i) + b.getSample (1, i)));
    };
    if (eqOnly)
        writeRaw (rawBefore, buffer, n);

    const int tail = eqOnly ? 0 : chain.latency();
    juce::AudioBuffer<float> out (2, n + tail);
    out.clear();
    for (int c = 0; c < 2; ++c)
        out.copyFrom (c, 0, buffer, c, 0, n);
    if (eqOnly)
    {
        chain.processEq (out.getWritePointer (0), out.getWritePointer (1), n);
        writeRaw (rawAfter, out, n);
        return {};
    }
    chain.process (out.getWritePointer (0), out.getWritePointer (1), n + tail);

    auto* meter = ebur128_init (2, (unsigned long) audio.rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) (2 * (n + tail)));
    for (int i = 0; i < n + tail; ++i)
    {
        interleaved[(size_t) (2 * i)] = out.getSample (0, i);
        interleaved[(size_t) (2 * i + 1)] = out.getSample (1, i);
    }
    ebur128_add_frames_float (meter, interleaved.data(), (size_t) (n + tail));
    Measured m;
    ebur128_loudness_global (meter, &m.lufs);
    double peak = 0.0;
    for (unsigned c = 0; c < 2; ++c)
    {
        double p = 0.0;
        ebur128_true_peak (meter, c, &p);
        peak = std::max (peak, p);
    }
    m.truePeakDb = 20.0 * std::log10 (std::max (peak, 1.0e-12));
    ebur128_destroy (&meter);
    return m;
}

// How far a mono raw-float signal's octave bands (63 Hz to 16 kHz) lie from
// the character's reference, after both are levelled: the sum of the bands'
// absolute deviations in dB, by numpy.
double distanceFromReference (const juce::File& raw, int character)
{
    const auto& t = MasteringAssistant::reference (character);
    juce::String reference;
    for (int i = 1; i < MasteringAssistant::bands; ++i)
        reference << (i > 1 ? ", " : "") << juce::String (t[(size_t) i]);
    const juce::String script =
        "import sys\n"
        "import numpy as np\n"
        "x = np.fromfile(sys.argv[1], dtype='>f4').astype(np.float64)\n"
        "p = np.abs(np.fft.rfft(x)) ** 2\n"
        "f = np.fft.rfftfreq(len(x), 1 / 48000)\n"
        "centres = [63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]\n"
        "L = np.array([10 * np.log10(p[(f >= c / 2 ** 0.5) & (f < c * 2 ** 0.5)].sum() + 1e-20) for c in centres])\n"
        "T = np.array([" + reference + "])\n"
        "d = (L - L[:8].mean()) - (T - T[:8].mean())\n"
        "print(np.abs(d).sum())\n";
    const auto run = runTool ({ "/usr/bin/python3", "-c", script, raw.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    return run.output.trim().getDoubleValue();
}
} // namespace

// Each loudness and character on mixes of different weight and crest: the
// chain with the chosen settings lands within 0.5 LU of the target with its
// true peak under the -1 dBTP ceiling, in at most four passes, and the EQ
// moves the mix's spectrum toward the character's reference. One test per
// mix, so the mixes run side by side.
namespace
{
struct Mix
{
    const char* name;
    juce::StringArray effects;
};

void mastersEveryWay (const Mix& mix)
{
    TempFolder folder;
    const char* const characters[] { "clean", "warm", "bright" };

    const auto file = folder.file (juce::String (mix.name) + ".wav");
    ASSERT_TRUE (soxMix (file, mix.effects)) << mix.name;

    for (int loudness = 0; loudness <= 2; ++loudness)
        for (int character = 0; character <= 2; ++character)
        {
            const auto what = juce::String (mix.name) + ", loudness " + juce::String (loudness) + ", "
                            + characters[character];
            MasteringAssistant::Choice choice;
            choice.loudness = loudness;
            choice.character = character;
            const auto result = MasteringAssistant::listen (file, choice, keepGoing);
            ASSERT_TRUE (result.ok) << what << ": " << result.error;
            EXPECT_EQ (result.target, MasteringAssistant::targetFor (loudness));
            EXPECT_GE (result.passes, 1) << what;
            EXPECT_LE (result.passes, 4) << what;
            EXPECT_NEAR (result.afterLufs, result.target, 0.5) << what;
            EXPECT_LT (result.afterPeak, -1.0) << what;

            const auto measured = throughChain (file, result.settings);
            EXPECT_NEAR (measured.lufs, result.target, 0.5) << what;
            EXPECT_LT (measured.truePeakDb, -1.0) << what;
            EXPECT_LE (result.settings.driveDb, 24.0f) << what;

            // The EQ brings the spectrum nearer the reference.
            bool anyEq = false;
            for (const double gain : result.eq)
                anyEq = anyEq || std::abs (gain) > 0.0;
            if (anyEq && loudness == 1)
            {
                const auto before = folder.file ("before.raw"), after = folder.file ("after.raw");
                throughChain (file, result.settings, true, before, after);
                EXPECT_LT (distanceFromReference (after, character), distanceFromReference (before, character) - 0.5)
                    << what;
            }
        }
}
} // namespace

TEST (MasteringAssistant, ADullMixReachesEachTargetUnderTheCeilingAndMovesTowardTheCharacter)
{
    // Heavy lows and little top, quiet.
    mastersEveryWay ({ "dull", { "synth", "12", "brownnoise", "synth", "12", "sine", "mix", "110", "lowpass", "1500", "gain", "-24" } });
}

TEST (MasteringAssistant, AThinMixReachesEachTargetUnderTheCeilingAndMovesTowardTheCharacter)
{
    // Thin and bright, with a beat of loud bursts (a large crest).
    mastersEveryWay ({ "thin", { "synth", "12", "whitenoise", "highpass", "500", "tremolo", "2", "100", "gain", "-12" } });
}

TEST (MasteringAssistant, AFullMixReachesEachTargetUnderTheCeilingAndMovesTowardTheCharacter)
{
    // Pink noise with a swell, near the loud target already.
    mastersEveryWay ({ "full", { "synth", "12", "pinknoise", "tremolo", "0.5", "40", "gain", "-8" } });
}

// The dull mix wants its top lifted; the thin one its bottom; "warm" asks
// for less top than "bright".
TEST (MasteringAssistant, TheEqLeansTheWayTheMixIsOff)
{
    TempFolder folder;
    const auto dull = folder.file ("dull.wav"), thin = folder.file ("thin.wav");
    ASSERT_TRUE (soxMix (dull, { "synth", "6", "brownnoise", "lowpass", "1500", "gain", "-20" }));
    ASSERT_TRUE (soxMix (thin, { "synth", "6", "whitenoise", "highpass", "500", "gain", "-20" }));

    const auto eqOf = [] (const juce::File& file, int character) {
        MasteringAssistant::Choice choice;
        choice.character = character;
        const auto result = MasteringAssistant::listen (file, choice, keepGoing);
        EXPECT_TRUE (result.ok) << result.error;
        EXPECT_FLOAT_EQ ((float) result.eq[0], result.settings.lowDb);
        EXPECT_FLOAT_EQ ((float) result.eq[4], result.settings.airDb);
        return result.eq;
    };
    const auto dullEq = eqOf (dull, 0), thinEq = eqOf (thin, 0);
    EXPECT_GT (dullEq[4], 0.0);
    EXPECT_GT (dullEq[3], 0.0);
    EXPECT_LT (thinEq[4], dullEq[4]);
    EXPECT_GT (thinEq[0], 0.0);
    // Pink noise is flat per octave, brighter than every reference: "warm"
    // takes more of its presence off than "bright" does.
    const auto pink = folder.file ("pink.wav");
    ASSERT_TRUE (soxMix (pink, { "synth", "6", "pinknoise", "gain", "-20" }));
    EXPECT_LT (eqOf (pink, 1)[3], eqOf (pink, 2)[3]);
    EXPECT_LT (eqOf (pink, 0)[4], 0.0);
    for (const auto& eq : { dullEq, thinEq })
    {
        EXPECT_LE (std::abs (eq[0]), 3.0);
        EXPECT_LE (std::abs (eq[1]), 2.5);
        EXPECT_LE (std::abs (eq[2]), 2.5);
        EXPECT_LE (std::abs (eq[3]), 2.5);
        EXPECT_LE (std::abs (eq[4]), 3.0);
    }
}

// The fit on band levels 30 dB under each reference, with some bands off.
TEST (MasteringAssistant, EqFitOfBandLevels)
{
    struct Case
    {
        const char* what;
        std::vector<int> bands;
        double offset;
        std::array<double, 5> expected;
    };
    const Case cases[] {
        { "a mix like the reference", {}, 0.0, { 0, 0, 0, 0, 0 } },
        { "mids within a decibel", { 5 }, 1.0, { 0, 0, 0, 0, 0 } },
        // 6 dB in band 5 is 5.25 dB over the levelled mean: -0.6 x 4.25, limited.
        { "6 dB of mids", { 5 }, 6.0, { 0, 0, -2.5, 0, 0 } },
        { "6 dB too few mids", { 5 }, -6.0, { 0, 0, 2.5, 0, 0 } },
        // Bands 1 and 2 up 3.6 dB: 2.7 dB over the mean, the others 0.9 under.
        { "heavy lows", { 1, 2 }, 3.6, { -1.02, 0, 0, 0, 0 } },
        // Band 9 is outside the mean: 0.4 x 5 dB is 2 dB, -0.6 dB.
        { "a little too much air", { 9 }, 5.0, { 0, 0, 0, 0, -0.6 } },
        { "far too much air", { 9 }, 20.0, { 0, 0, 0, 0, -3.0 } },
        { "band 0 takes no part", { 0 }, 20.0, { 0, 0, 0, 0, 0 } },
    };
    for (int character = 0; character <= 2; ++character)
        for (const auto& c : cases)
        {
            auto levels = MasteringAssistant::reference (character);
            for (auto& level : levels)
                level -= 30.0;
            for (int band : c.bands)
                levels[(size_t) band] += c.offset;
            const auto eq = MasteringAssistant::chooseEq (levels, character);
            for (int g = 0; g < 5; ++g)
                EXPECT_NEAR (eq[(size_t) g], c.expected[(size_t) g], 1e-9) << c.what << ", gain " << g << ", character " << character;
        }
}

TEST (MasteringAssistant, SongsItCannotMasterAndTheStop)
{
    TempFolder folder;
    const auto shortSong = folder.file ("short.wav"), second = folder.file ("second.wav"),
               silent = folder.file ("silent.wav"), notAudio = folder.file ("notes.wav"),
               tone = folder.file ("tone.wav");
    ASSERT_TRUE (soxMix (shortSong, { "synth", "0.9", "pinknoise", "gain", "-20" }));
    ASSERT_TRUE (soxMix (second, { "synth", "48000s", "pinknoise", "gain", "-20" }));
    ASSERT_TRUE (soxMix (silent, { "trim", "0", "3" }));
    ASSERT_TRUE (notAudio.replaceWithText ("not a song"));
    ASSERT_TRUE (soxMix (tone, { "synth", "5", "sine", "1000", "gain", "-20" }));

    const MasteringAssistant::Choice streaming;
    struct Case
    {
        juce::File file;
        const char* error;
    };
    const Case cases[] {
        { shortSong, "The song is too short to master: it needs at least a second." },
        { second, "" },
        { silent, "Main is silent: there's nothing to master. Is everything muted?" },
        { notAudio, "Velmor couldn't read the song back to listen to it." },
        { folder.file ("missing.wav"), "Velmor couldn't read the song back to listen to it." },
    };
    for (const auto& c : cases)
    {
        const auto result = MasteringAssistant::listen (c.file, streaming, keepGoing);
        EXPECT_EQ (result.error, c.error) << c.file.getFileName();
        EXPECT_EQ (result.ok, juce::String (c.error).isEmpty()) << c.file.getFileName();
    }

    // A steady tone has no crest beyond the target's headroom: no glue.
    const auto steady = MasteringAssistant::listen (tone, streaming, keepGoing);
    ASSERT_TRUE (steady.ok) << steady.error;
    EXPECT_EQ (steady.settings.glue.ratio, 1.0f);
    EXPECT_EQ (steady.settings.glue.thresholdDb, 0.0f);
    EXPECT_EQ (steady.compression, 0.0);
    EXPECT_NEAR (steady.beforeLufs, -20.0, 0.1);

    // Main's fader is undone by the gain given: the same song 6 dB down
    // with a gain of 2 measures as before.
    auto quieter = streaming;
    quieter.gainCompensation = 2.0;
    const auto down = folder.file ("down.wav");
    ASSERT_TRUE (soxMix (down, { "synth", "5", "sine", "1000", "gain", "-26.0206" }));
    EXPECT_NEAR (MasteringAssistant::listen (down, quieter, keepGoing).beforeLufs, steady.beforeLufs, 0.01);

    // A song far too quiet for the target gets the most drive there is and
    // stays under the target rather than failing.
    const auto faint = folder.file ("faint.wav");
    ASSERT_TRUE (soxMix (faint, { "synth", "5", "pinknoise", "gain", "-45" }));
    const auto driven = MasteringAssistant::listen (faint, streaming, keepGoing);
    ASSERT_TRUE (driven.ok) << driven.error;
    EXPECT_GT (driven.beforeLufs, -60.0);
    EXPECT_LT (driven.beforeLufs, -40.0);
    EXPECT_EQ (driven.settings.driveDb, 24.0f);
    EXPECT_LT (driven.afterLufs, driven.target - 1.0);
    EXPECT_EQ (driven.passes, 4);

    // Stopped at any point of its passes: "Cancelled".
    for (const double stopAt : { 0.0, 0.2, 0.5 })
    {
        double reached = 0.0;
        const auto stopped = MasteringAssistant::listen (tone, streaming, [&] (double done) {
            reached = std::max (reached, done);
            return done < stopAt;
        });
        EXPECT_FALSE (stopped.ok) << stopAt;
        EXPECT_EQ (stopped.error, "Cancelled") << stopAt;
        EXPECT_LE (reached, stopAt + 0.15) << stopAt;
    }
}

// On its thread: progress grows to 1 and done is set; deleting a running
// assistant stops it.
TEST (MasteringAssistant, RunsOnItsThreadAndStopsWhenDeleted)
{
    TempFolder folder;
    const auto song = folder.file ("song.wav");
    ASSERT_TRUE (soxMix (song, { "synth", "20", "pinknoise", "gain", "-20" }));

    MasteringAssistant assistant (song, {});
    assistant.startThread();
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (! assistant.isFinished() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);
    ASSERT_TRUE (assistant.isFinished());
    EXPECT_TRUE (assistant.result().ok) << assistant.result().error;
    EXPECT_EQ (assistant.progress(), 1.0);

    auto running = std::make_unique<MasteringAssistant> (song, MasteringAssistant::Choice {});
    running->startThread();
    running.reset();  // signalled and joined; nothing left running
}
