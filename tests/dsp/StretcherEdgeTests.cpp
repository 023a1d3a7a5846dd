#include "dsp/StretcherFixtures.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace stretcher_fixtures;

namespace
{
Signal quietNoise (int channels, int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0e-10f, 1.0e-10f);
    return makeSignal (channels, length, [&] (int, int) { return uniform (random); });
}

void processBlock (Stretcher& stretcher, const Signal& input, int inputCount, Signal& output, int outputCount)
{
    std::vector<const float*> in;
    std::vector<float*> out;
    for (size_t c = 0; c < input.size(); ++c)
    {
        in.push_back (input[c].data());
        out.push_back (output[c].data());
    }
    stretcher.process (in.data(), inputCount, out.data(), outputCount);
}
} // namespace

// Below 1e-15 of energy a call counts as silent. Once twice a block of
// silent input has been counted, silent calls pass straight through; the
// call that finds the count just short is still processed.
TEST (StretcherEdgeTests, LongSilencePassesStraightThrough)
{
    Stretcher stretcher (12345);
    configureLikeOwners (stretcher, 2, true);
    const auto block = stretcher.blockSamples(); // 5760: passing starts after 11520 samples

    // Longer than the latency, so that the tone has reached the output.
    const auto loud = tone (2, 12000, 440.0);
    Signal out (2, std::vector<float> (12000));
    processBlock (stretcher, loud, 12000, out, 12000);

    // Calls of 1000 silent samples: after call k, 1000 k are counted.
    for (int call = 1; call <= 13; ++call)
    {
        SCOPED_TRACE (call);
        const auto quiet = quietNoise (2, 1000, (unsigned) call);
        Signal result (2, std::vector<float> (1000));
        processBlock (stretcher, quiet, 1000, result, 1000);

        const auto passed = result == quiet;
        EXPECT_EQ (passed, (call - 1) * 1000 >= 2 * block);
        if (call == 1)
        {
            EXPECT_GT (rms (result[0], 0, 1000), 0.05) << "the first silent call still carries the tail";
        }
    }

    // Passing through wraps the input when the output is longer, and gives
    // zeros when there is no input.
    const auto quiet = quietNoise (2, 100, 99);
    Signal longer (2, std::vector<float> (250, 1.0f));
    processBlock (stretcher, quiet, 100, longer, 250);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 250; ++i)
            ASSERT_EQ (longer[(size_t) c][(size_t) i], quiet[(size_t) c][(size_t) (i % 100)]);

    processBlock (stretcher, quiet, 0, longer, 250);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 250; ++i)
            ASSERT_EQ (longer[(size_t) c][(size_t) i], 0.0f);

    // Sound again: processed normally, and the tone comes back.
    const auto again = tone (2, 30000, 440.0);
    const auto output = stretch (stretcher, again, 1.0, 30000);
    ASSERT_TRUE (allFinite (output));
    EXPECT_NEAR (strongestPartial (output[0], 30000 - 8192, 8192, 350.0, 550.0).frequency, 440.0, 3.0);
}

