#include "plugins/midifx/MidiFxContext.h"
#include "plugins/midifx/MidiFxDevice.h"

#include <gtest/gtest.h>

#include <map>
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
    device->seedRandom (1234);
    for (const auto& [index, value] : params)
        device->setParam (index, value);
    return device;
}

// Runs events through a device in blocks of a quarter note (offline contexts
// over a song at 120 bpm, C major, or live ones when live is set) and pairs
// what comes out into notes.
std::vector<Note> run (MidiFx::Device& device, std::vector<MidiFx::Event> events, double until = 16.0, bool offline = true)
{
    const TempoMap map;
    MidiFx::Context context;
    MidiFx::EventList in (256), out (1024);
    std::vector<MidiFx::Event> all;
    size_t next = 0;

    for (double d = 0.0; d < until; d += 0.25)
    {
        context.prepare (map, d, d + 0.25, true);
        context.offline = offline;
        in.clear();
        for (; next < events.size() && events[next].time < d + 0.25; ++next)
            in.append (events[next]);
        out.clear();
        device.process (in, out, context);
        all.insert (all.end(), out.begin(), out.end());
    }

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
} // namespace

TEST (MidiFxTimingDevices, VelocityAndItsCurves)
{
    struct Case
    {
        const char* what;
        const char* type;
        std::map<int, float> params;
        int in;
        int out;
    };

    const std::vector<Case> cases {
        { "scale: 127 to high", "velocity", { { 1, 40 }, { 2, 100 } }, 127, 100 },
        { "scale: 1 to low", "velocity", { { 1, 40 }, { 2, 100 } }, 1, 40 },
        { "fixed", "velocity", { { 0, 1 }, { 2, 90 } }, 20, 90 },
        { "curve up raises soft notes", "velocity", { { 3, 100 } }, 16, 76 },
        { "curve: 64 stays 64", "velocityCurve", {}, 64, 64 },
        { "curve +100: 64 to 97", "velocityCurve", { { 0, 100 } }, 64, 97 },
        { "curve -100 lowers", "velocityCurve", { { 0, -100 } }, 64, 24 },
        { "curve range", "velocityCurve", { { 1, 50 }, { 2, 60 } }, 127, 60 },
    };

    for (const auto& c : cases)
    {
        auto device = make (c.type, c.params);
        const auto notes = run (*device, { on (0.0, 60, c.in), off (1.0, 60) }, 2.0);
        ASSERT_EQ (notes.size(), 1u) << c.what;
        EXPECT_EQ (notes[0].velocity, c.out) << c.what;
    }

    // Random spread stays within its range.
    auto spread = make ("velocity", { { 4, 10 } });
    for (int i = 0; i < 50; ++i)
    {
        const auto notes = run (*spread, { on (0.0, 60, 64), off (0.1, 60) }, 0.5);
        ASSERT_EQ (notes.size(), 1u);
        EXPECT_GE (notes[0].velocity, 54);
        EXPECT_LE (notes[0].velocity, 74);
    }
}

TEST (MidiFxTimingDevices, NoteLengths)
{
    // Fixed 1/8 at gate 100: half a quarter note whatever the key's length.
    auto fixed = make ("length");
    auto notes = run (*fixed, { on (0.0, 60), off (3.0, 60), on (4.0, 62), off (4.1, 62) });
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_DOUBLE_EQ (notes[0].end, 0.5);
    EXPECT_DOUBLE_EQ (notes[1].end, 4.5);

    // Stretch 200: a quarter note held lasts two.
    auto stretch = make ("length", { { 0, 1 } });
    notes = run (*stretch, { on (1.0, 60), off (2.0, 60) });
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_DOUBLE_EQ (notes[0].end, 3.0);

    // Legato with 1/4: C rings until E starts; a chord's notes don't cut
    // each other; the last ends a quarter note after its release.
    auto legato = make ("length", { { 0, 2 }, { 1, 4 } });
    notes = run (*legato, { on (0.0, 60), off (0.5, 60), on (0.75, 64), on (0.75, 67), off (1.0, 64), off (1.0, 67),
                            on (1.5, 72), off (2.0, 72) });
    ASSERT_EQ (notes.size(), 4u);
    EXPECT_DOUBLE_EQ (notes[0].end, 0.75) << "C until E";
    EXPECT_DOUBLE_EQ (notes[1].end, 1.5) << "the chord rings until the next note";
    EXPECT_DOUBLE_EQ (notes[2].end, 1.5);
    EXPECT_DOUBLE_EQ (notes[3].end, 3.0) << "the last note";
}

