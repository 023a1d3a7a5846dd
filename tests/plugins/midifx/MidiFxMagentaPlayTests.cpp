#include "plugins/midifx/MidiFxBlocks.h"
#include "plugins/midifx/MidiFxMagentaDevice.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using midifx_test::rate;

namespace
{
enum Mode
{
    answer = 0,
    follow = 1,
    loop = 2
};

// A Magenta device driven block by block: each block is one quarter note
// (512 samples) of a 4/4 song at 120 bpm, played or stopped.
struct MagentaRig
{
    explicit MagentaRig (int barsIndex = 1, int mode = answer)
    {
        device = MidiFx::restoreDevice ("magenta", {});
        magenta = dynamic_cast<MidiFx::MagentaDevice*> (device.get());
        magenta->setParam (0, (float) barsIndex);
        magenta->setParam (1, (float) mode);
    }

    // One block at song position `song` (stopped when negative), with notes
    // played at offsets within it: {offset in quarter notes, pitch, on}.
    std::vector<MidiFx::Event> block (double song, std::vector<std::tuple<double, int, bool>> played = {})
    {
        if (song >= 0.0)
            midifx_test::playBlock (transport, map, { { song, 0, 512 } });
        else
            midifx_test::stopBlock (transport, map, 0.0);

        context.prepareLive (transport, end, 512);
        in.clear();
        for (const auto& [offset, pitch, on] : played)
            in.append (on ? MidiFx::makeNoteOn (context.start + offset, 0, pitch, 100)
                          : MidiFx::makeNoteOff (context.start + offset, 0, pitch));

        out.clear();
        magenta->process (in, out, context);
        end = context.end;
        return { out.begin(), out.end() };
    }

    // Plays song quarter notes from..to, a note of one quarter note at the
    // start of each bar while `playing` says so.
    std::vector<MidiFx::Event> play (int from, int to, bool withNotes = false, int pitch = 60)
    {
        std::vector<MidiFx::Event> all;
        for (int q = from; q < to; ++q)
        {
            std::vector<std::tuple<double, int, bool>> notes;
            if (withNotes && q % 4 == 0)
                notes = { { 0.0, pitch, true }, { 0.5, pitch, false } };
            const auto got = block (q, notes);
            all.insert (all.end(), got.begin(), got.end());
        }
        return all;
    }

    std::vector<MidiFx::MagentaPhrase> requests()
    {
        std::vector<MidiFx::MagentaPhrase> list;
        MidiFx::MagentaPhrase phrase;
        while (magenta->popRequest (phrase))
            list.push_back (phrase);
        return list;
    }

    TempoMap map;
    Transport transport;
    MidiFx::Context context;
    double end = 0.0;
    MidiFx::EventList in { 256 }, out { 4096 };
    std::unique_ptr<MidiFx::Device> device;
    MidiFx::MagentaDevice* magenta = nullptr;
};

MidiFx::MagentaPhrase answerFor (int window, std::vector<std::tuple<float, float, int>> notes)
{
    MidiFx::MagentaPhrase phrase;
    phrase.window = window;
    for (const auto& [start, length, pitch] : notes)
        phrase.notes[(size_t) phrase.count++] = { start, length, (uint8_t) pitch, 90 };
    return phrase;
}

std::vector<std::pair<double, int>> noteOns (const std::vector<MidiFx::Event>& events, int pitchFrom = 70)
{
    std::vector<std::pair<double, int>> ons;
    for (const auto& event : events)
        if (event.isNoteOn() && event.note() >= pitchFrom)
            ons.push_back ({ event.time, event.note() });
    return ons;
}
} // namespace

