#include "song/MidiClip.h"
#include "song/SongFile.h"

#include "support/Json.h"
#include "support/song/SongBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
using testing_support::parse;
using testing_support::compact;
using testing_support::compactJson;
const juce::String songFile { "/home/user/Songs/Tune/Tune.tksong" };




// Every field, so a failed comparison shows what differs (the song file's form
// leaves out what it doesn't write).
std::string describe (const MidiClip& c)
{
    juce::String text;
    text << "id=" << c.id << " start=" << c.start << " length=" << c.length << " offset=" << c.offset
         << " muted=" << (int) c.muted << " seed=" << (juce::int64) c.seed << " notes=" << (int) c.notes.size()
         << " pitchBend=" << (int) c.pitchBend.size() << " aftertouch=" << (int) c.aftertouch.size()
         << " audioFile=" << c.audioFile << " audioOffset=" << c.audioOffset << " audioLength=" << c.audioLength
         << " gain=" << c.gain << " fadeIn=" << c.fadeIn << " fadeOut=" << c.fadeOut << " sourceFile=" << c.sourceFile
         << " sourceOffset=" << c.sourceOffset << " sourceLength=" << c.sourceLength
         << " sourceTempo=" << c.sourceTempo << " pitch=" << c.pitch << " reversed=" << (int) c.reversed
         << " followTempo=" << (int) c.followTempo << " effect=" << (c.effect != nullptr ? c.effect->pluginId : "-")
         << " warp=" << (int) c.warp.size() << " silence=" << (int) c.silence.on << "," << c.silence.threshold << ","
         << c.silence.shortest << "," << c.silence.fade << " envelopes=";

    for (const auto& e : c.envelopes)
        text << e.key << "(" << (int) e.points.size() << ")";

    return text.toStdString();
}

MidiClip clip (std::function<void (MidiClip&)> change)
{
    MidiClip c;
    change (c);
    return c;
}

// The Echo of a VST3 file.
std::shared_ptr<const ClipEffect> effect (const char* pluginId, juce::MemoryBlock state = {})
{
    return song_test::clipEffect (pluginId, "Echo", "VST3", "/usr/lib/vst3/Echo.vst3", std::move (state));
}
} // namespace

