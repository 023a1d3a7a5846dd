#include "app/main/DialogsStandIn.h"
#include "app/main/MainComponent.h"
#include "app/main/SentEvents.h"
#include "services/settings/UserData.h"
#include "support/MessagePump.h"
#include "support/engine/EngineMixdownTestSupport.h"

#include <gtest/gtest.h>

// Mixdown from the page: the page's words become the engine's mixdown
// settings, files are numbered and named legally inside the chosen folder,
// refusals and the engine's own answers come back as "mixdown" events, and
// the main timer's look reports progress, the end and a cancel.
namespace
{
using velmor::MainComponent;

using Event = testing_support::SentEvent;

using testing_support::object;

class MainMixdownTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main.setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
        main.setDesktopOpener ([this] (const juce::String& path) {
            opened.add (path);
            return juce::String();
        });

        // Two seconds of a constant level on one instrument track.
        lead = rig.instrumentTrack ((float) mixdown_test::level);
        rig.track (lead).name = "Lead";
        MidiClip clip;
        clip.start = 0.0;
        clip.length = 4.0;
        rig.engine.addClip (lead, clip, false);
    }

    // The payload with "folder" set to the test's folder unless it has one.
    juce::var inFolder (juce::var payload) const
    {
        if (! payload.hasProperty ("folder"))
            payload.getDynamicObject()->setProperty ("folder", rig.folder.folder.getFullPathName());
        return payload;
    }

    struct Outcome
    {
        juce::var started;            // the first "mixdown" event
        juce::var ended;              // the last one
        AudioEngine::MixdownSettings settings;  // what the engine was asked to render
        bool rendered = false;
    };

    // Exports, then runs the main timer's look until the render has ended.
    Outcome exportAndFinish (const juce::var& payload)
    {
        Outcome outcome;
        const auto before = sent.size();
        main.exportMixdown (payload);
        if (sent.size() == before)
            return outcome;
        outcome.started = sent.back().payload;
        if (const auto* render = rig.engine.mixdownRender())
        {
            outcome.settings = render->settings();
            outcome.rendered = true;
            EXPECT_TRUE (testing_support::pumpMessagesUntil ([this] { return ! main.pollMixdown(); }, 120000));
        }
        outcome.ended = lastMixdown();
        return outcome;
    }

    juce::var lastMixdown() const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->id == "mixdown")
                return it->payload;
        return {};
    }

    mixdown_test::MixdownRig rig;
    testing_support::DialogsStandIn dialogs;
    MainComponent main { rig.engine };
    std::vector<Event> sent;
    juce::StringArray opened;
    int lead = 0;
};

