#include "app/main/MainRenderFixture.h"

#include "services/settings/SettingsFolder.h"
#include "services/stemmodel/StemModels.h"

#include <atomic>

// Stem splitting from the page with a scripted model download and split:
// the checks and their sentences, the states the page sees, and the stems
// placed under the clip's track as one undo step.
namespace
{
using render_test::MainRenderTest;

class MainStemsTest : public MainRenderTest
{
protected:
    void SetUp() override
    {
        MainRenderTest::SetUp();
        MainComponent::RenderStandIns standIns;
        standIns.hasModel = [this] (int kind) { return installed[kind == 1 ? 1 : 0].load(); };
        standIns.stemRuntimeProblem = [this] { return runtimeProblem; };
        standIns.download = [this] (int kind) {
            downloadedKind = kind;
            return std::make_unique<StemSplitter::Download> (kind, [this] (int k, const StemSplitter::Progress& progress) {
                while (! letGo.load())
                    if (! progress (step.load()))
                        return juce::String ("Cancelled");
                    else
                        juce::Thread::sleep (1);
                installed[k == 1 ? 1 : 0] = downloadError.isEmpty();
                return downloadError;
            });
        };
        standIns.splitter = [this] (StemSplitter::Request request) {
            return std::make_unique<StemSplitter> (std::move (request), [this] (const StemSplitter::Request& r,
                                                                                std::map<int, juce::File>& files,
                                                                                double& seconds,
                                                                                const StemSplitter::Progress& progress) {
                while (! letGo.load())
                    if (! progress (step.load()))
                        return juce::String ("Cancelled");
                    else
                        juce::Thread::sleep (1);
                if (splitError.isNotEmpty())
                    return splitError;
                r.outputFolder.createDirectory();
                for (const int stem : r.stems)
                {
                    const auto file = r.outputFolder.getChildFile (r.name + " " + StemSplitter::stemName (stem) + ".wav");
                    juce::File (r.inputFile).copyFileTo (file);
                    files[stem] = file;
                }
                seconds = r.length;
                return juce::String();
            });
        };
        main->setRenderStandIns (standIns);

        vocal = audioWithClip ("Vocal", 2.0, clipId, 4.0);
        after = addTrack (Track::audioKind);
    }

    void split (const juce::String& stems, const juce::String& more = {})
    {
        page ("splitStems", "{\"trackId\": " + juce::String (vocal) + ", \"clipId\": " + juce::String (clipId)
                                + ", \"stems\": " + stems + more + "}");
    }

    const juce::var& stemsEvent() { return last ("stems"); }
    int state() const { return main->getRenderJobs().stems.state; }

    // Sets the job's progress, waits until the job has it (as "stemsState"
    // tells), then runs the timer's poll once: whether the poll sent "stems".
    bool progressTo (double value)
    {
        step = value;
        const auto seen = [this, value] {
            main->sendCurrentStemsState();
            return std::abs ((double) stemsEvent()["progress"] - value) < 1.0e-12;
        };
        EXPECT_TRUE (testing_support::pumpMessagesUntil (seen, 60000));
        const int before = events["stems"].size();
        main->pollStems();
        return events["stems"].size() > before;
    }

    std::atomic<bool> installed[2] { true, true };
    juce::String runtimeProblem, downloadError, splitError;
    std::atomic<bool> letGo { false };
    std::atomic<double> step { 0.0 };
    int downloadedKind = -1;
    int vocal = 0, clipId = 0, after = 0;
};
} // namespace

