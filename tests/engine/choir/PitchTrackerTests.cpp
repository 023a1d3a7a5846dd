#include "engine/choir/PitchTracker.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using testing_support::sine;
using testing_support::vowel;

// The middle of the results held: steadier than any single one.
float medianNote (const PitchTracker& tracker)
{
    std::vector<float> notes;
    for (int i = 0; i < tracker.resultCount(); ++i)
        notes.push_back (tracker.result (i).note);

    if (notes.empty())
        return -2.0f;

    std::sort (notes.begin(), notes.end());
    return notes[notes.size() / 2];
}

int windowInputSamples (const PitchTracker& tracker)
{
    return (tracker.maximumLag() + PitchTracker::sumLength) * tracker.decimation();
}
} // namespace

TEST (PitchTracker, PrepareSizesTheAnalysisForTheRate)
{
    struct Case
    {
        double rate;
        int decimation;
        double analysisRate;
        int maxLag, minLag;
    };

    const Case cases[] {
        { 44100.0, 4, 11025.0, 169, 10 },
        { 16000.0, 1, 16000.0, 246, 14 },
        { 48000.0, 4, 12000.0, 184, 10 },
        { 96000.0, 8, 12000.0, 184, 10 },
        { 8000.0, 1, 8000.0, 123, 7 },
        { 192000.0, 16, 12000.0, 184, 10 },
        { 0.0, 4, 12000.0, 184, 10 },  // no rate yet: as at 48 kHz
    };

    for (const auto& c : cases)
    {
        PitchTracker tracker;
        tracker.prepare (c.rate);
        EXPECT_EQ (tracker.decimation(), c.decimation) << c.rate;
        EXPECT_DOUBLE_EQ (tracker.analysisRate(), c.analysisRate) << c.rate;
        EXPECT_EQ (tracker.maximumLag(), c.maxLag) << c.rate;
        EXPECT_EQ (tracker.minimumLag(), c.minLag) << c.rate;
    }
}

TEST (PitchTracker, UnpreparedTrackerHasItsStartingSizesAndHearsNothing)
{
    PitchTracker tracker;
    EXPECT_EQ (tracker.decimation(), 4);
    EXPECT_DOUBLE_EQ (tracker.analysisRate(), 12000.0);
    EXPECT_EQ (tracker.maximumLag(), 180);
    EXPECT_EQ (tracker.minimumLag(), 11);
    EXPECT_EQ (tracker.resultCount(), 0);

    const auto tone = sine (220.0, 48000.0, 8000);
    tracker.push (tone.data(), (int) tone.size(), 0);

    ASSERT_GT (tracker.resultCount(), 0);
    for (int i = 0; i < tracker.resultCount(); ++i)
        EXPECT_EQ (tracker.result (i).note, -1.0f);
}

TEST (PitchTracker, FindsTheNoteOfSinesAndVowels)
{
    struct Case
    {
        double rate;
        double frequency;
        float note;
        bool vowelTone;
    };

    const Case cases[] {
        { 48000.0, 220.0, 57.0f, false },     // A3
        { 48000.0, 110.0, 45.0f, false },
        { 48000.0, 440.0, 69.0f, false },
        { 48000.0, 261.6256, 60.0f, false },  // C4
        { 48000.0, 82.4069, 40.0f, false },   // E2, near the lowest lag
        { 48000.0, 987.767, 83.0f, false },   // B5, near the shortest
        { 48000.0, 233.08, testing_support::noteOfFrequency (233.08), false },
        { 44100.0, 220.0, 57.0f, false },
        { 96000.0, 220.0, 57.0f, false },
        { 16000.0, 196.0, 55.0f, false },
        { 48000.0, 220.0, 57.0f, true },
        { 48000.0, 146.832, 50.0f, true },
        { 44100.0, 329.628, 64.0f, true },
    };

    for (const auto& c : cases)
    {
        PitchTracker tracker;
        tracker.prepare (c.rate);
        const auto tone = c.vowelTone ? vowel (c.frequency, c.rate, (int) c.rate / 2)
                                      : sine (c.frequency, c.rate, (int) c.rate / 2);
        tracker.push (tone.data(), (int) tone.size(), 0);

        EXPECT_NEAR (medianNote (tracker), c.note, 0.1f) << c.frequency << " Hz at " << c.rate;

        // Every result that has a pitch agrees, not just the middle one.
        for (int i = 0; i < tracker.resultCount(); ++i)
            EXPECT_NEAR (tracker.result (i).note, c.note, 0.25f) << c.frequency << " Hz, result " << i;
    }
}

