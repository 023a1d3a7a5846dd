#include "dsp/BoardMastering.h"

#include "support/AllocationCounter.h"
#include "support/Oracles.h"
#include "support/TempFolder.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The mastering section: Main untouched while it is out, the ceiling while
// it is in, the fades when it switches, its meters against libebur128 on the
// EBU Tech 3341 signals, the meter reset, the master-only rule and no
// allocation over many blocks.

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;
constexpr int block = 512;

void set (BoardMastering& m, const char* name, float value)
{
    m.settings.set (AnalogBoard::masteringIndex (name), value);
}

std::vector<float> sine (double frequency, int frames, double amplitude)
{
    std::vector<float> s ((size_t) frames);
    for (int n = 0; n < frames; ++n)
        s[(size_t) n] = (float) (amplitude * std::sin (2.0 * pi * frequency * n / rate));
    return s;
}

// The pair through the section in blocks; the first block restarts it.
void feed (BoardMastering& m, std::vector<float>& left, std::vector<float>& right, bool integrate = true,
           bool restartFirst = true)
{
    for (int start = 0; start < (int) left.size(); start += block)
        m.process (left.data() + start, right.data() + start, std::min (block, (int) left.size() - start), false,
                   integrate, restartFirst && start == 0);
}
} // namespace

TEST (BoardMastering, OutItLeavesMainAloneButMetersIt)
{
    BoardMastering m;
    m.prepare (rate, block);
    EXPECT_EQ (m.momentary(), -100.0f);
    EXPECT_EQ (m.integrated(), -100.0f);

    // A 997 Hz sine peaking at -20 dBFS: about -20 LUFS in both channels, -23 in one.
    const float amplitude = (float) std::pow (10.0, -20.0 / 20.0);
    auto left = sine (997.0, 3 * 48000, amplitude);
    auto right = left;
    const auto original = left;
    feed (m, left, right);
    EXPECT_EQ (left, original);
    EXPECT_FALSE (m.isActive());
    EXPECT_NEAR (m.momentary(), -20.0, 0.05);
    EXPECT_NEAR (m.shortTerm(), -20.0, 0.05);
    EXPECT_NEAR (m.integrated(), -20.0, 0.1);
    EXPECT_NEAR (m.truePeak(), -20.0, 0.05);
    EXPECT_EQ (m.limiterReduction(), 0.0f);

    BoardMastering one;
    one.prepare (rate, block);
    auto alone = sine (997.0, 3 * 48000, amplitude);
    std::vector<float> silent (alone.size(), 0.0f);
    feed (one, alone, silent);
    EXPECT_NEAR (one.momentary(), -23.0, 0.05);
    EXPECT_NEAR (one.shortTerm(), -23.0, 0.05);
}

TEST (BoardMastering, InItHoldsTheCeiling)
{
    BoardMastering m;
    m.prepare (rate, block);
    set (m, "on", 1.0f);
    auto left = sine (220.0, 48000, 1.0);
    auto right = sine (330.0, 48000, 0.9);
    feed (m, left, right);
    EXPECT_TRUE (m.isActive());
    EXPECT_EQ (m.latency(), m.chain().latency());

    const float ceiling = (float) std::pow (10.0, -1.1 / 20.0);
    float highest = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
        highest = std::max ({ highest, std::abs (left[i]), std::abs (right[i]) });
    EXPECT_LE (highest, ceiling * 1.0001f);
    EXPECT_LE (m.truePeak(), -1.0f);
    EXPECT_GT (m.limiterReduction(), 0.5f);

    // Band readouts only while the bands compress.
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ (m.bandReduction (b), 0.0f);
    set (m, "mbOn", 1.0f);
    auto more = sine (220.0, 24000, 0.8), moreRight = more;
    feed (m, more, moreRight, true, false);
    EXPECT_GT (m.bandReduction (0), 1.0f);
    EXPECT_EQ (m.bandReduction (3), 0.0f);
}