TEST_F (MainStemsTest, RefusedRequestsAreFailedStemsEventsWithTheirSentence)
{
    int shortClip = 0;
    const int shortTrack = audioWithClip ("Short", 0.4, shortClip);
    int goneClip = 0;
    const int goneTrack = audioWithClip ("Gone", 1.0, goneClip);
    ASSERT_TRUE (folder.file ("Gone.wav").deleteFile());
    const int keys = instrumentWithClip ("Keys");

    struct Case
    {
        std::function<void()> setUp;
        int trackId, clipId;
        const char* stems;
        juce::String sentence;
    };
    const std::vector<Case> cases {
        { [] {}, vocal, clipId, R"(["strings"])", "Choose at least one stem: vocals, drums, bass, guitar, piano or other." },
        { [] {}, vocal, clipId, R"("drums")", "Choose at least one stem: vocals, drums, bass, guitar, piano or other." },
        { [] {}, keys, 1, R"(["drums"])", "Select an audio clip to split into stems." },
        { [] {}, vocal, clipId + 1000, R"(["drums"])", "Select an audio clip to split into stems." },
        { [] {}, goneTrack, goneClip, R"(["drums"])", "The clip's recording is missing: Gone.wav" },
        { [] {}, shortTrack, shortClip, R"(["drums"])", "The clip is too short to split." },
        { [this] { runtimeProblem = "libonnxruntime.so couldn't be loaded."; }, vocal, clipId, R"(["drums"])",
          "libonnxruntime.so couldn't be loaded." },
        { [this] { runtimeProblem = {}; installed[1] = false; main->setInternetBlocked (true); }, vocal, clipId,
          R"(["guitar"])",
          "Splitting guitar and piano needs its model, downloaded once (110 MB), and the internet is blocked in Settings." },
        { [this] { installed[0] = false; }, vocal, clipId, R"(["bass"])",
          "Splitting stems needs its model, downloaded once (98 MB), and the internet is blocked in Settings." },
    };
    for (const auto& c : cases)
    {
        c.setUp();
        page ("splitStems", "{\"trackId\": " + juce::String (c.trackId) + ", \"clipId\": " + juce::String (c.clipId)
                                + ", \"stems\": " + c.stems + "}");
        EXPECT_EQ (stemsEvent()["state"].toString(), "failed") << c.sentence;
        EXPECT_EQ (stemsEvent()["error"].toString(), c.sentence);
        EXPECT_EQ ((double) stemsEvent()["progress"], 0.0);
        EXPECT_EQ (state(), 0);
    }
    EXPECT_FALSE ((bool) stemsEvent()["modelReady"]);
    EXPECT_FALSE ((bool) stemsEvent()["sixReady"]);
}

TEST_F (MainStemsTest, ThePagesNamesChooseStemsOnceInTheirOrder)
{
    struct Case
    {
        const char* stems;
        std::vector<int> chosen;
        bool six;
        const char* names;
    };
    for (const auto& c : { Case { R"(["Voice", " KEYS "])", { 3, 5 }, true, "vocals,piano" },
                           Case { R"(["drums", "drums", "bass"])", { 0, 1 }, false, "drums,bass" },
                           Case { R"(["rest", "other", "guitars", 7])", { 2, 4 }, true, "other,guitar" } })
    {
        split (c.stems);
        const auto& request = main->getRenderJobs().stems.request;
        EXPECT_EQ (request.stems, c.chosen) << c.stems;
        EXPECT_EQ (request.sixStems, c.six) << c.stems;
        EXPECT_EQ (request.name, "Vocal");
        EXPECT_NEAR (request.length, 2.0, 1.0e-6);
        EXPECT_EQ (stemsEvent()["state"].toString(), "splitting") << c.stems;
        juce::StringArray names;
        for (const auto& name : *stemsEvent()["stems"].getArray())
            names.add (name.toString());
        EXPECT_EQ (names.joinIntoString (","), c.names);
        EXPECT_EQ ((int) stemsEvent()["downloadMb"], c.six ? 110 : 98);
        page ("cancelStems", "");
        ASSERT_TRUE (pollUntil ([this] { return state() == 0; }));
        EXPECT_EQ (stemsEvent()["state"].toString(), "cancelled");
    }
}