TEST (MidiFxMagentaDevice, WindowsOpenOnBarsThatAreMultiplesOfTheWindow)
{
    MagentaRig rig (1);  // two bars
    rig.play (2, 8);     // playback starts mid-bar 0; bar 1 is not a window start
    EXPECT_EQ (rig.magenta->windowsOpened(), 0);
    rig.play (8, 9);
    EXPECT_EQ (rig.magenta->windowsOpened(), 1) << "bar 2 opens the first window";

    rig.block (9, { { 0.0, 60, true }, { 0.5, 60, false } });
    rig.play (10, 16);
    EXPECT_TRUE (rig.requests().empty()) << "not before the window ends";
    rig.play (16, 17);

    const auto sent = rig.requests();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].window, 1);
    EXPECT_EQ (sent[0].length, 8.0);
    EXPECT_EQ (sent[0].bpm, 120.0);
    EXPECT_EQ (sent[0].keyRoot, 0);
    EXPECT_EQ (sent[0].keyMask, 2741);
    ASSERT_EQ (sent[0].count, 1);
    EXPECT_FLOAT_EQ (sent[0].notes[0].start, 1.0f);
    EXPECT_FLOAT_EQ (sent[0].notes[0].length, 0.5f);
    EXPECT_EQ (sent[0].notes[0].pitch, 60);
    EXPECT_EQ (sent[0].notes[0].velocity, 100);
}

TEST (MidiFxMagentaDevice, WindowsOfOneTwoFourAndEightBarsHoldTheirNotes)
{
    for (int index = 0; index < 4; ++index)
    {
        const int bars = 1 << index;
        MagentaRig rig (index, follow);
        rig.play (0, 4 * bars + 1, true);

        const auto sent = rig.requests();
        ASSERT_EQ (sent.size(), 1u) << bars;
        EXPECT_EQ (sent[0].length, 4.0 * bars) << bars;
        ASSERT_EQ (sent[0].count, bars) << bars;
        for (int i = 0; i < bars; ++i)
            EXPECT_FLOAT_EQ (sent[0].notes[(size_t) i].start, 4.0f * i) << bars;
    }

    // A note held over the window's end goes in up to the end, and into the next from its start.
    MagentaRig rig (0, follow);
    rig.play (0, 3);
    rig.block (3, { { 0.5, 64, true } });
    rig.block (4);
    rig.block (5, { { 0.0, 64, false } });
    rig.play (6, 9);
    const auto sent = rig.requests();
    ASSERT_EQ (sent.size(), 2u);
    ASSERT_EQ (sent[0].count, 1);
    EXPECT_FLOAT_EQ (sent[0].notes[0].start, 3.5f);
    EXPECT_FLOAT_EQ (sent[0].notes[0].length, 0.5f);
    ASSERT_EQ (sent[1].count, 1);
    EXPECT_FLOAT_EQ (sent[1].notes[0].start, 0.0f);
    EXPECT_FLOAT_EQ (sent[1].notes[0].length, 1.0f);
}

TEST (MidiFxMagentaDevice, EmptyWindowsSendNothingUnlessTheModelGenerates)
{
    MagentaRig rig (0, follow);
    rig.play (0, 9);
    EXPECT_TRUE (rig.requests().empty());

    rig.magenta->generator = true;
    rig.play (9, 17);
    EXPECT_EQ (rig.requests().size(), 2u);
}

TEST (MidiFxMagentaDevice, EachQueueHoldsThreePhrases)
{
    MagentaRig rig (0, follow);
    rig.play (0, 4 * 6 + 1, true);  // six windows end
    const auto sent = rig.requests();
    ASSERT_EQ (sent.size(), 3u) << "the rest were dropped";
    EXPECT_EQ (sent[0].window, 1);
    EXPECT_EQ (sent[2].window, 3);

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (rig.magenta->pushAnswer (answerFor (10 + i, {})));
    EXPECT_FALSE (rig.magenta->pushAnswer (answerFor (20, {})));
}

