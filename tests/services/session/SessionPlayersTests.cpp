#include "services/session/SessionPlayers.h"

#include "engine/AudioEngine.h"
#include "plugins/host/PluginFactory.h"
#include "support/BuiltinTestPlugins.h"
#include "support/TempFolder.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

namespace
{
const juce::String drumsId ("velmor.builtin.test-session-kit");
const juce::String pianoId ("velmor.builtin.test-session-piano");

// A built-in test instrument with a name and features of its choosing.
class NamedInstrument : public testing_support::InstrumentPlugin
{
public:
    NamedInstrument (juce::String pluginName, juce::StringArray pluginFeatures) : features (std::move (pluginFeatures))
    {
        name = pluginName.toStdString();
    }

    PluginInfo info() const override { return { "test.named", name, "Tests", "1", features }; }

    juce::StringArray features;
};

juce::var entry (const juce::String& file, const juce::String& id, const juce::String& name,
                 juce::StringArray features = { "instrument" }, const juce::String& category = {},
                 bool favorite = false, int uses = 0, bool missing = false, const juce::String& kind = "instrument")
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("file", file);
    object->setProperty ("id", id);
    object->setProperty ("name", name);
    juce::Array<juce::var> list;
    for (const auto& feature : features)
        list.add (feature);
    object->setProperty ("features", list);
    object->setProperty ("kind", kind);
    object->setProperty ("category", category);
    object->setProperty ("favorite", favorite);
    object->setProperty ("missing", missing);
    object->setProperty ("uses", uses);
    return juce::var (object);
}

class SessionPlayersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugins.add (drumsId, [] { return std::make_unique<NamedInstrument> ("808 Kit", juce::StringArray { "instrument", "drum" }); });
        plugins.add (pianoId, [] { return std::make_unique<NamedInstrument> ("Grand Piano", juce::StringArray { "instrument" }); });
        engine = std::make_unique<AudioEngine>();
    }

    void TearDown() override
    {
        engine.reset();
        plugins.clear();
    }

    // A library.json of the given entries (beside the registered built-ins), opened.
    void openLibrary (std::initializer_list<juce::var> entries, bool thirdParty = true)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("format", "Torka Web Hub Library");
        object->setProperty ("version", 2);
        object->setProperty ("systemFoldersAdded", true);
        object->setProperty ("clapFolderAdded", true);
        juce::Array<juce::var> list;
        for (const auto& e : entries)
            list.add (e);
        object->setProperty ("plugins", list);
        libraryFile.replaceWithText (juce::JSON::toString (juce::var (object)));
        library.open (libraryFile);
        library.setThirdPartyPlugins (thirdParty, folder.path ("Content"));
    }

    juce::String add (const SessionPlayers::Request& request)
    {
        return SessionPlayers::add (*engine, library, request, newIds, notes);
    }

    juce::String trackName (int id) const
    {
        auto* track = engine->findTrack (id);
        return track != nullptr ? track->name : juce::String ("(gone)");
    }

    juce::String instrumentOn (int id) const
    {
        auto* plugin = engine->findPlugin (id, 0);
        return plugin != nullptr ? juce::String (plugin->info().name) : juce::String ("Marnox");
    }

    testing_support::BuiltinTestPlugins plugins;
    testing_support::TempFolder folder { "velmor-session" };
    juce::File libraryFile = folder.file ("library.json");
    BrowserLibrary library;
    std::unique_ptr<AudioEngine> engine;
    std::vector<int> newIds;
    juce::StringArray notes;
};

SessionPlayers::Request request (const juce::String& chords, std::vector<PlayerRole> players = { PlayerRole::drums, PlayerRole::bass, PlayerRole::keys })
{
    SessionPlayers::Request r;
    r.chords = chords;
    r.players = std::move (players);
    r.seed = 1234;
    return r;
}
} // namespace