TEST_F (MainMixdownTest, ThePagesWordsBecomeTheMixdownSettings)
{
    rig.engine.transport().setLoop (false, 1.0, 3.0);
    const auto folder = rig.folder.folder;

    struct Case
    {
        const char* name;
        juce::var payload;
        juce::String file;  // inside the folder
        int format, bits, kbps;
        double tail, start, end;
    };
    const std::vector<Case> cases {
        { "defaults", object ({ { "name", "Plain" } }), "Plain.wav", 0, 24, 320, 2.0, 0.0, 4.0 },
        { "FLAC at 16 bits", object ({ { "name", "Flac" }, { "format", "flac" }, { "bits", 16 } }), "Flac.flac", 1, 16, 320, 2.0, 0.0, 4.0 },
        { "Ogg at 128 kbps", object ({ { "name", "Vorbis" }, { "format", "ogg" }, { "kbps", 128 } }), "Vorbis.ogg", 2, 24, 128, 2.0, 0.0, 4.0 },
        { "an unknown format is WAV", object ({ { "name", "Aiff" }, { "format", "aiff" }, { "bits", 32 } }), "Aiff.wav", 0, 32, 320, 2.0, 0.0, 4.0 },
        { "the loop's range with looping off", object ({ { "name", "Loop" }, { "range", "loop" }, { "tail", 0.5 } }), "Loop.wav", 0, 24, 320, 0.5, 1.0, 3.0 },
        { "a tail of text reads as its number", object ({ { "name", "Tail" }, { "tail", "nonsense" } }), "Tail.wav", 0, 24, 320, 0.0, 0.0, 4.0 },
        { "a name of blanks is the song's", object ({ { "name", "   " } }), "Untitled.wav", 0, 24, 320, 2.0, 0.0, 4.0 },
        { "a name with separators is made legal", object ({ { "name", "../a/b:c" } }), "..abc.wav", 0, 24, 320, 2.0, 0.0, 4.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto outcome = exportAndFinish (inFolder (c.payload));
        ASSERT_TRUE (outcome.rendered) << outcome.started["error"].toString();
        EXPECT_EQ (outcome.started["state"].toString(), "running");
        EXPECT_EQ (outcome.started["file"].toString(), folder.getChildFile (c.file).getFullPathName());
        EXPECT_EQ (outcome.started["name"].toString(), c.file);
        EXPECT_EQ (outcome.settings.mainFile, folder.getChildFile (c.file).getFullPathName());
        EXPECT_EQ (outcome.settings.format, c.format);
        EXPECT_EQ (outcome.settings.bits, c.bits);
        EXPECT_EQ (outcome.settings.kbps, c.kbps);
        EXPECT_DOUBLE_EQ (outcome.settings.tail, c.tail);
        EXPECT_DOUBLE_EQ (outcome.settings.start, c.start);
        EXPECT_DOUBLE_EQ (outcome.settings.end, c.end);
        EXPECT_TRUE (outcome.settings.stems.empty());
        EXPECT_TRUE (outcome.settings.mastering);
        EXPECT_EQ (outcome.ended["state"].toString(), "done") << outcome.ended["error"].toString();
        EXPECT_DOUBLE_EQ ((double) outcome.ended["progress"], 1.0);
        EXPECT_TRUE (folder.getChildFile (c.file).existsAsFile());
    }
    EXPECT_TRUE (opened.isEmpty()) << "nothing asked to be shown";

    // The files are what their names say.
    const auto flac = folder.getChildFile ("Flac.flac");
    EXPECT_EQ (mixdown_test::runTool ({ "flac", "-t", "-s", flac.getFullPathName() }).exitCode, 0);
    EXPECT_EQ (mixdown_test::soxi (flac, "-b"), "16");
    EXPECT_EQ (mixdown_test::soxi (folder.getChildFile ("Aiff.wav"), "-e"), "Floating Point PCM");
}

TEST_F (MainMixdownTest, FilesAreNumberedAndOnlyAFullFolderPathIsTaken)
{
    for (const auto* expected : { "Demo.wav", "Demo(2).wav", "Demo(3).wav" })
    {
        const auto outcome = exportAndFinish (inFolder (object ({ { "name", "Demo" } })));
        EXPECT_EQ (outcome.ended["name"].toString(), expected);
        EXPECT_EQ (outcome.ended["state"].toString(), "done");
    }
    // A name that ends in a bracketed number goes on counting from it.
    rig.folder.file ("Take(7).wav").replaceWithText ("taken");
    EXPECT_EQ (MainComponent::mixdownFile ("Take(7)", ".wav", rig.folder.folder).getFileName(), "Take(8).wav");
    // A dangling link is no free name.
    ASSERT_TRUE (rig.folder.file ("nowhere.wav").createSymbolicLink (rig.folder.file ("Link.wav"), true));
    EXPECT_EQ (MainComponent::mixdownFile ("Link", ".wav", rig.folder.folder).getFileName(), "Link(2).wav");

    // "Music" is no full path: the default mixdown folder of a song never saved.
    main.exportMixdown (object ({ { "name", "Relative" }, { "folder", "Music" } }));
    EXPECT_EQ (lastMixdown()["file"].toString(),
               UserData::getFolder().getChildFile ("Mixdown").getChildFile ("Relative.wav").getFullPathName());
    rig.engine.cancelMixdown();
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([this] { return ! main.pollMixdown(); }, 120000));
    UserData::getFolder().getChildFile ("Mixdown").deleteRecursively();
}