TEST (BoardMastering, SwitchingInFadesOutWaitsForTheLimiterAndFadesIn)
{
    BoardMastering m;
    m.prepare (rate, block);
    auto warm = sine (1000.0, 4 * block, 0.25), warmRight = warm;
    feed (m, warm, warmRight);
    EXPECT_FALSE (m.isActive());

    set (m, "on", 1.0f);
    const int fade = 480;
    const int delay = m.latency();
    auto left = sine (1000.0, 4 * block, 0.25), right = left;
    const auto in = left;
    feed (m, left, right, true, false);
    EXPECT_TRUE (m.isActive());

    for (int i = 0; i < fade; ++i)
        ASSERT_FLOAT_EQ (left[(size_t) i], in[(size_t) i] * (1.0f - (float) i / fade)) << i;
    for (int i = fade; i < fade + delay; ++i)
        ASSERT_EQ (left[(size_t) i], 0.0f) << i;
    double after = 0.0;
    for (int i = 2 * fade + delay; i < 4 * block; ++i)
        after = std::max (after, (double) std::abs (left[(size_t) i]));
    EXPECT_NEAR (after, 0.25, 0.01);

    // Bypass takes it out again: a fade out of the chain, then Main as it is.
    auto byLeft = sine (1000.0, 4 * block, 0.25), byRight = byLeft;
    const auto byIn = byLeft;
    for (int start = 0; start < 4 * block; start += block)
        m.process (byLeft.data() + start, byRight.data() + start, block, true, true, false);
    EXPECT_FALSE (m.isActive());
    for (int i = 2 * fade; i < 4 * block; ++i)
        ASSERT_EQ (byLeft[(size_t) i], byIn[(size_t) i]) << i;

    // A restart sets it at once, without fades.
    auto again = sine (1000.0, block, 0.25), againRight = again;
    m.process (again.data(), againRight.data(), block, false, true, true);
    EXPECT_TRUE (m.isActive());
}

TEST (BoardMastering, IntegratedLoudnessMovesOnlyWhileIntegratingAndRestartsOnAReset)
{
    BoardMastering m;
    m.prepare (rate, block);
    const float amplitude = (float) std::pow (10.0, -20.0 / 20.0);
    auto left = sine (997.0, 48000, amplitude), right = left;
    feed (m, left, right, false);
    EXPECT_EQ (m.integrated(), -100.0f);
    EXPECT_NEAR (m.momentary(), -20.0, 0.05);

    feed (m, left, right, true, false);
    EXPECT_NEAR (m.integrated(), -20.0, 0.1);
    EXPECT_NEAR (m.truePeak(), -20.0, 0.05);

    // Quieter for long while not integrating: the reading stays.
    auto quiet = sine (997.0, 48000, amplitude * 0.1), quietRight = quiet;
    feed (m, quiet, quietRight, false, false);
    EXPECT_NEAR (m.integrated(), -20.0, 0.1);

    m.requestMeterReset();
    feed (m, quiet, quietRight, false, false);
    EXPECT_EQ (m.integrated(), -100.0f);
    EXPECT_NEAR (m.truePeak(), -40.0, 0.05);
    EXPECT_NEAR (m.momentary(), -40.0, 0.05);  // the ring isn't cleared

    m.markPlaybackStarted();
    feed (m, quiet, quietRight, true, false);
    EXPECT_NEAR (m.integrated(), -40.0, 0.1);
}