TEST_F (SessionPlayersTest, RefusalsAddNothing)
{
    openLibrary ({});
    const auto before = engine->trackIds();
    const struct { SessionPlayers::Request request; juce::String sentence; } cases[] {
        { request ("C | G", {}), "Choose at least one player." },
        { request ("   "), "Type the chords to play: C | Am | F | G, say." },
        { request ("C | Hm7"), "\"Hm7\" isn't a chord Velmor knows. Try C, Am, F#m7, Bbmaj7, G/B or Dsus4." },
        { request ("% C"), "The progression starts with \"%\": there's no chord to go on with yet." },
    };
    for (const auto& c : cases)
    {
        newIds = { 99 };
        EXPECT_EQ (add (c.request), c.sentence);
        EXPECT_TRUE (newIds.empty());
        EXPECT_EQ (engine->trackIds(), before);
    }

    auto tooLong = request ("C | G | Am | F | C | G | Am | F");
    tooLong.times = 64;
    tooLong.chords = tooLong.chords + " | " + tooLong.chords + " | " + tooLong.chords + " | " + tooLong.chords + " | C";
    EXPECT_EQ (add (tooLong), "That's more than 2048 bars: play fewer times, or fewer bars.");
    EXPECT_EQ (engine->trackIds(), before);
}

TEST_F (SessionPlayersTest, TracksPerPlayerInOrderWithTheirParts)
{
    openLibrary ({});
    auto r = request ("C | Am | F | G", { PlayerRole::bass, PlayerRole::drums });
    r.startBar = 9;
    r.style = SessionStyle::funk;
    ASSERT_EQ (add (r), juce::String());
    ASSERT_EQ (newIds.size(), 2u);
    EXPECT_EQ (trackName (newIds[0]), "Bass");
    EXPECT_EQ (trackName (newIds[1]), "Drums");
    EXPECT_TRUE (notes.isEmpty());

    std::vector<ChordEvent> chords;
    ASSERT_EQ (SessionPlayers::make (r.chords, 32.0, 4.0, 4, 1, chords), juce::String());

    for (size_t i = 0; i < 2; ++i)
    {
        const auto role = r.players[i];
        const auto clips = engine->getClips (newIds[i]);
        ASSERT_EQ (clips.size(), 1u);
        EXPECT_DOUBLE_EQ (clips[0].start, 32.0);
        EXPECT_DOUBLE_EQ (clips[0].length, 16.0);
        EXPECT_DOUBLE_EQ (clips[0].offset, 0.0);

        // The player of each role has its own seed: the request's + role × 7919.
        auto expected = SessionPlayers::writePart (role, SessionStyle::funk, chords, 32.0, 48.0, 4, 4, 0.5,
                                                   1234u + 7919u * (juce::uint32) role);
        ASSERT_EQ (clips[0].notes.size(), expected.size());
        for (size_t n = 0; n < expected.size(); ++n)
        {
            EXPECT_EQ (clips[0].notes[n].pitch, expected[n].pitch);
            EXPECT_NEAR (clips[0].notes[n].start, juce::jmax (0.0, expected[n].start - 32.0), 1e-9);
        }
    }

    // The same request writes the same notes; seed 0 draws a new one each time.
    const auto first = engine->getClips (newIds[0]).front().notes;
    ASSERT_EQ (add (r), juce::String());
    EXPECT_EQ (engine->getClips (newIds[0]).front().notes, first);
    r.seed = 0;
    ASSERT_EQ (add (r), juce::String());
    const auto randomA = engine->getClips (newIds[0]).front().notes;
    ASSERT_EQ (add (r), juce::String());
    EXPECT_NE (engine->getClips (newIds[0]).front().notes, randomA);
}

TEST_F (SessionPlayersTest, StartBarAndTheSignatureThere)
{
    openLibrary ({});
    TempoMap map;
    map.setSignatures ({ { 0, 3, 4 }, { 4, 4, 4 } });
    engine->setTempoMap (map);

    const struct { int startBar; double start; double length; } cases[] {
        { 0, 0.0, 6.0 }, { -5, 0.0, 6.0 }, { 1, 0.0, 6.0 }, { 3, 6.0, 6.0 },
        { 4, 9.0, 6.0 },   // 3/4 holds for the whole progression past the change at bar 5
        { 6, 16.0, 8.0 },
    };
    for (const auto& c : cases)
    {
        auto r = request ("C | G", { PlayerRole::keys });
        r.startBar = c.startBar;
        ASSERT_EQ (add (r), juce::String());
        const auto clips = engine->getClips (newIds.at (0));
        ASSERT_EQ (clips.size(), 1u);
        EXPECT_DOUBLE_EQ (clips[0].start, c.start) << c.startBar;
        EXPECT_DOUBLE_EQ (clips[0].length, c.length) << c.startBar;
    }
}