TEST (MidiClip, ReadsClipObjects)
{
    struct Case
    {
        const char* json;
        MidiClip expected;
    };

    const std::vector<Case> cases {
        { "{}", {} },
        { "[1, 2]", {} },
        { R"({"id": 7, "start": -3, "length": -1, "offset": 2.5, "muted": true})",
          clip ([] (auto& c) { c.length = -1; c.offset = 2.5; c.muted = true; }) },
        { R"({"start": "2", "length": "8", "offset": null, "muted": "yes"})", {} },
        { R"({"start": 3, "muted": 1})", clip ([] (auto& c) { c.start = 3; }) },
        { R"({"seed": 4294967297})", clip ([] (auto& c) { c.seed = 1; }) },
        { R"({"seed": -1})", clip ([] (auto& c) { c.seed = 0xffffffffu; }) },
        { R"({"seed": 2.5})", clip ([] (auto& c) { c.seed = 2; }) },
        { R"({"seed": 1e30})", clip ([] (auto& c) { c.seed = 1e30 - std::floor (1e30 / 4294967296.0) * 4294967296.0; }) },
        // Audio keys on a clip without an audio file are ignored.
        { R"({"audioFile": "", "gain": 6, "fadeIn": 1, "warp": [[0, 0]], "silence": {}, "effect": {"pluginId": "x"}})", {} },
        { R"({"audioFile": 5, "gain": 6})", {} },
        { R"({"audioFile": "/a.wav", "audioOffset": -2, "audioLength": 3.5, "gain": -80, "fadeIn": -1, "fadeOut": 0.25})",
          clip ([] (auto& c) { c.audioFile = "/a.wav"; c.audioOffset = -2; c.audioLength = 3.5; c.gain = -60; c.fadeOut = 0.25; }) },
        { R"({"audioFile": "/a.wav", "gain": 20})", clip ([] (auto& c) { c.audioFile = "/a.wav"; c.gain = 12; }) },
        // Source keys count only with a source file.
        { R"({"audioFile": "/a.wav", "sourceTempo": 120, "pitch": 3, "reversed": true, "followTempo": true})",
          clip ([] (auto& c) { c.audioFile = "/a.wav"; }) },
        { R"({"audioFile": "/a.wav", "sourceFile": "/s.wav", "sourceOffset": -1, "sourceLength": 2,
              "sourceTempo": 500, "pitch": -30, "reversed": true, "followTempo": true})",
          clip ([] (auto& c)
                {
                    c.audioFile = "/a.wav";
                    c.sourceFile = "/s.wav";
                    c.sourceLength = 2;
                    c.sourceTempo = 400;
                    c.pitch = -24;
                    c.reversed = true;
                    c.followTempo = true;
                }) },
        { R"({"audioFile": "/a.wav", "sourceFile": "/s.wav", "followTempo": true})",
          clip ([] (auto& c) { c.audioFile = "/a.wav"; c.sourceFile = "/s.wav"; }) },
        { R"({"audioFile": "/a.wav", "sourceFile": "/s.wav", "sourceTempo": -5, "pitch": 30})",
          clip ([] (auto& c) { c.audioFile = "/a.wav"; c.sourceFile = "/s.wav"; c.pitch = 24; }) },
        { R"({"audioFile": "/a.wav", "silence": {"threshold": -200, "shortest": 0, "fade": 5}})",
          clip ([] (auto& c) { c.audioFile = "/a.wav"; c.silence = { true, -120, 0.01, 1 }; }) },
        // The audio file decides which envelope keys a clip keeps.
        { R"({"envelopes": [{"key": "gain", "points": [[0, 1]]}, {"key": "cc:7", "points": [[0, 1]]}]})",
          clip ([] (auto& c) { c.envelopes = { { "cc:7", { { 0, 1 } } } }; }) },
        { R"({"audioFile": "/a.wav", "envelopes": [{"key": "gain", "points": [[0, 1]]}, {"key": "cc:7", "points": [[0, 1]]}]})",
          clip ([] (auto& c) { c.audioFile = "/a.wav"; c.envelopes = { { "gain", { { 0, 1 } } } }; }) },
        { R"({"pitchBend": [[1, 9000], [0.5, -9000], [1, 100]], "aftertouch": [[0, 300]]})",
          clip ([] (auto& c) { c.pitchBend = { { 0.5, -8192 }, { 1, 100 } }; c.aftertouch = { { 0, 127 } }; }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto read = SongFile::readClip (parse (c.json), songFile);
        EXPECT_TRUE (read == c.expected) << describe (read) << "\nexpected " << describe (c.expected);
    }
}

TEST (MidiClip, ReadsNotesSkippingShortArrays)
{
    const auto read = SongFile::readClip (parse (R"({"notes": [[60, 0, 1, 100], [61, 1, 1], "x", [62, 2, 1, 90, 1]]})"),
                                          songFile);
    ASSERT_EQ (read.notes.size(), 2u);
    EXPECT_EQ (read.notes[0].pitch, 60);
    EXPECT_EQ (read.notes[1].pitch, 62);
    EXPECT_TRUE (read.notes[1].muted);
}