TEST_F (MainMixdownTest, StemsGoIntoTheirFolderWithOneFileEach)
{
    const int bassA = rig.instrumentTrack (0.25f);
    const int bassB = rig.instrumentTrack (0.25f);
    rig.track (bassA).name = "Bass";
    rig.track (bassB).name = "Bass";
    const int unnamed = rig.instrumentTrack (0.25f);
    rig.track (unnamed).name = "  ";
    const auto stems = rig.folder.folder.getChildFile ("Demo Stems");

    const auto outcome = exportAndFinish (inFolder (object (
        { { "name", "Demo" }, { "stems", juce::Array<juce::var> { bassA, bassB, 9999, unnamed } } })));
    ASSERT_TRUE (outcome.rendered) << outcome.started["error"].toString();
    EXPECT_EQ (outcome.settings.mainFile, "") << "stems without \"main\" write no main mix";
    ASSERT_EQ (outcome.settings.stems.size(), 3u) << "a channel not in the song is left out";
    EXPECT_EQ (outcome.settings.stems[0].file, stems.getChildFile ("Demo - Bass.wav").getFullPathName());
    EXPECT_EQ (outcome.settings.stems[1].file,
               stems.getChildFile ("Demo - Bass " + juce::String (bassB) + ".wav").getFullPathName());
    EXPECT_EQ (outcome.settings.stems[2].file,
               stems.getChildFile ("Demo - Track " + juce::String (unnamed) + ".wav").getFullPathName());
    EXPECT_EQ (outcome.started["file"].toString(), stems.getFullPathName());
    EXPECT_EQ (outcome.ended["state"].toString(), "done");

    // With "main", the main mix goes into the stems' folder too.
    const auto withMain = exportAndFinish (inFolder (object (
        { { "name", "Demo" }, { "main", true }, { "stems", juce::Array<juce::var> { lead } } })));
    EXPECT_EQ (withMain.settings.mainFile, stems.getChildFile ("Demo.wav").getFullPathName());
    EXPECT_EQ (withMain.started["file"].toString(), stems.getFullPathName());

    // Nothing to write: refused before the engine is asked.
    sent.clear();
    main.exportMixdown (inFolder (object ({ { "name", "Demo" }, { "stems", juce::Array<juce::var>() }, { "main", false } })));
    EXPECT_EQ (rig.engine.mixdownRender(), nullptr);
    const auto refused = lastMixdown();
    EXPECT_EQ (refused["state"].toString(), "failed");
    EXPECT_EQ (refused["file"].toString(), "");
    EXPECT_EQ (refused["error"].toString(), "Choose at least one channel to export.");
}

TEST_F (MainMixdownTest, MasteringIsAskedOnlyWhileTheSectionIsOn)
{
    struct Case
    {
        const char* name;
        bool sectionOn;
        const char* mastering;
        bool master;
        bool unmastered;
    };
    const std::vector<Case> cases {
        { "section off, both", false, "both", true, false },
        { "on", true, "on", true, false },
        { "off", true, "off", false, false },
        { "both", true, "both", true, true },
        { "unknown word", true, "maybe", true, false },
    };
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.engine.boardSections().mastering().set (AnalogBoard::masteringIndex ("on"), c.sectionOn ? 1.0f : 0.0f);
        const auto name = "M" + juce::String (++round);
        const auto outcome = exportAndFinish (inFolder (object ({ { "name", name }, { "mastering", c.mastering } })));
        ASSERT_TRUE (outcome.rendered);
        EXPECT_EQ (outcome.settings.mastering, c.master);
        EXPECT_EQ (outcome.settings.unmasteredFile,
                   c.unmastered ? rig.folder.folder.getChildFile (name + " (unmastered).wav").getFullPathName() : juce::String());
        EXPECT_EQ (rig.folder.folder.getChildFile (name + " (unmastered).wav").existsAsFile(), c.unmastered);
    }
}