TEST_F (SessionPlayersTest, InstrumentsChosenFromTheLibrary)
{
    const auto program = programFile().getFullPathName();
    const auto outside = folder.path ("Plugins/Rhodes Classic.vst3");
    openLibrary ({ entry (outside, "rhodes", "Rhodes Classic", { "instrument" }, {}, true, 20),
                   entry (folder.path ("Stage Piano.clap"), "stage", "Stage Piano", { "instrument" }, {}, true, 20, true) },
                 false);

    ASSERT_EQ (add (request ("C | G")), juce::String());
    ASSERT_EQ (newIds.size(), 3u);
    EXPECT_EQ (instrumentOn (newIds[0]), "808 Kit");
    EXPECT_EQ (instrumentOn (newIds[1]), "Marnox");  // no bass installed
    EXPECT_EQ (instrumentOn (newIds[2]), "Grand Piano");  // the untrusted and the missing piano passed over
    EXPECT_TRUE (notes.isEmpty()) << notes.joinIntoString ("\n");

    // Each use is counted and saved.
    BrowserLibrary reread;
    reread.open (libraryFile);
    const auto* kit = reread.find (program, drumsId);
    ASSERT_NE (kit, nullptr);
    EXPECT_EQ (kit->uses, 1);
    EXPECT_GT (kit->lastUsed, 0);

    // Chosen by the user: "none" is the synth without a note; an entry gone
    // from the library, or one outside the trusted plugins, gets a note.
    auto r = request ("C | G");
    r.instruments[PlayerRole::drums] = { "none", "" };
    r.instruments[PlayerRole::bass] = { folder.path ("Gone.vst3"), "gone" };
    r.instruments[PlayerRole::keys] = { outside, "rhodes" };
    notes.clear();
    ASSERT_EQ (add (r), juce::String());
    EXPECT_EQ (instrumentOn (newIds[0]), "Marnox");
    EXPECT_EQ (instrumentOn (newIds[1]), "Marnox");
    EXPECT_EQ (instrumentOn (newIds[2]), "Marnox");
    EXPECT_EQ (notes, (juce::StringArray { "The instrument chosen for the bass isn't available now, so it plays Marnox.",
                                           "The instrument chosen for the keys isn't available now, so it plays Marnox." }));
}

TEST_F (SessionPlayersTest, AnInstrumentThatDoesNotLoadLeavesTheSynth)
{
    openLibrary ({ entry (folder.path ("Upright Bass.vst3"), "upright", "Upright Bass") });
    ASSERT_EQ (add (request ("C", { PlayerRole::bass })), juce::String());
    ASSERT_EQ (newIds.size(), 1u);
    EXPECT_EQ (instrumentOn (newIds[0]), "Marnox");
    EXPECT_EQ (trackName (newIds[0]), "Bass");
    ASSERT_EQ (notes.size(), 1);
    EXPECT_TRUE (notes[0].startsWith ("Upright Bass didn't load for the bass, so it plays Marnox: ")) << notes[0];
    EXPECT_GT (notes[0].length(), juce::String ("Upright Bass didn't load for the bass, so it plays Marnox: ").length());
}