TEST (MidiClip, ResolvesAndStoresAudioPaths)
{
    struct Case
    {
        const char* stored;
        const char* full;
    };

    const std::vector<Case> cases {
        { "Audio/take 1.wav", "/home/user/Songs/Tune/Audio/take 1.wav" },
        { "Audio\\take 1.wav", "/home/user/Songs/Tune/Audio/take 1.wav" },
        { "/home/user/Samples/kick.wav", "/home/user/Samples/kick.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        auto* object = new juce::DynamicObject();
        object->setProperty ("audioFile", c.stored);
        object->setProperty ("sourceFile", c.stored);
        const auto read = SongFile::readClip (juce::var (object), songFile);
        EXPECT_EQ (read.audioFile, c.full);
        EXPECT_EQ (read.sourceFile, c.full);
    }

    const auto inside = SongFile::writeClip (clip ([] (auto& c)
                                                   {
                                                       c.audioFile = "/home/user/Songs/Tune/Audio/take 1.wav";
                                                       c.sourceFile = "/home/user/Samples/kick.wav";
                                                   }),
                                             songFile);
    EXPECT_EQ (inside["audioFile"].toString(), "Audio/take 1.wav");
    EXPECT_EQ (inside["sourceFile"].toString(), "/home/user/Samples/kick.wav");
}

TEST (MidiClip, ReadsWarpMapsWholeOrNotAtAll)
{
    struct Case
    {
        const char* json;
        std::vector<WarpPoint> expected;
    };

    const std::vector<Case> cases {
        { "[[0, 0], [1, 0.5], [2, 0.5]]", { { 0, 0 }, { 1, 0.5 }, { 2, 0.5 } } },
        { "[[0, 0], [1, 0.5], [1, 2]]", {} },
        { "[[0, 0], [1, 0.5], [2, 0.4]]", {} },
        { "[[0, 0], [1, -1]]", {} },
        { "[[0, 0], [1, \"2\"]]", {} },
        { "[[0, 0], [1], 7, \"x\", [2, 3, 4]]", { { 0, 0 }, { 2, 3 } } },
        { "[]", {} },
        { "{\"0\": [0, 0]}", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        EXPECT_EQ (SongFile::readWarp (parse (c.json)), c.expected);
    }
}

TEST (MidiClip, SilenceSettings)
{
    struct Case
    {
        const char* json;
        SilenceSettings expected;
    };

    const std::vector<Case> cases {
        { "{}", { true, -50, 0.15, 0.01 } },
        { R"({"threshold": -200, "shortest": 0, "fade": 5})", { true, -120, 0.01, 1 } },
        { R"({"threshold": 3, "shortest": 20, "fade": 0})", { true, 0, 10, 0.001 } },
        { R"({"threshold": "-20", "shortest": 0.5})", { true, -50, 0.5, 0.01 } },
        { "null", {} },
        { "-20", {} },
        { "[]", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto read = SilenceSettings::fromVar (parse (c.json));
        EXPECT_EQ (read.on, c.expected.on);
        EXPECT_EQ (read.threshold, c.expected.threshold);
        EXPECT_EQ (read.shortest, c.expected.shortest);
        EXPECT_EQ (read.fade, c.expected.fade);
    }

    const SilenceSettings offA { false, -50, 0.15, 0.01 }, offB { false, -10, 1, 0.5 };
    const SilenceSettings onA { true, -50, 0.15, 0.01 }, onB { true, -49.9, 0.15, 0.01 };
    const SilenceSettings onNaN { true, std::numeric_limits<double>::quiet_NaN(), 0.15, 0.01 };
    EXPECT_TRUE (SilenceSettings::equals (offA, offB));
    EXPECT_FALSE (SilenceSettings::equals (onA, onB));
    EXPECT_FALSE (SilenceSettings::equals (onA, offA));
    EXPECT_TRUE (SilenceSettings::equals (onA, onA));
    EXPECT_FALSE (SilenceSettings::equals (onNaN, onNaN));
}

TEST (MidiClip, ReadsEffects)
{
    const auto read = [] (const char* effectJson)
    {
        const auto json = juce::String (R"({"audioFile": "/a.wav", "effect": )") + effectJson + "}";
        return SongFile::readClip (juce::JSON::parse (json), songFile).effect;
    };

    EXPECT_EQ (read (R"({"file": "/x.vst3", "name": "Echo"})"), nullptr);
    EXPECT_EQ (read (R"({"pluginId": ""})"), nullptr);
    EXPECT_EQ (read (R"({"pluginId": 12})"), nullptr);
    EXPECT_EQ (read ("\"echo\""), nullptr);

    const auto full = read (R"({"file": "Plugins/Echo.vst3", "pluginId": "echo", "name": "Echo", "format": "VST3", "state": "AAEC/w=="})");
    ASSERT_NE (full, nullptr);
    EXPECT_EQ (full->file, "Plugins/Echo.vst3"); // the path rule doesn't apply to plugin files
    EXPECT_EQ (full->pluginId, "echo");
    EXPECT_EQ (full->name, "Echo");
    EXPECT_EQ (full->format, "VST3");
    const unsigned char expectedState[] { 0, 1, 2, 255 };
    EXPECT_EQ (full->state, juce::MemoryBlock (expectedState, sizeof (expectedState)));

    const auto bare = read (R"({"pluginId": "echo"})");
    ASSERT_NE (bare, nullptr);
    EXPECT_EQ (bare->file, "");
    EXPECT_EQ (bare->serial, full->serial + 1);

    for (const auto* state : { "\"not base64!\"", "\"AAE\"", "\"A===\"", "\"AA==AAAA\"", "\"AAEC\\n/w==\"" })
    {
        SCOPED_TRACE (state);
        const auto bad = read ((juce::String (R"({"pluginId": "echo", "state": )") + state + "}").toRawUTF8());
        ASSERT_NE (bad, nullptr);
        EXPECT_EQ (bad->state.getSize(), 0u);
    }

    // Every record made draws the next serial; copies keep theirs.
    const ClipEffect made;
    const auto copy = made;
    EXPECT_GT (made.serial, bare->serial);
    EXPECT_EQ (copy.serial, made.serial);
}

TEST (MidiClip, WritesClipObjects)
{
    struct Case
    {
        const char* name;
        MidiClip clip;
        const char* expected;
    };

    const unsigned char state[] { 0, 1, 2, 255 };

    const std::vector<Case> cases {
        { "empty MIDI clip", {}, R"({"start": 0.0, "length": 4.0, "offset": 0.0, "notes": []})" },
        { "muted MIDI clip with lanes",
          clip ([] (auto& c)
                {
                    c.id = 9;
                    c.start = 8;
                    c.muted = true;
                    c.seed = 0xffffffffu;
                    MidiNote n;
                    n.velocity = 100.0f / 127.0f;
                    c.notes = { n };
                    c.pitchBend = { { 0.5, -8192 } };
                    c.aftertouch = { { 1, 64 } };
                    c.envelopes = { { "cc:7", { { 0, 100 } } } };
                    c.gain = 6; // not an audio clip: never written
                }),
          R"({"start": 8.0, "length": 4.0, "offset": 0.0, "notes": [[60, 0.0, 0.25, 100]], "muted": true,
              "seed": 4294967295, "pitchBend": [[0.5, -8192]], "aftertouch": [[1.0, 64]],
              "envelopes": [{"key": "cc:7", "points": [[0.0, 100.0]]}]})" },
        { "audio clip without a source",
          clip ([] (auto& c)
                {
                    c.audioFile = "/home/user/Songs/Tune/take.wav";
                    c.audioLength = 2;
                    c.gain = -3;
                    c.pitch = 5; // only written with a source
                    c.followTempo = true;
                }),
          R"({"start": 0.0, "length": 4.0, "offset": 0.0, "notes": [], "audioFile": "take.wav", "audioOffset": 0.0,
              "audioLength": 2.0, "gain": -3.0, "fadeIn": 0.0, "fadeOut": 0.0})" },
        { "audio clip with everything",
          clip ([&] (auto& c)
                {
                    c.audioFile = "/tmp/render.wav";
                    c.audioOffset = 0.5;
                    c.audioLength = 2;
                    c.fadeIn = 0.1;
                    c.sourceFile = "/home/user/Songs/Tune/Audio/orig.wav";
                    c.sourceOffset = 1;
                    c.sourceLength = 3;
                    c.sourceTempo = 120;
                    c.pitch = -2;
                    c.reversed = true;
                    c.followTempo = true;
                    c.warp = { { 0, 0 }, { 1, 1.5 } };
                    c.silence = { true, -40, 0.2, 0.02 };
                    c.effect = effect ("echo", juce::MemoryBlock (state, sizeof (state)));
                    c.envelopes = { { "gain", { { 0, -6 } } } };
                }),
          R"({"start": 0.0, "length": 4.0, "offset": 0.0, "notes": [],
              "envelopes": [{"key": "gain", "points": [[0.0, -6.0]]}],
              "audioFile": "/tmp/render.wav", "audioOffset": 0.5, "audioLength": 2.0, "gain": 0.0, "fadeIn": 0.1,
              "fadeOut": 0.0, "sourceFile": "Audio/orig.wav", "sourceOffset": 1.0, "sourceLength": 3.0,
              "sourceTempo": 120.0, "pitch": -2.0, "reversed": true, "followTempo": true,
              "warp": [[0.0, 0.0], [1.0, 1.5]], "silence": {"threshold": -40.0, "shortest": 0.2, "fade": 0.02},
              "effect": {"file": "/usr/lib/vst3/Echo.vst3", "pluginId": "echo", "name": "Echo", "format": "VST3",
                         "state": "AAEC/w=="}})" },
        { "effect without state and non-finite numbers",
          clip ([] (auto& c)
                {
                    c.start = std::numeric_limits<double>::quiet_NaN();
                    c.length = std::numeric_limits<double>::infinity();
                    c.audioFile = "/a.wav";
                    c.gain = std::numeric_limits<double>::quiet_NaN();
                    c.effect = effect ("echo");
                }),
          R"({"start": 0.0, "length": 4.0, "offset": 0.0, "notes": [], "audioFile": "/a.wav", "audioOffset": 0.0,
              "audioLength": 0.0, "gain": 0.0, "fadeIn": 0.0, "fadeOut": 0.0,
              "effect": {"file": "/usr/lib/vst3/Echo.vst3", "pluginId": "echo", "name": "Echo", "format": "VST3"}})" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (compact (SongFile::writeClip (c.clip, songFile)), compactJson (c.expected));
    }
}