TEST_F (MainStemsTest, DownloadThenSplitThenFourStemsUnderTheClipsTrackAsOneStep)
{
    installed[0] = false;
    split (R"(["vocals", "drums", "bass", "other"])");
    EXPECT_EQ (downloadedKind, 0);
    EXPECT_EQ (stemsEvent()["state"].toString(), "downloading");

    EXPECT_TRUE (progressTo (0.5));
    EXPECT_EQ (stemsEvent()["state"].toString(), "downloading");

    // A second request while this runs shows the running job, not the refusal.
    split (R"(["drums"])");
    EXPECT_EQ (stemsEvent()["state"].toString(), "downloading");
    EXPECT_EQ (stemsEvent()["error"].toString(), "");

    letGo = true;
    ASSERT_TRUE (pollUntil ([this] { return state() == 2; }));
    EXPECT_EQ (stemsEvent()["state"].toString(), "splitting");
    EXPECT_TRUE ((bool) stemsEvent()["modelReady"]);
    ASSERT_TRUE (pollUntil ([this] { return state() == 0; }));

    const auto& done = stemsEvent();
    ASSERT_EQ (done["state"].toString(), "done") << done["error"].toString();
    ASSERT_EQ (done["trackIds"].size(), 4);

    // Right under the split clip's track, in the chosen order, each playing its stem where the clip played.
    const auto order = engine.trackIds();
    const auto at = std::find (order.begin(), order.end(), vocal) - order.begin();
    const char* names[] = { "Vocal Vocals", "Vocal Drums", "Vocal Bass", "Vocal Other" };
    for (int i = 0; i < 4; ++i)
    {
        const int id = done["trackIds"][i];
        EXPECT_EQ (order[(size_t) at + 1 + (size_t) i], id);
        EXPECT_EQ (track (id).name, names[i]);
        ASSERT_EQ (track (id).clips.size(), 1u);
        EXPECT_DOUBLE_EQ (track (id).clips.front().start, 4.0);
        EXPECT_TRUE (juce::File (track (id).clips.front().audioFile).existsAsFile());
    }
    EXPECT_EQ (order.back(), after);
    EXPECT_TRUE (track (vocal).mute.load());
    EXPECT_EQ (undoName(), "Split into Stems");

    ASSERT_TRUE (undo());
    EXPECT_EQ (engine.trackIds().size(), 2u);
    EXPECT_FALSE (track (vocal).mute.load());
}

TEST_F (MainStemsTest, ProgressIsSentInSteps)
{
    split (R"(["drums"])", R"(, "muteOriginal": false)");
    EXPECT_TRUE (progressTo (0.304));
    EXPECT_FALSE (progressTo (0.309));
    EXPECT_TRUE (progressTo (0.314));
    EXPECT_DOUBLE_EQ ((double) stemsEvent()["progress"], 0.314);

    letGo = true;
    ASSERT_TRUE (pollUntil ([this] { return state() == 0; }));
    EXPECT_EQ (stemsEvent()["state"].toString(), "done");
    EXPECT_FALSE (track (vocal).mute.load()) << "the original stays as it was";
    EXPECT_EQ (undoName(), "Split into Stems");
    ASSERT_TRUE (undo());
    EXPECT_EQ (engine.trackIds().size(), 2u);
}

TEST_F (MainStemsTest, FailuresAndAReplacedSongEndTheSplit)
{
    struct Case
    {
        std::function<void()> during;
        juce::String error;
        const char* state;
    };
    for (const auto& c : { Case { [] {}, "The recording couldn't be read.", "failed" },
                           Case { [this] { main->closeSongNow(); }, {}, "cancelled" } })
    {
        splitError = c.error;
        letGo = false;
        vocal = audioWithClip ("Vocal", 2.0, clipId);
        split (R"(["bass"])");
        ASSERT_EQ (state(), 2);
        c.during();
        letGo = true;
        ASSERT_TRUE (pollUntil ([this] { return state() == 0; }));
        EXPECT_EQ (stemsEvent()["state"].toString(), c.state);
        EXPECT_EQ (stemsEvent()["error"].toString(), c.error);
    }
}

TEST_F (MainStemsTest, TheModelsSourcesComeFromTheSettings)
{
    const auto settings = SettingsFolder::file ("settings.json");
    const bool had = settings.existsAsFile();
    const auto before = settings.loadFileAsString();
    const auto fourBefore = StemModels::source (0), sixBefore = StemModels::source (1);

    const juce::String digest ("0123456789abcdef0123456789abcdef0123456789abcdef0123456789ABCDEF");
    ASSERT_TRUE (settings.replaceWithText (R"({"stemModels": {
        "four": {"address": "https://models.invalid/htdemucs.tgz", "size": 166000000, "sha256": ")" + digest + R"("},
        "six": {"address": "https://models.invalid/six.onnx", "size": "big", "sha256": ")" + digest + R"("}}})"));
    StemModels::setSource (1, { "https://kept.invalid/six.onnx", 5, digest.toLowerCase() });
    main->loadStemModelSettings();

    const auto four = StemModels::source (0);
    EXPECT_EQ (four.address, "https://models.invalid/htdemucs.tgz");
    EXPECT_EQ (four.size, 166000000);
    EXPECT_EQ (four.sha256, digest.toLowerCase());
    EXPECT_EQ (StemModels::source (1).address, "https://kept.invalid/six.onnx") << "an unusable entry changes nothing";

    StemModels::setSource (0, fourBefore);
    StemModels::setSource (1, sixBefore);
    if (had)
        settings.replaceWithText (before);
    else
        settings.deleteFile();
}