TEST (MidiFxMagentaDevice, AnAnswerPlaysInALaterWindowAtSongTime)
{
    struct Case
    {
        int mode;
        std::vector<double> expected;  // device times of the answer's notes over quarter notes 8..24
    };

    // One-bar windows. The answer to window 1 arrives during window 2 (4..8).
    // Answer: it plays in window 3 (8..12) only. Follow: likewise. Loop: from
    // window 3 on, every window.
    const std::vector<Case> cases {
        { answer, { 8.5, 10.0 } },
        { follow, { 8.5, 10.0 } },
        { loop, { 8.5, 10.0, 12.5, 14.0, 16.5, 18.0, 20.5, 22.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        MagentaRig rig (0, c.mode);
        rig.block (0, { { 0.0, 60, true }, { 0.5, 60, false } });
        rig.play (1, 5);
        const auto sent = rig.requests();
        ASSERT_EQ (sent.size(), 1u);

        ASSERT_TRUE (rig.magenta->pushAnswer (answerFor (sent[0].window, { { 2.0f, 0.5f, 74 }, { 0.5f, 1.0f, 72 } })));

        // Sorted by start as the engine hands it over.
        MidiFx::MagentaPhrase sorted = answerFor (sent[0].window, { { 0.5f, 1.0f, 72 }, { 2.0f, 0.5f, 74 } });
        MidiFx::MagentaPhrase ignore;
        rig.magenta->popAnswer (ignore);
        ASSERT_TRUE (rig.magenta->pushAnswer (sorted));

        const auto out = rig.play (5, 24);
        std::vector<double> times;
        for (const auto& [time, pitch] : noteOns (out))
            times.push_back (time);
        EXPECT_EQ (times, c.expected);

        // Every answer note ends.
        int ons = 0, offs = 0;
        for (const auto& event : out)
        {
            ons += event.isNoteOn() && event.note() >= 70 ? 1 : 0;
            offs += event.isNoteOff() && event.note() >= 70 ? 1 : 0;
        }
        EXPECT_EQ (ons, offs + rig.magenta->held().total());
    }
}

TEST (MidiFxMagentaDevice, AnswerModeListensAgainAfterTheAnswerOrAfterWaitingTwoWindows)
{
    MagentaRig rig (0, answer);
    rig.play (0, 5, true);
    ASSERT_EQ (rig.requests().size(), 1u);

    // No answer comes: windows 2 and 3 don't listen, window 4 does.
    rig.play (5, 13, true);
    EXPECT_TRUE (rig.requests().empty());
    rig.play (13, 17, true);
    EXPECT_EQ (rig.requests().size(), 1u);
}

TEST (MidiFxMagentaDevice, AnswerNotesKeepInsideTheirWindowAndLastAtLeastASixtyFourth)
{
    MagentaRig rig (0, follow);
    rig.block (0, { { 0.0, 60, true }, { 0.5, 60, false } });
    rig.play (1, 4);
    const auto sent = rig.requests();
    ASSERT_EQ (sent.size(), 0u);
    rig.play (4, 5);
    const auto first = rig.requests();
    ASSERT_EQ (first.size(), 1u);

    ASSERT_TRUE (rig.magenta->pushAnswer (answerFor (first[0].window, { { 0.0f, 0.0f, 72 }, { 3.0f, 10.0f, 74 } })));
    const auto out = rig.play (5, 13);

    std::vector<std::pair<double, int>> offs;
    for (const auto& event : out)
        if (event.isNoteOff() && event.note() >= 70)
            offs.push_back ({ event.time, event.note() });

    ASSERT_EQ (offs.size(), 2u);
    EXPECT_DOUBLE_EQ (offs[0].first, 8.0 + 1.0 / 64) << "a note of length 0";
    EXPECT_DOUBLE_EQ (offs[1].first, 12.0) << "cut at the window's end";
}

TEST (MidiFxMagentaDevice, StaleAnswersAreIgnored)
{
    MagentaRig rig (0, follow);
    rig.play (0, 5, true);
    const auto sent = rig.requests();
    ASSERT_EQ (sent.size(), 1u);

    // The song stops under the window: the device starts over.
    rig.block (-1);
    ASSERT_TRUE (rig.magenta->pushAnswer (answerFor (sent[0].window, { { 0.0f, 1.0f, 72 } })));
    rig.block (-1);
    const auto out = rig.play (0, 12);
    EXPECT_TRUE (noteOns (out).empty());
}

TEST (MidiFxMagentaDevice, WithoutHearWhatIPlayOnlyTheEndsGoThrough)
{
    MagentaRig rig (0, follow);
    rig.magenta->setParam (4, 0.0f);
    const auto out = rig.block (0, { { 0.0, 60, true }, { 0.5, 60, false } });
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isNoteOff());

    MagentaRig hearing (0, follow);
    EXPECT_EQ (hearing.block (0, { { 0.0, 60, true }, { 0.5, 60, false } }).size(), 2u);
}

TEST (MidiFxMagentaDevice, StoppingMidWindowEndsTheAnswerAtTheNextBlock)
{
    MagentaRig rig (0, loop);
    rig.block (0, { { 0.0, 60, true }, { 0.5, 60, false } });
    rig.play (1, 5);
    const auto sent = rig.requests();
    ASSERT_EQ (sent.size(), 1u);
    ASSERT_TRUE (rig.magenta->pushAnswer (answerFor (sent[0].window, { { 0.0f, 4.0f, 72 } })));
    rig.play (5, 9);
    ASSERT_EQ (rig.magenta->held().total(), 1) << "the answer sounds";

    const double stopAt = rig.end;
    const auto out = rig.block (-1);
    ASSERT_FALSE (out.empty());
    EXPECT_TRUE (out[0].isNoteOff());
    EXPECT_EQ (out[0].time, stopAt);
    EXPECT_EQ (rig.magenta->held().total(), 0);
    EXPECT_FALSE (rig.magenta->isListening());
}

TEST (MidiFxMagentaDevice, WhileStoppedANoteOpensAWindow)
{
    MagentaRig rig (0, follow);
    rig.block (-1);
    EXPECT_EQ (rig.magenta->windowsOpened(), 0);
    rig.block (-1, { { 0.25, 60, true }, { 0.75, 60, false } });
    EXPECT_EQ (rig.magenta->windowsOpened(), 1);

    for (int i = 0; i < 5; ++i)
        rig.block (-1);

    const auto sent = rig.requests();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_FLOAT_EQ (sent[0].notes[0].start, 0.0f);
    EXPECT_FLOAT_EQ (sent[0].notes[0].length, 0.5f);

    // After idle windows it stops windowing until the next note.
    for (int i = 0; i < 40; ++i)
        rig.block (-1);
    const int opened = rig.magenta->windowsOpened();
    for (int i = 0; i < 40; ++i)
        rig.block (-1);
    EXPECT_EQ (rig.magenta->windowsOpened(), opened);
}

TEST (MidiFxMagentaDevice, BlocksAllocateNothing)
{
    MagentaRig rig (0, loop);
    rig.magenta->generator = true;
    rig.play (0, 5, true);
    const auto sent = rig.requests();
    ASSERT_FALSE (sent.empty());
    rig.magenta->pushAnswer (answerFor (sent[0].window, { { 0.0f, 1.0f, 72 }, { 1.0f, 1.0f, 74 } }));

    std::vector<midifx_test::Span> spans { { 0.0, 0, 512 } };
    testing_support::AllocationCounter counter;
    for (int q = 5; q < 200; ++q)
    {
        spans[0].song = q;
        midifx_test::playBlock (rig.transport, rig.map, spans);
        rig.context.prepareLive (rig.transport, rig.end, 512);
        rig.in.clear();
        rig.in.append (MidiFx::makeNoteOn (rig.context.start, 0, 60, 100));
        rig.in.append (MidiFx::makeNoteOff (rig.context.start + 0.5, 0, 60));
        rig.out.clear();
        rig.magenta->process (rig.in, rig.out, rig.context);
        rig.end = rig.context.end;

        MidiFx::MagentaPhrase phrase;
        while (rig.magenta->popRequest (phrase))
            rig.magenta->pushAnswer (phrase);
    }
    EXPECT_EQ (counter.count(), 0);
}