TEST (MidiClip, RoundTripsThroughTheSongFile)
{
    const unsigned char state[] { 9, 8, 7 };
    const auto original = clip ([&] (auto& c)
                                {
                                    c.start = 4;
                                    c.length = 6;
                                    c.offset = 1;
                                    c.seed = 123456789u;
                                    c.audioFile = "/home/user/Songs/Tune/Audio/a.wav";
                                    c.audioOffset = 0.25;
                                    c.audioLength = 3;
                                    c.gain = -1.5;
                                    c.fadeIn = 0.1;
                                    c.fadeOut = 0.2;
                                    c.sourceFile = "/home/user/Samples/b.wav";
                                    c.sourceOffset = 0.5;
                                    c.sourceLength = 3.5;
                                    c.sourceTempo = 98;
                                    c.pitch = 3;
                                    c.reversed = true;
                                    c.followTempo = true;
                                    c.warp = { { 0, 0 }, { 1, 1.25 }, { 3, 3 } };
                                    c.silence = { true, -45, 0.3, 0.05 };
                                    c.effect = effect ("echo", juce::MemoryBlock (state, sizeof (state)));
                                    c.envelopes = { { "pan", { { 0, -1 }, { 2, 1 } } }, { "fx:4", { { 1, 0.5 } } } };
                                });

    const auto text = juce::JSON::toString (SongFile::writeClip (original, songFile));
    const auto read = SongFile::readClip (juce::JSON::parse (text), songFile);

    // The effect read back is a new record with its own serial.
    ASSERT_NE (read.effect, nullptr);
    EXPECT_NE (read.effect->serial, original.effect->serial);
    EXPECT_EQ (read.effect->state, original.effect->state);

    auto same = read;
    same.effect = original.effect;
    EXPECT_TRUE (same == original) << describe (read);
}

