#include "plugins/midifx/MidiFxBlocks.h"
#include "plugins/midifx/MidiFxContext.h"
#include "plugins/midifx/MidiFxDevice.h"
#include "plugins/midifx/MidiFxTrackNotes.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
struct Played
{
    int note;
    int velocity;

    bool operator== (const Played&) const = default;
};

std::ostream& operator<< (std::ostream& stream, const Played& p)
{
    return stream << p.note << "@" << p.velocity;
}

// A song channel: C major until bar 2, then D dorian; C major chord from 0,
// A minor from 4, none from 8, D/F# from 12; chromatic from bar 4.
TempoMap songChannel()
{
    TempoMap map;
    map.setKeys ({ { 0, 0, "major" }, { 2, 2, "dorian" }, { 4, 0, "chromatic" } });
    map.setChords ({ { 0.0, 0, "", -1 }, { 4.0, 9, "m", -1 }, { 12.0, 2, "", 6 } });
    return map;
}

// The notes a device plays for one note-on at a song position (offline context).
std::vector<Played> play (MidiFx::Device& device, int note, double at = 0.0, int velocity = 100,
                          const TempoMap& map = songChannel())
{
    MidiFx::Context context;
    context.prepare (map, at, at + 0.25, true);
    MidiFx::EventList in (8), out (64);
    in.append (MidiFx::makeNoteOn (at, 0, note, velocity));
    device.process (in, out, context);

    std::vector<Played> played;
    for (const auto& event : out)
        if (event.isNoteOn())
            played.push_back ({ event.note(), event.data2 });
    return played;
}

std::unique_ptr<MidiFx::Device> make (const char* type, std::map<int, float> params = {})
{
    auto device = MidiFx::restoreDevice (type, {});
    for (const auto& [index, value] : params)
        device->setParam (index, value);
    return device;
}
} // namespace

