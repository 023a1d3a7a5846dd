#include "plugins/midifx/MidiFxContext.h"
#include "plugins/midifx/MidiFxOffline.h"
#include "plugins/midifx/MidiFxTestDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using MidiFx::OfflineNote;

namespace
{
std::vector<std::unique_ptr<MidiFx::Device>> none()
{
    return {};
}

template <typename... Devices>
std::vector<std::unique_ptr<MidiFx::Device>> chainOf (std::unique_ptr<Devices>... devices)
{
    std::vector<std::unique_ptr<MidiFx::Device>> list;
    (list.push_back (std::move (devices)), ...);
    return list;
}

// Swallows every note-off: what it starts only ends with the flush.
class Holder : public midifx_test::PassDevice
{
public:
    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context&) override
    {
        for (const auto& event : in)
            if (! event.isNoteOff())
                emit (out, event);
    }
};

// Plays every note again `delay` quarter notes later, one quarter note long,
// and notes the contexts it ran in.
class Repeater : public midifx_test::PassDevice
{
public:
    explicit Repeater (double delayToUse) : delay (delayToUse) {}

    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context) override
    {
        starts.push_back (context.start);
        playing.push_back (context.isPlaying());

        for (const auto& event : in)
        {
            emit (out, event);

            if (event.isNoteOn())
            {
                schedule (MidiFx::makeNoteOn (event.time + delay, event.channel(), event.note(), event.data2));
                schedule (MidiFx::makeNoteOff (event.time + delay + 1.0, event.channel(), event.note()));
            }
        }

        emitDueEvents (out, context.end);
    }

    double delay;
    std::vector<double> starts;
    std::vector<bool> playing;
};

void expectNotes (const std::vector<OfflineNote>& got, const std::vector<OfflineNote>& expected, const char* what)
{
    ASSERT_EQ (got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (got[i].pitch, expected[i].pitch) << what << ", note " << i;
        EXPECT_DOUBLE_EQ (got[i].start, expected[i].start) << what << ", note " << i;
        EXPECT_DOUBLE_EQ (got[i].length, expected[i].length) << what << ", note " << i;
        EXPECT_EQ (got[i].velocity, expected[i].velocity) << what << ", note " << i;
        EXPECT_EQ (got[i].channel, expected[i].channel) << what << ", note " << i;
    }
}
} // namespace

TEST (MidiFxOffline, NotesWithoutDevicesComeBackAsTheyWent)
{
    const TempoMap map;
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* what;
        std::vector<OfflineNote> in;
        std::vector<OfflineNote> out;
    };

    const std::vector<Case> cases {
        { "one note", { { 60, 0.0, 1.0, 100, 3 } }, { { 60, 0.0, 1.0, 100, 3 } } },
        { "velocities are clamped", { { 60, 0.0, 1.0, 0, 0 }, { 62, 1.0, 1.0, 300, 0 } },
          { { 60, 0.0, 1.0, 1, 0 }, { 62, 1.0, 1.0, 127, 0 } } },
        { "a note of length 0 lasts 1/128", { { 60, 2.0, 0.0, 90, 0 } }, { { 60, 2.0, 1.0 / 128, 90, 0 } } },
        { "far outside the range, not a number or no pitch: left out",
          { { 60, 16.0 + 32.0, 1.0, 90, 0 }, { 61, -32.5, 1.0, 90, 0 }, { 62, nan, 1.0, 90, 0 },
            { 63, 1.0, nan, 90, 0 }, { 128, 1.0, 1.0, 90, 0 }, { -1, 1.0, 1.0, 90, 0 }, { 64, 47.0, 1.0, 90, 0 } },
          { { 64, 47.0, 1.0, 90, 0 } } },
        { "overlapping notes of one pitch", { { 60, 0.0, 2.0, 90, 0 }, { 60, 1.0, 2.0, 80, 0 } },
          { { 60, 0.0, 2.0, 90, 0 }, { 60, 1.0, 2.0, 80, 0 } } },
        { "notes starting together by pitch", { { 67, 1.0, 1.0, 90, 0 }, { 60, 1.0, 1.0, 90, 0 }, { 64, 1.0, 1.0, 90, 0 } },
          { { 60, 1.0, 1.0, 90, 0 }, { 64, 1.0, 1.0, 90, 0 }, { 67, 1.0, 1.0, 90, 0 } } },
        { "a note past the margin ends there", { { 60, 10.0, 100.0, 90, 0 } }, { { 60, 10.0, 38.0, 90, 0 } } },
        { "nothing", {}, {} },
    };

    for (const auto& c : cases)
    {
        const auto result = MidiFx::applyToNotes (none(), c.in, map, 0.0, 16.0);
        EXPECT_FALSE (result.cut) << c.what;
        expectNotes (result.notes, c.out, c.what);
    }
}

