#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

// An instrument track's MIDI inputs: the list cleaned, and only a change of
// the tracks it hears counting as a change of what it plays.

namespace
{
struct TrackMidiInputs : ::testing::Test
{
    TrackMidiInputs() { engine.deviceManager().closeAudioDevice(); }

    Track& track (int id) { return *engine.findTrack (id); }

    AudioEngine engine;
    const int lead = engine.addTrack (Track::instrumentKind, 0);
    const int other = engine.addTrack (Track::instrumentKind, 0);
    const int listener = engine.addTrack (Track::instrumentKind, 0);
};
} // namespace

TEST_F (TrackMidiInputs, TheListIsCleanedAndOnlyHeardTracksChangeTheTrack)
{
    const auto heard = [] (int id) { return "track:" + juce::String (id); };

    struct Case
    {
        const char* what;
        juce::StringArray before;
        juce::StringArray given;
        juce::StringArray kept;
        bool changesTrack;
    };

    const Case cases[] = {
        { "repeats and blanks dropped", {}, { "Keys", "Keys", "", "  \t", "Pads" }, { "Keys", "Pads" }, false },
        { "a hardware input swapped", { "Keys" }, { "Pads" }, { "Pads" }, false },
        { "a track heard", { "Keys" }, { "Keys", heard (2) }, { "Keys", heard (2) }, true },
        { "the heard tracks reordered", { heard (2), heard (3) }, { heard (3), heard (2) }, { heard (3), heard (2) }, false },
        { "a heard track repeated", { heard (2) }, { heard (2), heard (2) }, { heard (2) }, false },
        { "a heard track let go", { heard (2), "Keys" }, { "Keys" }, { "Keys" }, true },
        { "names compared exactly", { "Keys" }, { "keys", "Keys" }, { "keys", "Keys" }, false },
    };

    for (const auto& c : cases)
    {
        track (lead).midiInputs = c.before;
        track (lead).frozenFile = "/frozen/lead.wav";
        track (listener).midiInputs = { heard (lead) };
        track (listener).frozenFile = "/frozen/listener.wav";
        const int changes = track (lead).changeCount;

        engine.setMidiInputs (lead, c.given);

        EXPECT_EQ (track (lead).midiInputs, c.kept) << c.what;
        EXPECT_EQ (track (lead).changeCount, changes + (c.changesTrack ? 1 : 0)) << c.what;
        EXPECT_EQ (track (lead).isFrozen(), ! c.changesTrack) << c.what;
        // A track that hears this one heard something else.
        EXPECT_EQ (track (listener).isFrozen(), ! c.changesTrack) << c.what;
    }
}

TEST_F (TrackMidiInputs, OnlyInstrumentTracksTakeMidiInputs)
{
    const int audio = engine.addTrack (Track::audioKind, 0);
    const int fx = engine.addTrack (Track::fxKind, 0);

    for (const int id : { audio, fx })
    {
        engine.setMidiInputs (id, { "Keys", "track:1" });
        EXPECT_TRUE (track (id).midiInputs.isEmpty());
    }

    engine.setMidiInputs (999, { "Keys" });  // no such track: nothing happens
    engine.setMidiInputs (other, { "Keys" });
    EXPECT_EQ (track (other).midiInputs, juce::StringArray { "Keys" });
}