// The formant steps smooth the envelope over the fundamental's spacing. When
// no fundamental is known (silence after construction, reset or a seek over
// zeros) or the given one is under half a band, the base bin is zero or
// negative; the smoothing must neither divide by zero nor go negative, and
// the output must stay finite for good.
TEST (StretcherEdgeTests, SilenceThenToneWithFormantsNeverGivesNaN)
{
    struct Case
    {
        const char* what;
        float fundamental; // cycles per sample; 0 estimates
        int semitones;
        float formantFactor;
        bool compensate;
        bool warmUpLikeChoir;
        bool split;
        bool pitchHolds; // false where no envelope smoothing is left to keep a lone tone
    };
    const std::vector<Case> cases {
        { "estimated fundamental, compensation", 0.0f, 5, 1.0f, true, false, true, true },
        { "choir warm-up, then compensation", 0.0f, -4, 1.0f, true, true, true, true },
        { "fundamental under half a band", 1.0e-6f, 7, 1.0f, true, false, false, false },
        { "fundamental of zero given as negative", -0.01f, 7, 1.0f, true, false, true, true },
        { "formant factor without pitch", 0.0f, 0, 1.3f, false, false, true, true },
        { "formant factor and compensation", 0.0f, 3, 0.8f, true, true, false, true },
        { "fundamental not a number", NAN, 5, 1.0f, true, false, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Stretcher stretcher (1000);
        configureLikeOwners (stretcher, 1, c.split);
        stretcher.setPitch (std::pow (2.0f, (float) c.semitones / 12.0f));
        stretcher.setFormant (c.formantFactor, c.compensate);
        stretcher.setFormantFundamental (c.fundamental);

        if (c.warmUpLikeChoir)
        {
            const auto lookahead = stretcher.inputLatency() + stretcher.outputLatency();
            const Signal zeros (1, std::vector<float> ((size_t) lookahead, 0.0f));
            const float* history[] = { zeros[0].data() };
            stretcher.seek (history, lookahead);
            Signal out (1, std::vector<float> (256));
            processBlock (stretcher, zeros, 256, out, 256);
            stretcher.reset();
        }

        // Silence long enough to run through the processed part into the
        // pass-through, then a tone.
        const auto silence = Signal (1, std::vector<float> (24000, 0.0f));
        const auto quiet = stretch (stretcher, silence, 1.0, 24000);
        ASSERT_TRUE (allFinite (quiet));

        const auto sound = tone (1, 40000, 330.0);
        const auto output = stretch (stretcher, sound, 1.0, 40000);
        ASSERT_TRUE (allFinite (output)) << "NaN or infinity after silence";

        if (! c.pitchHolds)
            continue;

        const auto expected = 330.0 * std::pow (2.0, c.semitones / 12.0);
        EXPECT_GT (rms (output[0], 40000 - 8192, 8192), 0.05) << "the tone comes through";
        EXPECT_NEAR (strongestPartial (output[0], 40000 - 8192, 8192, expected / 1.26, expected * 1.26).frequency / expected,
                     1.0, 0.0075);
    }
}

// Non-finite samples from outside (a broken decoder or plugin) enter as
// silence and do not poison the spectra that later frames build on.
TEST (StretcherEdgeTests, NonFiniteInputDoesNotPoisonLaterOutput)
{
    Stretcher stretcher (12345);
    configureLikeOwners (stretcher, 1, true);
    stretcher.setPitch (1.5f);

    auto input = tone (1, 40000, 440.0);
    input[0][3000] = NAN;
    input[0][3001] = INFINITY;
    const auto output = stretch (stretcher, input, 1.0, 40000);

    for (int n = 12000; n < 40000; ++n)
        ASSERT_TRUE (std::isfinite (output[0][(size_t) n])) << n;
    EXPECT_GT (rms (output[0], 40000 - 8192, 8192), 0.2);
}

// Settings from outside that would give NaN maps are ignored.
TEST (StretcherEdgeTests, UnusableSettingsLeaveTheSoundAlone)
{
    Stretcher stretcher (12345);
    configureLikeOwners (stretcher, 1, false);
    stretcher.setPitch (NAN, NAN);
    stretcher.setFormant (0.0f, true);

    const auto input = chord (1, 30000);
    const auto output = stretch (stretcher, input, 1.0, 30000);
    const auto latency = stretcher.inputLatency() + stretcher.outputLatency();
    EXPECT_LT (relativeErrorDb (output[0], input[0], 15000, 15000 - latency, 15000), -60.0);
}

// An input that does not advance over a hop makes no new spectrum: the
// sound holds, still finite and audible.
TEST (StretcherEdgeTests, InputThatStopsAdvancingHoldsTheSound)
{
    Stretcher stretcher (12345);
    configureLikeOwners (stretcher, 1, true);
    const auto input = tone (1, 20000, 440.0);
    stretch (stretcher, input, 1.0, 20000);

    Signal held (1, std::vector<float> (20000));
    for (int done = 0; done < 20000; done += 500)
    {
        float* out[] = { held[0].data() + done };
        const float* in[] = { input[0].data() };
        stretcher.process (in, 0, out, 500);
    }

    ASSERT_TRUE (allFinite (held));
    EXPECT_GT (rms (held[0], 10000, 10000), 0.05);

    // An output count of 0 only stores input.
    const float* in[] = { input[0].data() };
    stretcher.process (in, 500, nullptr, 0);
}

// Past a time factor of 2 the phase relations are drawn at random: the same
// seed and calls give the same output, another seed another output. Up to a
// factor of 2 the generator is never drawn. (The first hop after a reset
// finds its input advanced by one sample, a factor of one interval; a seek at
// the playing rate starts with the right factor.)
TEST (StretcherEdgeTests, RandomnessOnlyPastTwiceAndRepeatableBySeed)
{
    struct Case
    {
        double ratio;
        bool seedMatters;
    };

    for (const auto& c : std::vector<Case> { { 3.0, true }, { 2.0, false }, { 1.5, false }, { 0.7, false } })
    {
        SCOPED_TRACE (c.ratio);
        const auto input = chord (1, 40000);
        Stretcher first (12345), same (12345), other (1001);
        Signal outputs[3];
        int index = 0;

        for (auto* s : { &first, &same, &other })
        {
            configureLikeOwners (*s, 1, true);
            s->setPitch (1.1f);
            const auto lookahead = (int) (s->inputLatency() + s->outputLatency() / c.ratio);
            const float* history[] = { input[0].data() };
            s->seek (history, lookahead);

            Signal rest { { input[0].begin() + lookahead, input[0].end() } };
            outputs[index++] = stretch (*s, rest, c.ratio, 20000);
        }

        EXPECT_EQ (outputs[0], outputs[1]);
        EXPECT_EQ (outputs[0] != outputs[2], c.seedMatters);
    }
}

// Reset clears everything that running left behind: afterwards the engine
// answers like a new one with the same settings.
TEST (StretcherEdgeTests, ResetAnswersLikeANewEngine)
{
    Stretcher used (5), fresh (5);
    for (auto* s : { &used, &fresh })
    {
        configureLikeOwners (*s, 2, true);
        s->setPitch (1.2f);
        s->setFormant (1.0f, true);
    }

    stretch (used, chord (2, 20000), 1.3, 26000);
    used.reset();

    const auto input = tone (2, 20000, 300.0);
    EXPECT_EQ (stretch (used, input, 0.8, 16000), stretch (fresh, input, 0.8, 16000));
}

// Seek and process allocate nothing once configured, in every mode.
TEST (StretcherEdgeTests, SeekAndProcessAllocateNothing)
{
    const auto input = chord (2, 40000);
    const auto silence = Signal (2, std::vector<float> (20000, 0.0f));
    Signal out (2, std::vector<float> (40000));
    const float* history[] = { input[0].data(), input[1].data() };

    for (const bool split : { false, true })
    {
        SCOPED_TRACE (split);
        Stretcher stretcher (12345);
        configureLikeOwners (stretcher, 2, split);
        stretcher.setPitch (1.3f, 0.1f);
        stretcher.setFormant (1.1f, true);

        testing_support::AllocationCounter counter;
        stretcher.seek (history, stretcher.inputLatency() + stretcher.outputLatency());
        for (int block = 0; block < 40; ++block)
        {
            const float* in[] = { input[0].data() + block * 300, input[1].data() + block * 300 };
            float* o[] = { out[0].data() + block * 900, out[1].data() + block * 900 };
            stretcher.process (in, 300, o, 900); // factor 3: the random draws too
        }
        for (int block = 0; block < 40; ++block)
        {
            const float* in[] = { silence[0].data() + block * 500, silence[1].data() + block * 500 };
            float* o[] = { out[0].data(), out[1].data() };
            stretcher.process (in, 500, o, 500);
        }
        stretcher.setPitch (0.7f);
        stretcher.setFormantFundamental (0.01f);
        stretcher.reset();

        EXPECT_EQ (counter.count(), 0);
    }
}