TEST (MidiFxRemapDevices, EachKindTurnsANoteIntoItsNotes)
{
    struct Case
    {
        const char* what;
        const char* type;
        std::map<int, float> params;
        int note;
        double at;
        std::vector<Played> out;
    };

    const std::vector<Case> cases {
        { "pitch up an octave", "pitch", { { 0, 12 } }, 60, 0.0, { { 72, 100 } } },
        { "pitch past 127 sounds nothing", "pitch", { { 0, 12 } }, 120, 0.0, {} },
        { "a step in C major: E to F", "pitch", { { 1, 1 } }, 64, 0.0, { { 65, 100 } } },
        { "a step in C major: F to G", "pitch", { { 1, 1 } }, 65, 0.0, { { 67, 100 } } },
        { "a step from C# keeps its offset", "pitch", { { 1, 1 } }, 61, 0.0, { { 63, 100 } } },
        { "chromatic steps are semitones", "pitch", { { 1, 2 } }, 60, 17.0, { { 62, 100 } } },
        { "D dorian: a step from E is F", "pitch", { { 1, 1 } }, 64, 9.0, { { 65, 100 } } },

        { "scale nearest: C# to C", "scale", {}, 61, 0.0, { { 60, 100 } } },
        { "scale nearest: F# to F", "scale", {}, 66, 0.0, { { 65, 100 } } },
        { "scale up: C# to D", "scale", { { 0, 1 } }, 61, 0.0, { { 62, 100 } } },
        { "scale down: D# to D", "scale", { { 0, 2 } }, 63, 0.0, { { 62, 100 } } },
        { "scale remove: C# left out", "scale", { { 0, 3 } }, 61, 0.0, {} },
        { "scale remove keeps D", "scale", { { 0, 3 } }, 62, 0.0, { { 62, 100 } } },
        { "chromatic keeps everything", "scale", { { 0, 3 } }, 61, 17.0, { { 61, 100 } } },

        { "triad on C", "chord", {}, 60, 0.0, { { 60, 100 }, { 64, 85 }, { 67, 85 } } },
        { "triad on D is minor", "chord", {}, 62, 0.0, { { 62, 100 }, { 65, 85 }, { 69, 85 } } },
        { "first inversion", "chord", { { 1, 1 } }, 60, 0.0, { { 64, 85 }, { 67, 85 }, { 72, 85 } } },
        { "chromatic: major on the note", "chord", {}, 62, 17.0, { { 62, 100 }, { 66, 85 }, { 69, 85 } } },
        { "power", "chord", { { 0, 7 } }, 60, 0.0, { { 60, 100 }, { 67, 85 }, { 72, 85 } } },
        { "open voicing", "chord", { { 2, 1 } }, 60, 0.0, { { 60, 100 }, { 67, 85 }, { 76, 85 } } },
        { "seventh, added at 50", "chord", { { 0, 1 }, { 3, 50 } }, 60, 0.0,
          { { 60, 100 }, { 64, 50 }, { 67, 50 }, { 71, 50 } } },

        { "range keeps inside", "range", { { 0, 60 }, { 1, 64 } }, 62, 0.0, { { 62, 100 } } },
        { "range folds 50 up to 62", "range", { { 0, 60 }, { 1, 64 } }, 50, 0.0, { { 62, 100 } } },
        { "range leaves 55 out", "range", { { 0, 60 }, { 1, 64 } }, 55, 0.0, {} },
        { "range folds down", "range", { { 0, 36 }, { 1, 96 } }, 110, 0.0, { { 86, 100 } } },
        { "range ends either way round", "range", { { 0, 96 }, { 1, 36 } }, 30, 0.0, { { 42, 100 } } },
        { "range remove", "range", { { 0, 60 }, { 1, 64 }, { 2, 0 } }, 50, 0.0, {} },

        { "random at chance 0 passes", "random", { { 0, 0 } }, 61, 0.0, { { 61, 100 } } },
        { "random skip 100 leaves out", "random", { { 3, 100 } }, 61, 0.0, {} },
        { "random up one step, always", "random", { { 0, 100 }, { 1, 1 }, { 2, 1 } }, 64, 0.0, { { 65, 100 } } },
        { "random down one step from C#", "random", { { 0, 100 }, { 1, 1 }, { 2, 2 } }, 61, 0.0, { { 59, 100 } } },

        { "map D to F#", "transposeMap", { { 2, 6 } }, 62, 0.0, { { 66, 100 } } },
        { "map C to F# goes down a tritone", "transposeMap", { { 0, 6 } }, 60, 0.0, { { 54, 100 } } },
        { "map leaves E out", "transposeMap", { { 4, 12 } }, 64, 0.0, {} },
        { "map keeps the rest", "transposeMap", { { 4, 12 } }, 65, 0.0, { { 65, 100 } } },

        { "follow C: D to C", "followChords", {}, 62, 0.0, { { 60, 100 } } },
        { "follow C: F to E", "followChords", {}, 65, 0.0, { { 64, 100 } } },
        { "follow C: A to G", "followChords", {}, 69, 0.0, { { 67, 100 } } },
        { "follow C up: D to E", "followChords", { { 0, 1 } }, 62, 0.0, { { 64, 100 } } },
        { "follow Am: B to C", "followChords", {}, 71, 5.0, { { 72, 100 } } },
        { "follow Am: G to A", "followChords", {}, 67, 9.0, { { 69, 100 } } },
        { "slash chord bass: F#", "followChords", { { 1, 1 } }, 64, 13.0, { { 66, 100 } } },
        { "bass of C down", "followChords", { { 0, 2 }, { 1, 1 } }, 64, 0.0, { { 60, 100 } } },
        { "bass of C nearest (a tie goes down)", "followChords", { { 1, 1 } }, 66, 0.0, { { 60, 100 } } },
    };

    for (const auto& c : cases)
    {
        auto device = make (c.type, c.params);
        EXPECT_EQ (play (*device, c.note, c.at), c.out) << c.what;
    }

    auto follow = make ("followChords");
    EXPECT_EQ (play (*follow, 61, 0.0, 100, TempoMap()), (std::vector<Played> { { 61, 100 } })) << "no chord: unchanged";
}

