#include "app/main/MainRenderFixture.h"

#include <atomic>

// Session chords and session players from the page: the chords of an
// instrument track, listening to a recording through a scripted analysis,
// and the players added (with the song set to the recording's tempo).
namespace
{
using render_test::MainRenderTest;

class MainSessionsTest : public MainRenderTest
{
protected:
    void SetUp() override
    {
        MainRenderTest::SetUp();
        MainComponent::RenderStandIns standIns;
        standIns.listening = [this] (const std::vector<RecordingSegment>& segments, const SongGrid&, double hint,
                                     const RecordingAnalysis::Progress& progress) {
            segmentCount = (int) segments.size();
            hintGiven = hint;
            for (size_t i = 0; i < steps.size(); ++i)
            {
                while (released.load() <= (int) i)
                    if (! progress (i == 0 ? 0.0 : steps[i - 1]))
                        return RecordingAnalysis::Result { false, "Cancelled" };
                    else
                        juce::Thread::sleep (1);
                progress (steps[i]);
                reported = (int) i + 1;
            }
            while (! letGo.load())
                juce::Thread::sleep (1);
            return heard;
        };
        standIns.addPlayers = [this] (AudioEngine& e, BrowserLibrary& library, const SessionPlayers::Request& request,
                                      std::vector<int>& ids, juce::StringArray& notes) {
            asked = request;
            if (addError.isNotEmpty())
                return addError;
            return SessionPlayers::add (e, library, request, ids, notes);
        };
        main->setRenderStandIns (standIns);

        heard.ok = true;
        heard.tempo = 100.0;
        heard.follows = false;
        heard.downbeat = 0.0;
        heard.chords = "C | G";
        heard.bars = 2;
        heard.steadiness = 0.9;
    }

    // Lets the analysis report its next progress and waits until it has.
    void release()
    {
        const int next = released.load() + 1;
        released = next;
        ASSERT_TRUE (testing_support::pumpMessagesUntil ([this, next] { return reported.load() >= next; }, 60000));
    }

    void listenTo (int trackId)
    {
        page ("sessionDetect", "{\"trackId\": " + juce::String (trackId) + ", \"tempo\": 500}");
    }

    std::vector<double> steps { 0.01, 0.025, 0.03, 0.05 };
    std::atomic<int> released { 0 }, reported { 0 };
    std::atomic<bool> letGo { false };
    int segmentCount = 0;
    double hintGiven = -1.0;
    RecordingAnalysis::Result heard;
    SessionPlayers::Request asked;
    juce::String addError;
};
} // namespace

TEST_F (MainSessionsTest, TheChordsOfATrackAnswerAtOnce)
{
    const int empty = addTrack (Track::audioKind);
    listenTo (empty);
    auto event = last ("sessionChords");
    EXPECT_TRUE ((bool) event["audio"]);
    EXPECT_FALSE ((bool) event["listening"]);
    EXPECT_EQ (event["error"].toString(), "That track has no recording to listen to.");

    const int keys = instrumentTrack (0.25f);
    MidiClip clip;
    clip.length = 4.0;
    for (const int pitch : { 60, 64, 67 })
    {
        MidiNote note;
        note.pitch = pitch;
        note.length = 4.0;
        clip.notes.push_back (note);
    }
    ASSERT_GT (engine.addClip (keys, clip, false), 0);
    listenTo (keys);
    event = last ("sessionChords");
    EXPECT_FALSE (event.hasProperty ("audio"));
    EXPECT_EQ ((int) event["trackId"], keys);
    EXPECT_TRUE (event["chords"].toString().startsWith ("C")) << event["chords"].toString();
    EXPECT_EQ ((int) event["startBar"], 1);
    EXPECT_EQ ((int) event["bars"], 1);

    const int bus = addTrack (Track::busKind);
    for (const int id : { bus, 999 })
    {
        listenTo (id);
        event = last ("sessionChords");
        EXPECT_EQ (event["chords"].toString(), "");
        EXPECT_EQ ((int) event["startBar"], 1);
        EXPECT_EQ ((int) event["bars"], 0);
    }
}

TEST_F (MainSessionsTest, ListeningReportsItsProgressInStepsAndTheResultOnce)
{
    int clipId = 0;
    const int vocal = audioWithClip ("Vocal", 2.0, clipId);
    listenTo (vocal);
    EXPECT_TRUE ((bool) last ("sessionChords")["listening"]);
    EXPECT_EQ (events["sessionChords"].size(), 1);

    juce::Array<double> sentProgress;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        release();
        const int before = events["sessionChords"].size();
        main->pollSessionListening();
        if (events["sessionChords"].size() > before)
            sentProgress.add ((double) last ("sessionChords")["progress"]);
    }
    EXPECT_EQ (sentProgress, (juce::Array<double> { 0.025, 0.05 }));
    EXPECT_EQ (segmentCount, 1);
    EXPECT_EQ (hintGiven, 400.0);

    // Adding players while it listens is refused.
    page ("addSessionPlayers", R"({"players": ["drums"], "chords": "C"})");
    EXPECT_EQ (last ("sessionPlayers")["error"].toString(), "Velmor is still listening to the recording.");

    letGo = true;
    ASSERT_TRUE (pollUntil ([this] { return ! (bool) last ("sessionChords")["listening"]; }));
    const auto& done = last ("sessionChords");
    EXPECT_EQ ((double) done["progress"], 1.0);
    EXPECT_EQ (done["chords"].toString(), "C | G");
    EXPECT_EQ ((int) done["bars"], 2);
    EXPECT_FALSE ((bool) done["follows"]);
    EXPECT_NEAR ((double) done["tempo"], 100.0, 1.0e-9);
    EXPECT_EQ (done["error"].toString(), "");
}