TEST (MidiClip, EqualityAndTempoFollowing)
{
    const auto base = clip ([] (auto& c) { c.audioFile = "/a.wav"; });

    auto differentSilenceNumbers = base;
    differentSilenceNumbers.silence.threshold = -20; // both off: still equal
    EXPECT_TRUE (base == differentSilenceNumbers);

    auto withEffect = base;
    withEffect.effect = effect ("echo");
    EXPECT_FALSE (base == withEffect);

    auto sameSerial = withEffect;
    auto changed = std::make_shared<ClipEffect> (*withEffect.effect);
    changed->name = "Renamed";
    sameSerial.effect = changed;
    EXPECT_TRUE (withEffect == sameSerial);

    auto otherId = base;
    otherId.id = 3;
    EXPECT_FALSE (base == otherId);

    auto nanGain = base;
    nanGain.gain = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE (nanGain == nanGain);

    struct Case
    {
        bool followTempo;
        double sourceTempo;
        const char* sourceFile;
        bool follows;
    };

    for (const auto& c : std::vector<Case> { { true, 120, "/s.wav", true },
                                             { true, 0, "/s.wav", false },
                                             { true, 120, "", false },
                                             { false, 120, "/s.wav", false } })
    {
        auto x = base;
        x.followTempo = c.followTempo;
        x.sourceTempo = c.sourceTempo;
        x.sourceFile = c.sourceFile;
        EXPECT_EQ (x.followsTempo(), c.follows) << c.followTempo << " " << c.sourceTempo << " " << c.sourceFile;
    }
}