TEST (MidiFxOffline, DevicesRunInQuarterOfAQuarterStepsAndSeeTheSongPlayUntilTheRangeEnds)
{
    const TempoMap map;
    auto repeater = std::make_unique<Repeater> (8.0);
    auto* kept = repeater.get();
    const auto devices = chainOf (std::move (repeater));
    const auto result = MidiFx::applyToNotes (devices, { { 60, 1.0, 1.0, 100, 0 } }, map, 0.0, 4.0);

    expectNotes (result.notes, { { 60, 1.0, 1.0, 100, 0 }, { 60, 9.0, 1.0, 100, 0 } }, "the repeat after the range is kept");

    ASSERT_FALSE (kept->starts.empty());
    EXPECT_EQ (kept->starts.front(), 0.0);
    for (size_t i = 1; i < kept->starts.size(); ++i)
        ASSERT_DOUBLE_EQ (kept->starts[i] - kept->starts[i - 1], 0.25) << i;

    // Playing while before the range's end (4: the last event is the end at 2), stopped after.
    for (size_t i = 0; i < kept->starts.size(); ++i)
        EXPECT_EQ (kept->playing[i], kept->starts[i] < 4.0) << kept->starts[i];

    // It stops once nothing is pending: after the repeat's end at 10.
    EXPECT_LE (kept->starts.back(), 10.25);
    EXPECT_FALSE (kept->hasPending());
}

TEST (MidiFxOffline, TailsAreCutAtTheMarginAndHeldNotesEndThere)
{
    const TempoMap map;

    // A repeat 40 quarter notes on falls past the run's end (2 + 32).
    const auto late = MidiFx::applyToNotes (chainOf (std::make_unique<Repeater> (40.0)), { { 60, 1.0, 1.0, 100, 0 } }, map,
                                            0.0, 2.0);
    expectNotes (late.notes, { { 60, 1.0, 1.0, 100, 0 } }, "a repeat past the margin");

    // A device that never lets go: the flush at the run's end closes its notes.
    const auto held = MidiFx::applyToNotes (chainOf (std::make_unique<Holder>()), { { 60, 1.0, 1.0, 100, 0 } }, map, 0.0,
                                            2.0);
    expectNotes (held.notes, { { 60, 1.0, 33.0, 100, 0 } }, "a held note");
}

TEST (MidiFxOffline, ARunCutShortByItsTimeLimitSaysSo)
{
    const TempoMap map;
    std::vector<OfflineNote> notes;
    for (int i = 0; i < 64; ++i)
        notes.push_back ({ 40 + i % 40, i * 0.5, 0.25, 100, 0 });

    // A clock that moves a second each time it is read.
    double ms = 0.0;
    const auto slow = [&ms] { return ms += 1000.0; };
    const auto cut = MidiFx::applyToNotes (chainOf (std::make_unique<Holder>()), notes, map, 0.0, 32.0, slow);
    EXPECT_TRUE (cut.cut);
    EXPECT_LT (cut.notes.size(), notes.size());
    for (const auto& note : cut.notes)
        EXPECT_TRUE (std::isfinite (note.length) && note.length >= 1.0 / 128) << note.start;

    // A clock that stands still never cuts.
    const auto still = [] { return 5.0; };
    const auto whole = MidiFx::applyToNotes (chainOf (std::make_unique<midifx_test::PassDevice>()), notes, map, 0.0, 32.0,
                                             still);
    EXPECT_FALSE (whole.cut);
    EXPECT_EQ (whole.notes.size(), notes.size());
}

TEST (MidiFxOffline, TheDevicesEndFlushedAndReset)
{
    const TempoMap map;
    auto devices = chainOf (std::make_unique<midifx_test::RecordingDevice>(), std::make_unique<Holder>());
    const auto result = MidiFx::applyToNotes (devices, { { 60, 0.0, 1.0, 100, 0 } }, map, 0.0, 1.0);
    EXPECT_EQ (result.notes.size(), 1u);

    for (const auto& device : devices)
    {
        EXPECT_FALSE (device->hasPending());
        EXPECT_EQ (device->queuedCount(), 0);
    }
    EXPECT_EQ (dynamic_cast<midifx_test::RecordingDevice&> (*devices[0]).resets, 1);
}