TEST_F (MainSessionsTest, PlayersAlignedToTheRecordingAreOneStepWithTheTempo)
{
    int clipId = 0;
    const int vocal = audioWithClip ("Vocal", 2.0, clipId);
    released = (int) steps.size();
    letGo = true;
    listenTo (vocal);
    ASSERT_TRUE (pollUntil ([this] { return ! (bool) last ("sessionChords")["listening"]; }));

    page ("addSessionPlayers", "{\"players\": [\"drums\", \"bass\"], \"chords\": \"C | G\", \"alignTrack\": "
                                   + juce::String (vocal) + "}");
    const auto& answer = last ("sessionPlayers");
    ASSERT_TRUE ((bool) answer["ok"]) << answer["error"].toString();
    EXPECT_EQ (answer["trackIds"].size(), 2);
    EXPECT_EQ (answer["notes"][0].toString(), "The song is at 100.00 BPM now, the recording's tempo, with the recordings on its bars.");
    EXPECT_DOUBLE_EQ (engine.transport().getTempoMap().tempoAt (0.0), 100.0);
    EXPECT_EQ (undoName(), "Add Session Players");
    EXPECT_TRUE (sent.contains ("songChannel"));
    EXPECT_TRUE (sent.contains ("library"));

    // The held result is used up.
    page ("addSessionPlayers", "{\"players\": [\"keys\"], \"chords\": \"C\", \"alignTrack\": " + juce::String (vocal) + "}");
    EXPECT_EQ (last ("sessionPlayers")["error"].toString(),
               "The recording or the song changed since Velmor listened to it: choose the track in From Track again.");

    ASSERT_TRUE (undo());
    EXPECT_DOUBLE_EQ (engine.transport().getTempoMap().tempoAt (0.0), 120.0);
    EXPECT_EQ (engine.trackIds().size(), 1u);
}

TEST_F (MainSessionsTest, AChangedRecordingAndAFailedAddAfterTheTempoChange)
{
    int clipId = 0;
    const int vocal = audioWithClip ("Vocal", 2.0, clipId);
    released = (int) steps.size();
    letGo = true;
    listenTo (vocal);
    ASSERT_TRUE (pollUntil ([this] { return ! (bool) last ("sessionChords")["listening"]; }));

    // The clip moves: the held result no longer fits.
    const auto kept = engine.getClips (vocal);
    ASSERT_TRUE (engine.moveClip (vocal, clipId, vocal, 2.0));
    const auto align = "{\"players\": [\"drums\"], \"chords\": \"C\", \"alignTrack\": " + juce::String (vocal) + "}";
    page ("addSessionPlayers", align);
    EXPECT_EQ (last ("sessionPlayers")["error"].toString(),
               "The recording or the song changed since Velmor listened to it: choose the track in From Track again.");
    ASSERT_TRUE (engine.moveClip (vocal, clipId, vocal, kept.front().start));

    // A failure after the tempo change keeps that change as its own step.
    addError = "Choose at least one player.";
    page ("addSessionPlayers", align);
    EXPECT_FALSE ((bool) last ("sessionPlayers")["ok"]);
    EXPECT_EQ (last ("sessionPlayers")["error"].toString(), addError);
    EXPECT_DOUBLE_EQ (engine.transport().getTempoMap().tempoAt (0.0), 100.0);
    EXPECT_EQ (undoName(), "Add Session Players");
}

TEST_F (MainSessionsTest, TheRequestIsReadWithItsDefaultsAndLimits)
{
    addError = "stop here";
    struct Case
    {
        const char* payload;
        int startBar, times;
        double intensity;
        std::vector<PlayerRole> players;
    };
    for (const auto& c : { Case { R"({"startBar": 0, "times": 100, "intensity": 3, "players": ["keys", "keys", "guitar"]})", 1, 64, 1.0, { PlayerRole::keys } },
                           Case { R"({})", 1, 1, 0.5, {} },
                           Case { R"({"startBar": 20000, "times": -2, "intensity": -1, "players": ["Drummer", "bassist"]})", 9999, 1, 0.0, { PlayerRole::drums, PlayerRole::bass } } })
    {
        page ("addSessionPlayers", c.payload);
        EXPECT_EQ (asked.startBar, c.startBar) << c.payload;
        EXPECT_EQ (asked.times, c.times) << c.payload;
        EXPECT_DOUBLE_EQ (asked.intensity, c.intensity) << c.payload;
        EXPECT_EQ (asked.players, c.players) << c.payload;
    }

    page ("addSessionPlayers", R"({"players": ["drums", "bass", "keys"], "style": "Rap",
                                   "instruments": {"drums": "none", "bass": {"file": "/x/bass.clap", "id": "b"}, "keys": {"file": ""}}})");
    EXPECT_EQ (asked.style, SessionPlayers::styleFromName ("hiphop"));
    EXPECT_EQ (asked.instruments.at (PlayerRole::drums).first, "none");
    EXPECT_EQ (asked.instruments.at (PlayerRole::bass), std::make_pair (juce::String ("/x/bass.clap"), juce::String ("b")));
    EXPECT_EQ (asked.instruments.count (PlayerRole::keys), 0u);

    page ("sessionSetup", "");
    const auto best = last ("sessionSetup")["best"];
    for (const char* role : { "drums", "bass", "keys" })
        EXPECT_TRUE (best.hasProperty (role)) << role;
}