TEST (PitchTracker, SilenceAndHissGiveNoPitch)
{
    PitchTracker tracker;
    tracker.prepare (48000.0);

    std::vector<float> quiet (24000, 0.0f);
    tracker.push (quiet.data(), (int) quiet.size(), 0);
    ASSERT_GT (tracker.resultCount(), 0);
    for (int i = 0; i < tracker.resultCount(); ++i)
        EXPECT_EQ (tracker.result (i).note, -1.0f);

    // Below the silence floor even with a tone in it.
    const auto faint = sine (220.0, 48000.0, 24000, 0.002f);
    tracker.reset();
    tracker.push (faint.data(), (int) faint.size(), 0);
    for (int i = 0; i < tracker.resultCount(); ++i)
        EXPECT_EQ (tracker.result (i).note, -1.0f);
}

TEST (PitchTracker, FirstResultWaitsForAWholeWindowAndNamesItsMiddle)
{
    PitchTracker tracker;
    tracker.prepare (48000.0);
    const auto needed = windowInputSamples (tracker);  // 440 analysed samples
    ASSERT_EQ (needed, 1760);

    const auto tone = sine (220.0, 48000.0, needed + 256);
    const int64_t start = 1000;
    tracker.push (tone.data(), needed - 1, start);
    EXPECT_EQ (tracker.resultCount(), 0);

    tracker.push (tone.data() + needed - 1, 1, start + needed - 1);
    ASSERT_EQ (tracker.resultCount(), 1);
    EXPECT_EQ (tracker.result (0).position, start + needed - 1 - (440 / 2) * 4);
    EXPECT_NEAR (tracker.result (0).note, 57.0f, 0.1f);

    // The next comes 64 analysed samples (256 input samples) later.
    tracker.push (tone.data() + needed, 256, start + needed);
    ASSERT_EQ (tracker.resultCount(), 2);
    EXPECT_EQ (tracker.result (1).position - tracker.result (0).position, 256);
}

TEST (PitchTracker, KeepsTheNewest128ResultsInOrder)
{
    PitchTracker tracker;
    tracker.prepare (48000.0);
    const auto tone = sine (220.0, 48000.0, 48000);

    // Pushed in uneven pieces: results don't depend on how the input is cut.
    int done = 0;
    for (int piece = 97; done < (int) tone.size(); piece = piece * 3 % 1021 + 1)
    {
        const auto count = std::min (piece, (int) tone.size() - done);
        tracker.push (tone.data() + done, count, done);
        done += count;
    }

    const int made = 1 + (48000 - windowInputSamples (tracker)) / 256;
    ASSERT_GT (made, PitchTracker::maxResults);
    ASSERT_EQ (tracker.resultCount(), PitchTracker::maxResults);

    const int64_t lastPosition = 1760 - 1 - 880 + (int64_t) (made - 1) * 256;
    EXPECT_EQ (tracker.result (PitchTracker::maxResults - 1).position, lastPosition);

    for (int i = 1; i < tracker.resultCount(); ++i)
        EXPECT_EQ (tracker.result (i).position - tracker.result (i - 1).position, 256) << i;
}

TEST (PitchTracker, ResultAtTakesTheNewestAtOrBeforeThePosition)
{
    PitchTracker tracker;
    tracker.prepare (48000.0);
    const auto tone = sine (220.0, 48000.0, 4000);
    tracker.push (tone.data(), (int) tone.size(), 0);
    ASSERT_GE (tracker.resultCount(), 3);

    const auto first = tracker.result (0).position;
    EXPECT_EQ (tracker.resultAt (first - 1), nullptr);
    EXPECT_EQ (tracker.resultAt (first), &tracker.result (0));
    EXPECT_EQ (tracker.resultAt (first + 255), &tracker.result (0));
    EXPECT_EQ (tracker.resultAt (first + 256), &tracker.result (1));
    EXPECT_EQ (tracker.resultAt (1 << 30), &tracker.result (tracker.resultCount() - 1));

    tracker.reset();
    EXPECT_EQ (tracker.resultCount(), 0);
    EXPECT_EQ (tracker.resultAt (1 << 30), nullptr);
}

TEST (PitchTracker, ResetForgetsTheOldToneAndFilterState)
{
    PitchTracker tracker;
    tracker.prepare (48000.0);
    const auto low = sine (110.0, 48000.0, 12000);
    const auto high = sine (440.0, 48000.0, 12000);

    tracker.push (low.data(), (int) low.size(), 0);
    tracker.reset();
    tracker.push (high.data(), (int) high.size(), 0);

    for (int i = 0; i < tracker.resultCount(); ++i)
        EXPECT_NEAR (tracker.result (i).note, 69.0f, 0.25f) << i;
}

TEST (PitchTracker, PushAllocatesNothing)
{
    PitchTracker tracker;
    tracker.prepare (48000.0);
    const auto tone = vowel (196.0, 48000.0, 48000);

    testing_support::AllocationCounter allocations;
    for (int done = 0; done < 48000; done += 512)
        tracker.push (tone.data() + done, std::min (512, 48000 - done), done);

    EXPECT_EQ (allocations.count(), 0);
    EXPECT_GT (tracker.resultCount(), 0);
}