TEST (BoardMastering, MetersAgreeWithLibebur128OnTheEbuTestSignals)
{
    struct Segment
    {
        double seconds;
        double levelDb;
    };
    struct Case
    {
        const char* what;
        std::vector<Segment> segments;
    };
    const std::vector<Case> cases {
        { "case 1: -23 dBFS", { { 20.0, -23.0 } } },
        { "case 2: -33 dBFS", { { 20.0, -33.0 } } },
        { "case 3: -36, -23, -36 dBFS", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } } },
        { "case 4: -72, -36, -23, -36, -72 dBFS",
          { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } } },
        { "case 5: -26, -20, -26 dBFS", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } } },
    };

    testing_support::TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray parts;
        for (size_t i = 0; i < c.segments.size(); ++i)
        {
            const auto part = folder.file ("part" + juce::String ((int) i) + ".wav");
            part.deleteFile();
            ASSERT_TRUE (testing_support::soxSine (part, c.segments[i].seconds, c.segments[i].levelDb));
            parts.add (part.getFullPathName());
        }
        const auto signal = folder.file ("signal.wav");
        signal.deleteFile();
        ASSERT_TRUE (testing_support::soxJoin (parts, signal));

        const auto audio = testing_support::readAudio (signal);
        ASSERT_EQ (audio.buffer.getNumChannels(), 2);
        BoardMastering m;
        m.prepare (audio.rate, block);
        auto* reference = ebur128_init (2, (unsigned long) audio.rate,
                                        EBUR128_MODE_I | EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK);
        std::vector<float> left (block), right (block), interleaved (2 * block);
        const int total = audio.buffer.getNumSamples();
        for (int start = 0; start < total; start += block)
        {
            const int n = std::min (block, total - start);
            std::copy_n (audio.buffer.getReadPointer (0, start), n, left.begin());
            std::copy_n (audio.buffer.getReadPointer (1, start), n, right.begin());
            for (int i = 0; i < n; ++i)
            {
                interleaved[(size_t) (2 * i)] = left[(size_t) i];
                interleaved[(size_t) (2 * i + 1)] = right[(size_t) i];
            }
            ebur128_add_frames_float (reference, interleaved.data(), (size_t) n);
            m.process (left.data(), right.data(), n, false, true, start == 0);
        }

        double integrated = 0.0, momentary = 0.0, shortTerm = 0.0, peakLeft = 0.0, peakRight = 0.0;
        ebur128_loudness_global (reference, &integrated);
        ebur128_loudness_momentary (reference, &momentary);
        ebur128_loudness_shortterm (reference, &shortTerm);
        ebur128_true_peak (reference, 0, &peakLeft);
        ebur128_true_peak (reference, 1, &peakRight);
        ebur128_destroy (&reference);

        // The histogram's 0.1 LU bins place the relative gate within a bin.
        EXPECT_NEAR (m.integrated(), integrated, 0.1);
        // The last 100 ms block may be partly filled; the readings are those of the last whole one.
        EXPECT_NEAR (m.momentary(), std::max (momentary, -100.0), 0.1);
        EXPECT_NEAR (m.shortTerm(), std::max (shortTerm, -100.0), 0.1);
        EXPECT_NEAR (m.truePeak(), 20.0 * std::log10 (std::max (peakLeft, peakRight)), 0.2);
    }
}

TEST (BoardMastering, MasterOnlyFollowsTheMode)
{
    struct Case
    {
        float mode;
        int tracksWithClips;
        bool lastIsAudio;
        bool masterOnly;
    };
    const Case cases[] {
        { 0.0f, 1, true, true },   // Auto, one recorded or imported file
        { 0.0f, 1, false, false }, // Auto, one instrument track
        { 0.0f, 2, true, false },  // Auto, a second track holds clips
        { 0.0f, 0, false, false },
        { 1.0f, 1, true, false },  // Mix + Master never
        { 2.0f, 3, false, true },  // Master only always
        { 2.0f, 0, false, true },
    };
    BoardMastering m;
    for (const auto& c : cases)
    {
        set (m, "mode", c.mode);
        EXPECT_EQ (m.isMasterOnly (c.tracksWithClips, c.lastIsAudio), c.masterOnly)
            << "mode " << c.mode << ", " << c.tracksWithClips << " tracks";
    }
}

TEST (BoardMastering, ManyBlocksAllocateNothing)
{
    BoardMastering m;
    m.prepare (rate, block);
    set (m, "mbOn", 1.0f);
    set (m, "tapeOn", 1.0f);
    set (m, "limitGain", 6.0f);
    auto left = sine (220.0, block, 0.7), right = sine (440.0, block, 0.7);
    const int onRow = AnalogBoard::masteringIndex ("on");

    testing_support::AllocationCounter counter;
    for (int i = 0; i < 400; ++i)
    {
        if (i % 50 == 0)
            m.settings.set (onRow, (float) ((i / 50) % 2));
        if (i % 97 == 0)
            m.requestMeterReset();
        m.process (left.data(), right.data(), block, i % 130 == 7, i % 3 != 0, i == 0);
    }
    EXPECT_EQ (counter.count(), 0);
}