TEST (MidiFxTimingDevices, EchoesRepeatAtTempoSofterEachTime)
{
    auto echo = make ("echo");
    auto notes = run (*echo, { on (0.0, 60, 100), off (0.25, 60) });
    ASSERT_EQ (notes.size(), 4u);
    const double starts[] { 0.0, 0.75, 1.5, 2.25 };
    const int velocities[] { 100, 70, 49, 34 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_DOUBLE_EQ (notes[i].start, starts[i]) << i;
        EXPECT_EQ (notes[i].velocity, velocities[i]) << i;
        EXPECT_DOUBLE_EQ (notes[i].end, starts[i] + 0.25) << "each echo lasts as the key was held";
        EXPECT_EQ (notes[i].pitch, 60);
    }

    auto stepping = make ("echo", { { 3, 1 } });
    notes = run (*stepping, { on (0.0, 60, 100), off (0.25, 60) });
    ASSERT_EQ (notes.size(), 4u);
    EXPECT_EQ (notes[1].pitch, 62);
    EXPECT_EQ (notes[2].pitch, 64);
    EXPECT_EQ (notes[3].pitch, 65);

    auto wet = make ("echo", { { 4, 0 } });
    notes = run (*wet, { on (0.0, 60, 100), off (0.25, 60) });
    ASSERT_EQ (notes.size(), 3u) << "without the original only the echoes sound";
    EXPECT_DOUBLE_EQ (notes[0].start, 0.75);
    EXPECT_EQ (wet->held().total(), 0);
}

TEST (MidiFxTimingDevices, StrumsSpreadChordsInOrder)
{
    // 30 ms at 120 bpm: 0.06 quarter notes a string.
    auto strum = make ("strum");
    auto notes = run (*strum, { on (0.0, 67), on (0.0, 60), on (0.0, 64), off (1.0, 60), off (1.0, 64), off (1.0, 67) });
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].pitch, 60);
    EXPECT_EQ (notes[1].pitch, 64);
    EXPECT_EQ (notes[2].pitch, 67);
    EXPECT_DOUBLE_EQ (notes[0].start, 0.0);
    EXPECT_NEAR (notes[1].start, 0.06, 1.0e-12);
    EXPECT_NEAR (notes[2].start, 0.12, 1.0e-12);
    EXPECT_NEAR (notes[2].end, 1.12, 1.0e-12) << "the note-offs keep the delays";

    // Alternate: up, down, up on chords far apart.
    auto alternate = make ("strum", { { 1, 2 } });
    std::vector<MidiFx::Event> chords;
    for (int c = 0; c < 3; ++c)
        for (const int pitch : { 60, 64, 67 })
            chords.push_back (on (c * 2.0, pitch));
    for (int c = 0; c < 3; ++c)
        for (const int pitch : { 60, 64, 67 })
            chords.push_back (off (c * 2.0 + 1.0, pitch));
    std::stable_sort (chords.begin(), chords.end(), [] (const auto& a, const auto& b) { return a.time < b.time; });
    notes = run (*alternate, chords);
    ASSERT_EQ (notes.size(), 9u);
    EXPECT_EQ (notes[0].pitch, 60);
    EXPECT_EQ (notes[3].pitch, 67);
    EXPECT_EQ (notes[6].pitch, 60);
}

TEST (MidiFxTimingDevices, HumanizeStaysInItsRanges)
{
    for (const bool offline : { false, true })
    {
        auto humanize = make ("humanize", { { 0, 20 }, { 1, 10 }, { 2, 20 } });
        std::vector<MidiFx::Event> events;
        for (int i = 0; i < 16; ++i)
        {
            events.push_back (on (i * 1.0, 60, 64));
            events.push_back (off (i * 1.0 + 0.5, 60));
        }

        const auto notes = run (*humanize, events, 20.0, offline);
        ASSERT_EQ (notes.size(), 16u);
        const double timing = 20.0 / 60000.0 * 120.0;

        for (size_t i = 0; i < notes.size(); ++i)
        {
            const double played = (double) i;
            if (offline)
            {
                EXPECT_GE (notes[i].start, played - timing / 2 - 1.0e-9);
                EXPECT_LE (notes[i].start, played + timing / 2 + 1.0e-9);
            }
            else
            {
                EXPECT_GE (notes[i].start, played) << "live never early";
                EXPECT_LE (notes[i].start, played + timing + 1.0e-9);
                EXPECT_GE (notes[i].end, played + 0.5) << "live never ends before the release";
            }
            EXPECT_GE (notes[i].velocity, 54);
            EXPECT_LE (notes[i].velocity, 74);
        }
        EXPECT_EQ (humanize->held().total(), 0);
    }
}
