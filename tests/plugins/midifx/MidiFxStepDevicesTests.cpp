#include "plugins/midifx/MidiFxBlocks.h"
#include "plugins/midifx/MidiFxContext.h"
#include "plugins/midifx/MidiFxDevice.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace
{
struct Note
{
    double start;
    double end;
    int pitch;
    int velocity;
};

std::unique_ptr<MidiFx::Device> make (const char* type, std::map<int, float> params = {})
{
    auto device = MidiFx::restoreDevice (type, {});
    device->seedRandom (99);
    for (const auto& [index, value] : params)
        device->setParam (index, value);
    return device;
}

// Runs events through a device in live blocks of a quarter note (512 samples),
// the song playing from 0 or stopped, and pairs what comes out into notes.
std::vector<Note> run (MidiFx::Device& device, std::vector<MidiFx::Event> events, double until, bool playing)
{
    const TempoMap map;
    Transport transport;
    MidiFx::Context context;
    std::vector<midifx_test::Span> spans { { 0.0, 0, 512 } };
    MidiFx::EventList in (256), out (1024);
    std::vector<MidiFx::Event> all;
    size_t next = 0;
    double end = 0.0;

    for (int b = 0; b * 1.0 < until; ++b)
    {
        if (playing)
        {
            spans[0].song = b;
            midifx_test::playBlock (transport, map, spans);
        }
        else
        {
            midifx_test::stopBlock (transport, map, 0.0);
        }

        context.prepareLive (transport, end, 512);
        in.clear();
        for (; next < events.size() && events[next].time < context.end; ++next)
            in.append (events[next]);
        out.clear();
        device.process (in, out, context);
        out.sortByTime();
        all.insert (all.end(), out.begin(), out.end());
        end = context.end;
    }

    std::stable_sort (all.begin(), all.end(), [] (const auto& a, const auto& b) { return a.time < b.time; });
    std::vector<Note> notes;
    for (const auto& event : all)
    {
        if (event.isNoteOn())
            notes.push_back ({ event.time, -1.0, event.note(), event.data2 });
        else if (event.isNoteOff())
            for (auto& note : notes)
                if (note.pitch == event.note() && note.end < 0.0)
                {
                    note.end = event.time;
                    break;
                }
    }
    return notes;
}

MidiFx::Event on (double t, int note, int velocity = 100)
{
    return MidiFx::makeNoteOn (t, 0, note, velocity);
}

MidiFx::Event off (double t, int note)
{
    return MidiFx::makeNoteOff (t, 0, note);
}

std::vector<int> pitchesOf (const std::vector<Note>& notes, size_t count = 100)
{
    std::vector<int> pitches;
    for (size_t i = 0; i < notes.size() && i < count; ++i)
        pitches.push_back (notes[i].pitch);
    return pitches;
}
} // namespace