TEST_F (MainMixdownTest, ProgressCancelAndRevealComeThroughTheTimersLook)
{
    main.cancelMixdown();  // nothing runs: nothing happens
    EXPECT_FALSE (main.pollMixdown());
    EXPECT_TRUE (sent.empty());

    // Long enough that it can't end before it is cancelled.
    MidiClip late;
    late.start = 4000.0;
    late.length = 4.0;
    rig.engine.addClip (lead, late, false);

    main.exportMixdown (inFolder (object ({ { "name", "Long" }, { "reveal", true } })));
    ASSERT_EQ (lastMixdown()["state"].toString(), "running");
    ASSERT_TRUE (main.pollMixdown());
    EXPECT_EQ (lastMixdown()["state"].toString(), "running");
    EXPECT_EQ (lastMixdown()["file"].toString(), "");

    main.cancelMixdown();
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([this] { return ! main.pollMixdown(); }, 120000));
    const auto ended = lastMixdown();
    EXPECT_EQ (ended["state"].toString(), "cancelled");
    EXPECT_DOUBLE_EQ ((double) ended["progress"], 0.0);
    EXPECT_EQ (ended["error"].toString(), "");
    EXPECT_EQ (sent.back().id, "status");
    EXPECT_TRUE (opened.isEmpty()) << "a cancelled mixdown isn't shown";

    // A finished one with "reveal" opens its folder.
    rig.engine.deleteClip (lead, rig.engine.getClips (lead).back().id);
    const auto done = exportAndFinish (inFolder (object ({ { "name", "Short" }, { "reveal", true } })));
    EXPECT_EQ (done.ended["state"].toString(), "done");
    EXPECT_EQ (opened, juce::StringArray (rig.folder.folder.getFullPathName()));
}

TEST_F (MainMixdownTest, AFreezingTrackHoldsTheMixdownBack)
{
    const auto frozen = rig.folder.path ("lead-frozen.wav");
    ASSERT_EQ (rig.engine.startFreeze (lead, frozen), "");

    main.exportMixdown (inFolder (object ({ { "name", "Held" } })));
    const auto refused = lastMixdown();
    EXPECT_EQ (refused["state"].toString(), "failed");
    EXPECT_EQ (refused["error"].toString(), "Not while a track is freezing.");
    EXPECT_FALSE (main.pollMixdown()) << "the freeze's render is not the mixdown's to report";
    EXPECT_FALSE (rig.folder.file ("Held.wav").exists());

    juce::String status, file;
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return rig.engine.finishMixdown (status, file); }, 120000));
    EXPECT_EQ (rig.engine.finishFreeze (status, file), "");
}

TEST_F (MainMixdownTest, TheEnginesRefusalComesBackAsAFailure)
{
    AudioEngine idle;  // no device
    MainComponent handlers { idle };
    std::vector<Event> events;
    handlers.setEventEmitter ([&] (const juce::String& id, const juce::var& payload) { events.push_back ({ id, payload }); });

    handlers.exportMixdown (inFolder (object ({ { "name", "Demo" } })));
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].payload["state"].toString(), "failed");
    EXPECT_EQ (events[0].payload["error"].toString(), "Open an audio device first: the mixdown renders at its sample rate.");
    EXPECT_EQ (events[0].payload["file"].toString(), rig.folder.folder.getChildFile ("Demo.wav").getFullPathName());
    EXPECT_DOUBLE_EQ ((double) events[0].payload["progress"], 0.0);
}
} // namespace