TEST (MidiFxRemapDevices, NoteOffsEndExactlyWhatEachKeyStarted)
{
    auto device = make ("chord");
    MidiFx::Context context;
    context.prepare (songChannel(), 0.0, 1.0, true);
    MidiFx::EventList in (8), out (64);

    in.append (MidiFx::makeNoteOn (0.0, 2, 60, 100));
    device->process (in, out, context);
    ASSERT_EQ (out.size(), 3);

    // The shape changes while the key is down: its end still ends the triad.
    device->setParam (0, 7.0f);
    in.clear();
    out.clear();
    in.append (MidiFx::makeNoteOff (0.5, 2, 60));
    device->process (in, out, context);
    std::vector<int> ended;
    for (const auto& event : out)
    {
        EXPECT_TRUE (event.isNoteOff());
        EXPECT_EQ (event.channel(), 2);
        ended.push_back (event.note());
    }
    EXPECT_EQ (ended, (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ (device->held().total(), 0);

    // A key struck twice: the first notes end before the second start.
    in.clear();
    out.clear();
    auto pitch = make ("pitch", { { 0, 12 } });
    in.append (MidiFx::makeNoteOn (0.0, 0, 60, 100));
    in.append (MidiFx::makeNoteOn (0.1, 0, 60, 100));
    pitch->process (in, out, context);
    ASSERT_EQ (out.size(), 3);
    EXPECT_TRUE (out[1].isNoteOff());
    EXPECT_EQ (out[1].note(), 72);

    // A key whose note was left out swallows its end; an end never started passes.
    auto transposed = make ("pitch", { { 0, 12 } });
    in.clear();
    out.clear();
    in.append (MidiFx::makeNoteOn (0.0, 0, 120, 100));
    in.append (MidiFx::makeNoteOff (0.1, 0, 120));
    in.append (MidiFx::makeNoteOff (0.2, 0, 50));
    transposed->process (in, out, context);
    ASSERT_EQ (out.size(), 1);
    EXPECT_EQ (out[0].note(), 50);

    // After a flush the mapping is forgotten: a late end passes unchanged.
    in.clear();
    out.clear();
    in.append (MidiFx::makeNoteOn (0.0, 0, 60, 100));
    transposed->process (in, out, context);
    out.clear();
    transposed->flush (out, 0.3);
    ASSERT_EQ (out.size(), 1);
    EXPECT_EQ (out[0].note(), 72);
    in.clear();
    out.clear();
    in.append (MidiFx::makeNoteOff (0.4, 0, 60));
    transposed->process (in, out, context);
    ASSERT_EQ (out.size(), 1);
    EXPECT_EQ (out[0].note(), 60);
}

TEST (MidiFxRemapDevices, HarmonizeFollowsAnotherTracksLiveAndClipNotes)
{
    auto device = make ("harmonize", { { 0, 7 } });
    EXPECT_EQ (device->followedTrack(), 7);

    // Offline: track 7's clips hold C-E-G from 0 to 4.
    auto& notes = MidiFx::trackNotes();
    notes.setClipNotes (7, { { 48, 0.0, 4.0 }, { 52, 0.0, 4.0 }, { 55, 0.0, 4.0 } });
    const TempoMap map;
    EXPECT_EQ (play (*device, 62, 1.0, 100, map), (std::vector<Played> { { 60, 100 } }));
    EXPECT_EQ (play (*device, 62, 5.0, 100, map), (std::vector<Played> { { 60, 100 } })) << "the last chord";

    auto asPlayed = make ("harmonize", { { 0, 7 }, { 2, 1 } });
    EXPECT_EQ (play (*asPlayed, 62, 5.0, 100, map), (std::vector<Played> { { 62, 100 } }));
    auto leaveOut = make ("harmonize", { { 0, 7 }, { 2, 2 } });
    EXPECT_EQ (play (*leaveOut, 62, 5.0, 100, map), (std::vector<Played> {}));
    notes.clearClipNotes();

    // Live: what track 7 sounds at the note's sample in this block.
    auto live = make ("harmonize", { { 0, 7 }, { 2, 1 } });
    Transport transport;
    midifx_test::playBlock (transport, map, { { 0.0, 0, 512 } });
    MidiFx::Context context;
    context.prepareLive (transport, 0.0, 512);

    juce::MidiBuffer followed;
    followed.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 256);  // A from sample 256
    notes.blockCounter.fetch_add (1);
    notes.record (7, followed);

    MidiFx::EventList in (8), out (16);
    in.append (MidiFx::makeNoteOn (context.timeAtSample (100), 0, 59, 100));
    in.append (MidiFx::makeNoteOn (context.timeAtSample (300), 0, 62, 100));
    live->process (in, out, context);
    ASSERT_EQ (out.size(), 2);
    EXPECT_EQ (out[0].note(), 59) << "before the A: as played";
    EXPECT_EQ (out[1].note(), 57) << "D fits down to the A";
}