TEST (MidiFxStepDevices, ArpeggiatorStylesOnTheSongsGrid)
{
    struct Case
    {
        const char* what;
        std::map<int, float> params;
        std::vector<int> keys;
        std::vector<int> pitches;
    };

    const std::vector<Case> cases {
        { "up, two octaves", { { 3, 2 } }, { 60, 64 }, { 60, 64, 72, 76, 60, 64 } },
        { "down", { { 0, 1 } }, { 60, 64, 67 }, { 67, 64, 60, 67, 64, 60 } },
        { "up-down", { { 0, 2 } }, { 60, 64, 67 }, { 60, 64, 67, 64, 60, 64 } },
        { "down-up", { { 0, 3 } }, { 60, 64, 67 }, { 67, 64, 60, 64, 67, 64 } },
        { "up & down", { { 0, 4 } }, { 60, 64, 67 }, { 60, 64, 67, 67, 64, 60, 60 } },
        { "converge", { { 0, 5 } }, { 60, 62, 64, 65 }, { 60, 65, 62, 64, 60 } },
        { "diverge", { { 0, 6 } }, { 60, 62, 64, 65 }, { 64, 62, 65, 60, 64 } },
        { "as played", { { 0, 7 } }, { 67, 60, 64 }, { 67, 60, 64, 67 } },
        { "random never repeats with two", { { 0, 8 } }, { 60, 64 }, { 60, 64, 60, 64, 60, 64 } },
        { "random with one", { { 0, 8 } }, { 60 }, { 60, 60, 60 } },
        { "chord over 3 octaves", { { 0, 9 }, { 3, 3 } }, { 60, 64 }, { 60, 64, 72, 76, 84, 88, 60, 64 } },
    };

    for (const auto& c : cases)
    {
        auto arp = make ("arpeggiator", c.params);
        std::vector<MidiFx::Event> events;
        for (const int key : c.keys)
            events.push_back (on (0.1, key));
        for (const int key : c.keys)
            events.push_back (off (3.9, key));

        const auto notes = run (*arp, events, 5.0, true);
        auto pitches = pitchesOf (notes, c.pitches.size());

        if (c.params.count (0) != 0 && c.params.at (0) == 8 && c.keys.size() == 2)
        {
            // Random: only that the same entry never plays twice in a row.
            for (size_t i = 1; i < pitches.size(); ++i)
                EXPECT_NE (pitches[i], pitches[i - 1]) << c.what;
            continue;
        }

        EXPECT_EQ (pitches, c.pitches) << c.what;

        // Sixteenths on the song's grid: the first at the next step after the keys.
        ASSERT_FALSE (notes.empty()) << c.what;
        EXPECT_NEAR (notes[0].start, 0.25, 1.0e-9) << c.what;
        EXPECT_NEAR (notes[0].end, 0.25 + 0.2, 1.0e-9) << c.what << ": gate 80";
    }
}

TEST (MidiFxStepDevices, AStoppedArpeggiatorRunsItsOwnGridFromTheKey)
{
    auto arp = make ("arpeggiator");
    const auto notes = run (*arp, { on (0.3, 60), off (1.05, 60), on (2.1, 62), off (2.6, 62) }, 4.0, false);

    std::vector<double> starts;
    for (const auto& note : notes)
        starts.push_back (note.start);

    // The key's release at the fourth step comes first and ends the pattern.
    ASSERT_EQ (starts.size(), 3u + 2u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (starts[(size_t) i], 0.3 + 0.25 * i, 1.0e-9) << i;
    EXPECT_NEAR (starts[3], 2.1, 1.0e-9) << "a later key starts a new grid at its own time";
    EXPECT_NEAR (starts[4], 2.35, 1.0e-9);
    EXPECT_EQ (arp->held().total(), 0);
}

TEST (MidiFxStepDevices, ArpeggiatorHoldSwingAndGate)
{
    // Hold: the pattern runs on after the keys are let go; a new hand replaces it.
    auto hold = make ("arpeggiator", { { 4, 1 } });
    auto notes = run (*hold, { on (0.1, 60), off (0.2, 60), on (2.1, 64), off (2.2, 64) }, 4.0, true);
    ASSERT_GE (notes.size(), 12u);
    EXPECT_EQ (notes[2].pitch, 60);
    EXPECT_EQ (notes.back().pitch, 64);

    // Swing 50 at 1/8: odd steps a sixteenth late; gate 200 overlaps the next step.
    auto swing = make ("arpeggiator", { { 1, 7 }, { 2, 200 }, { 5, 50 } });
    notes = run (*swing, { on (0.0, 60), on (0.0, 64), off (1.9, 60), off (1.9, 64) }, 3.0, true);
    ASSERT_GE (notes.size(), 4u);
    EXPECT_NEAR (notes[0].start, 0.0, 1.0e-9);
    EXPECT_NEAR (notes[1].start, 0.75, 1.0e-9);
    EXPECT_NEAR (notes[2].start, 1.0, 1.0e-9);
    EXPECT_GT (notes[0].end, notes[1].start);
}

TEST (MidiFxStepDevices, NoteRepeatRatesAndFade)
{
    for (const auto& [rate, step] : std::vector<std::pair<float, double>> { { 10.0f, 0.25 }, { 7.0f, 0.5 }, { 4.0f, 1.0 } })
    {
        auto repeat = make ("repeat", { { 0, rate } });
        const auto notes = run (*repeat, { on (0.0, 60), off (3.99, 60) }, 5.0, true);
        ASSERT_EQ (notes.size(), (size_t) std::llround (4.0 / step)) << rate;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_NEAR (notes[i].start, step * (double) i, 1.0e-9) << rate;
            EXPECT_NEAR (notes[i].end - notes[i].start, step / 2, 1.0e-9) << "gate 50";
        }
    }

    auto faded = make ("repeat", { { 0, 4 }, { 2, 50 } });
    const auto notes = run (*faded, { on (0.0, 60, 100), off (8.5, 60) }, 10.0, true);
    std::vector<int> velocities;
    for (const auto& note : notes)
        velocities.push_back (note.velocity);
    EXPECT_EQ (velocities, (std::vector<int> { 100, 50, 25, 12, 6, 3, 2, 1, 1 }));
}