TEST_F (SessionPlayersTest, FindingAnInstrumentByItsWords)
{
    const auto f = [this] (const char* name) { return folder.path (juce::String (name) + ".vst3"); };
    openLibrary ({
        entry (f ("a"), "drum-only-category", "Something", { "instrument" }, "Drums"),
        entry (f ("b"), "full-kit", "808 Kit", { "instrument", "drum" }, "Drums"),
        entry (f ("c"), "bass-drum", "Bass Drum Designer", { "instrument" }),
        entry (f ("d"), "upright", "Upright Bass", { "instrument" }),
        entry (f ("e"), "effect", "Bass Amp", { "audio-effect" }, {}, true, 20, false, "effect"),
        entry (f ("f"), "piano-a", "Felt Piano", { "instrument" }, {}, false, 40),
        entry (f ("g"), "piano-b", "Studio Piano", { "instrument" }, {}, false, 25),
        entry (f ("h"), "organ", "Organ Pro", { "instrument" }, {}, true, 0),
    });

    auto idFor = [this] (PlayerRole role)
    {
        const auto found = findInstrumentFor (library, role);
        return found ? found->id : juce::String ("none");
    };
    // 808 Kit: 5 + 4 + 3 = 12 beats the category alone (5) and Bass Drum Designer (3).
    EXPECT_EQ (idFor (PlayerRole::drums), "full-kit");
    EXPECT_EQ (idFor (PlayerRole::bass), "upright");
    // Felt Piano's 40 uses count as 20 (5 + 1), tying the favourite Organ
    // Pro (5 + 1): the earlier entry stays. Upright Bass (5) plays keys too.
    EXPECT_EQ (idFor (PlayerRole::keys), "piano-a");

    openLibrary ({
        entry (f ("d"), "upright", "Upright Bass", { "instrument" }),
        entry (f ("f"), "piano-a", "Felt Piano", { "instrument" }, {}, false, 10),
        entry (f ("h"), "organ", "Organ Pro", { "instrument" }, {}, true, 0),
    });
    EXPECT_EQ (idFor (PlayerRole::keys), "organ");
    openLibrary ({
        entry (f ("f"), "piano-a", "Felt Piano", { "instrument" }, {}, false, 3),
        entry (f ("g"), "piano-b", "Studio Piano", { "instrument" }, {}, false, 25),
    });
    EXPECT_EQ (idFor (PlayerRole::keys), "piano-b");
    openLibrary ({
        entry (f ("f"), "piano-a", "Felt Piano", { "instrument" }, {}, false, 21),
        entry (f ("g"), "piano-b", "Studio Piano", { "instrument" }, {}, false, 25),
    });
    EXPECT_EQ (idFor (PlayerRole::keys), "piano-a");
    EXPECT_EQ (idFor (PlayerRole::bass), "none");
}

TEST (SessionPlayerWords, RolesAndStyles)
{
    const struct { const char* text; int role; } roles[] {
        { "drums", 0 }, { "Drum", 0 }, { " DRUMMER ", 0 }, { "bass", 1 }, { "Bassist", 1 }, { "keys", 2 },
        { "  Piano ", 2 }, { "keyboard", 2 }, { "drum kit", -1 }, { "", -1 }, { "guitar", -1 },
    };
    for (const auto& c : roles)
    {
        auto role = (PlayerRole) 42;
        EXPECT_EQ (SessionPlayers::roleFromName (c.text, role), c.role >= 0) << c.text;
        EXPECT_EQ ((int) role, c.role >= 0 ? c.role : 42) << c.text;
    }

    const struct { const char* text; SessionStyle style; } styles[] {
        { "rock", SessionStyle::rock }, { "Ballad", SessionStyle::ballad }, { "FUNK", SessionStyle::funk },
        { "house", SessionStyle::house }, { "EDM", SessionStyle::house }, { "Hip-Hop", SessionStyle::hiphop },
        { "hip hop", SessionStyle::hiphop }, { "rap", SessionStyle::hiphop }, { "pop", SessionStyle::pop },
        { "polka", SessionStyle::pop }, { "", SessionStyle::pop },
    };
    for (const auto& c : styles)
        EXPECT_EQ (SessionPlayers::styleFromName (c.text), c.style) << c.text;

    for (int style = 0; style < 6; ++style)
        EXPECT_EQ (SessionPlayers::styleFromName (SessionPlayers::styleName ((SessionStyle) style)), (SessionStyle) style);
    EXPECT_EQ (SessionPlayers::styleName ((SessionStyle) 11), "pop");
    EXPECT_EQ (SessionPlayers::roleName (PlayerRole::drums), "drums");
    EXPECT_EQ (SessionPlayers::roleName (PlayerRole::bass), "bass");
    EXPECT_EQ (SessionPlayers::roleName ((PlayerRole) 7), "keys");
}