TEST (MidiFxStepDevices, EuclideanHitsMatchThePublishedRhythms)
{
    // E(k, n) as published, up to rotation.
    struct Case
    {
        int k;
        int n;
        std::vector<int> hits;
    };

    const std::vector<Case> cases {
        { 5, 16, { 0, 4, 7, 10, 13 } }, { 3, 8, { 0, 3, 6 } },   { 5, 8, { 0, 2, 4, 5, 7 } },
        { 2, 5, { 0, 3 } },             { 4, 12, { 0, 3, 6, 9 } }, { 7, 16, { 0, 3, 5, 7, 10, 12, 14 } },
        { 0, 16, {} },                  { 4, 4, { 0, 1, 2, 3 } },
    };

    auto rotationsOf = [] (std::vector<int> hits, int n)
    {
        std::set<std::vector<int>> all;
        for (int r = 0; r < n; ++r)
        {
            std::vector<int> turned;
            for (const int h : hits)
                turned.push_back ((h + r) % n);
            std::sort (turned.begin(), turned.end());
            all.insert (turned);
        }
        return all;
    };

    for (const auto& c : cases)
    {
        auto euclid = make ("euclidean", { { 0, (float) c.n }, { 1, (float) c.k } });
        const auto notes = run (*euclid, {}, c.n * 0.25 + 0.1, true);

        std::vector<int> hits;
        for (const auto& note : notes)
            if (note.start < c.n * 0.25 - 1.0e-9)
                hits.push_back ((int) std::llround (note.start / 0.25));

        if (c.hits.empty())
            EXPECT_TRUE (hits.empty());
        else
            EXPECT_TRUE (rotationsOf (c.hits, c.n).count (hits) == 1) << "E(" << c.k << "," << c.n << ")";
    }

    // The accent on position 0 only; one note plays only while the song plays.
    auto accented = make ("euclidean");
    const auto notes = run (*accented, {}, 4.0, true);
    ASSERT_GE (notes.size(), 2u);
    EXPECT_EQ (notes[0].velocity, 115);
    EXPECT_EQ (notes[1].velocity, 100);
    EXPECT_EQ (notes[0].pitch, 36);

    auto stopped = make ("euclidean");
    const auto passing = run (*stopped, { on (0.1, 60), off (0.5, 60) }, 2.0, false);
    ASSERT_EQ (passing.size(), 1u) << "stopped: nothing of its own, the played note passes";
    EXPECT_EQ (passing[0].pitch, 60);

    // Held chord: every held note on each hit.
    auto chord = make ("euclidean", { { 5, 1 }, { 1, 16 } });
    const auto chords = run (*chord, { on (0.0, 60), on (0.0, 64), off (0.9, 60), off (0.9, 64) }, 1.0, true);
    EXPECT_EQ (chords.size(), 8u);
}
