#include "plugins/clap/WclapPlugin.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <vector>

using testing_support::TempFolder;

namespace
{
// What the fixture module counts; read through its own symbol.
struct FixtureStats
{
    int entryInits;
    int entryDeinits;
    int activations;
    int startProcessing;
    int stopProcessing;
    int lastEventCount;
    int lastNoteOns;
    int lastNoteOffs;
    int lastMidi;
    int lastParamEvents;
    double lastParamValue;
    uint32_t lastParamId;
    uint32_t lastFrames;
    double lastTempo;
    int flushes;
    int guiCreated;
    unsigned long guiParent;
    double guiScale;
    int setSizeCalls;
    uint32_t lastSetWidth, lastSetHeight;
    int shows, hides;
    int hostOffersGui, hostOffersThreadCheck, hostOffersLog, hostOffersUnknown;
    int audioThreadInInit, mainThreadInInit, audioThreadInStop, mainThreadInStop;
};

juce::String fixture (const char* name)
{
    return juce::String (VELMOR_TEST_CLAP_DIR) + "/" + name + ".clap";
}

// The fixture's counters; the module must be loaded (by a plugin) already.
FixtureStats& statsOf (const juce::String& path)
{
    static FixtureStats none {};
    void* handle = ::dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return none;
    auto* stats = static_cast<FixtureStats*> (::dlsym (handle, "velmor_test_clap_stats"));
    ::dlclose (handle);
    return stats != nullptr ? *stats : none;
}

const juce::String zamComp = "/usr/lib/clap/ZamComp.clap";

std::unique_ptr<WclapPlugin> load (const juce::String& path, const juce::String& id = {})
{
    juce::String error;
    auto plugin = createNativeClapPlugin (path, id, error);
    EXPECT_NE (plugin, nullptr) << error;
    EXPECT_TRUE (error.isEmpty()) << error;
    return plugin;
}

struct Block
{
    explicit Block (int size) : left ((size_t) size), right ((size_t) size), outL ((size_t) size, 9.0f), outR ((size_t) size, 9.0f) {}

    void tone (double frequency = 440.0, double rate = 48000.0)
    {
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate);
    }

    void run (Plugin& plugin, juce::MidiBuffer& midi, int samples = -1, const clap_event_transport* transport = nullptr)
    {
        plugin.process (left.data(), right.data(), outL.data(), outR.data(), samples < 0 ? (int) left.size() : samples, midi, transport);
    }

    std::vector<float> left, right, outL, outR;
};

float peak (const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
{
    float most = 0.0f;
    for (size_t i = from; i < std::min (to, samples.size()); ++i)
        most = std::max (most, std::abs (samples[i]));
    return most;
}
} // namespace

TEST (ClapModules, FailuresAreSentences)
{
    TempFolder temp;
    const auto emptyBundle = temp.folder.getChildFile ("Empty.clap");
    ASSERT_TRUE (emptyBundle.createDirectory().wasOk());
    const auto text = temp.folder.getChildFile ("Text.clap");
    ASSERT_TRUE (text.replaceWithText ("not a library"));

    struct Case
    {
        juce::String path, id, error;
    };
    const std::vector<Case> cases {
        { fixture ("init-refused"), {}, "init-refused.clap failed to start." },
        { fixture ("no-factory"), {}, "no-factory.clap has no CLAP plugin factory." },
        { fixture ("old-version"), {}, "old-version.clap isn't a CLAP plugin Velmor can host." },
        { fixture ("no-ids"), {}, "no-ids.clap contains no plugins." },
        { fixture ("plugin-init-fails"), {}, "Test Gain failed to start." },
        { fixture ("velmor-test"), "velmor.test.none", "velmor-test.clap doesn't contain velmor.test.none." },
        { temp.path ("Nothing.clap"), {}, "Nothing.clap has no CLAP library inside." },
        { emptyBundle.getFullPathName(), {}, "Empty.clap has no CLAP library inside." },
        { text.getFullPathName(), {}, "Text.clap couldn't be opened as a CLAP plugin (made for another kind of computer?)." },
    };

    for (const auto& c : cases)
    {
        juce::String error = "stale";
        EXPECT_EQ (createNativeClapPlugin (c.path, c.id, error), nullptr) << c.path;
        EXPECT_EQ (error, c.error);
    }
    EXPECT_EQ (nativeClapModulesLoaded(), 0);
}

TEST (ClapModules, OneModulePerPathWhileAnyInstanceLives)
{
    const auto path = fixture ("velmor-test");

    // The test keeps the library mapped itself, so its counters can be read
    // after the host lets go of it.
    void* mapped = ::dlopen (path.toRawUTF8(), RTLD_NOW);
    ASSERT_NE (mapped, nullptr);
    const auto& stats = *static_cast<const FixtureStats*> (::dlsym (mapped, "velmor_test_clap_stats"));
    const auto inits = stats.entryInits;
    const auto deinits = stats.entryDeinits;

    auto first = load (path);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (stats.entryInits, inits + 1);

    auto second = load (path, "velmor.test.notes");
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (stats.entryInits, inits + 1);
    EXPECT_EQ (nativeClapModulesLoaded(), 1);

    first.reset();
    EXPECT_EQ (stats.entryDeinits, deinits);
    second.reset();
    EXPECT_EQ (stats.entryDeinits, deinits + 1);
    EXPECT_EQ (nativeClapModulesLoaded(), 0);

    // A later instance starts the module again.
    auto third = load (path);
    EXPECT_EQ (stats.entryInits, inits + 2);
    third.reset();
    ::dlclose (mapped);
}

TEST (ClapModules, BundleFolderTakesTheFirstLibraryInside)
{
    TempFolder temp;
    const auto macos = temp.folder.getChildFile ("Bundle.clap/Contents/MacOS");
    ASSERT_TRUE (macos.createDirectory().wasOk());
    ASSERT_TRUE (juce::File (fixture ("velmor-test")).copyFileTo (macos.getChildFile ("SomethingElse")));

    auto plugin = load (temp.path ("Bundle.clap"));
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->info().id, "velmor.test.gain");
    EXPECT_EQ (plugin->file().getFileName(), "Bundle.clap");
}

TEST (ClapPlugin, DescribesItself)
{
    auto gain = load (fixture ("velmor-test"));
    ASSERT_NE (gain, nullptr);

    // An empty id takes the first descriptor with an id; every one is listed.
    EXPECT_EQ (gain->formatName(), "CLAP");
    EXPECT_EQ (gain->info().id, "velmor.test.gain");
    EXPECT_EQ (gain->info().name, "Test Gain");
    EXPECT_EQ (gain->info().version, "1.2");
    EXPECT_EQ (gain->info().features, juce::StringArray ("audio-effect"));
    const auto all = gain->filePlugins();
    ASSERT_EQ (all.size(), 3u);
    EXPECT_EQ (all[1].id, "velmor.test.notes");
    EXPECT_EQ (all[1].vendor, "Velmor? Tests");

    EXPECT_EQ (gain->role(), PluginRole::effect);
    EXPECT_EQ (gain->numInputs(), 2);
    EXPECT_EQ (gain->numOutputs(), 2);
    EXPECT_TRUE (gain->hasSidechain());
    EXPECT_TRUE (gain->hasState());
    EXPECT_TRUE (gain->producesMidi());
    EXPECT_EQ (gain->screenKind(), ScreenKind::none);
    EXPECT_FALSE (gain->openScreen ("Gain"));

    auto notes = load (fixture ("velmor-test"), "velmor.test.notes");
    ASSERT_NE (notes, nullptr);
    EXPECT_EQ (notes->role(), 2);
    EXPECT_EQ (notes->numOutputs(), 0);
    EXPECT_FALSE (notes->hasState());
    EXPECT_EQ (notes->screenKind(), ScreenKind::web);
}

TEST (ClapPlugin, ParametersInTheirOwnUnits)
{
    auto plugin = load (fixture ("velmor-test"));
    ASSERT_NE (plugin, nullptr);

    // The index the plugin can't describe is left out.
    const auto list = plugin->params();
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].id, 10u);
    EXPECT_EQ (list[2].id, 30u);
    EXPECT_EQ (list[0].cookie, 0x1234u);
    EXPECT_EQ (list[0].max, 2.0);
    EXPECT_TRUE (list[1].stepped);
    EXPECT_EQ (list[1].defaultValue, 4.0);  // clamped into the range
    EXPECT_TRUE (list[2].hidden);
    EXPECT_EQ (plugin->indexOfParam (20), 1);
    EXPECT_EQ (plugin->indexOfParam (99), -1);

    struct Case
    {
        int index;
        double value, kept;
    };
    for (const auto& c : std::vector<Case> { { 1, 2.5, 3.0 }, { 1, -7.0, 0.0 }, { 0, 5.0, 2.0 }, { 2, -0.5, -0.5 }, { 7, 1.0, 0.0 } })
    {
        EXPECT_EQ (plugin->setParam (c.index, c.value), c.kept) << c.index << " " << c.value;
        EXPECT_EQ (plugin->paramValue (c.index), c.kept);
    }

    EXPECT_EQ (plugin->paramText (0, 1.5), "1.5 x");
    EXPECT_EQ (plugin->paramText (1, 2.5), "2");
    EXPECT_EQ (plugin->paramText (2, 0.12345), "0.123");
    EXPECT_EQ (plugin->paramText (3, 1.0), "");

    // Automation by id: a stale hint is corrected, an unknown id answers -1.
    int hint = 2;
    plugin->setParamFromAutomation (10, hint, 0.75);
    EXPECT_EQ (hint, 0);
    EXPECT_EQ (plugin->paramValue (0), 0.75);
    hint = 0;
    plugin->setParamFromAutomation (99, hint, 0.5);
    EXPECT_EQ (hint, -1);

    // A rescan built aside is swapped in, the old list handed back.
    EXPECT_TRUE (plugin->prepareParamRescan());
    EXPECT_NE (plugin->swapParamRescan(), nullptr);
    EXPECT_EQ (plugin->swapParamRescan(), nullptr);
}

TEST (ClapPlugin, ProcessesATone)
{
    const auto path = fixture ("velmor-test");
    auto plugin = load (path);
    ASSERT_NE (plugin, nullptr);
    juce::MidiBuffer midi;

    // Unprepared: the outputs are zeroed.
    Block block (512);
    block.tone();
    block.run (*plugin, midi);
    EXPECT_EQ (peak (block.outL), 0.0f);

    ASSERT_TRUE (plugin->prepare (48000.0, 512));
    EXPECT_TRUE (plugin->isPrepared());
    EXPECT_EQ (plugin->latencySamples(), 64);
    EXPECT_TRUE (plugin->prepare (48000.0, 300));  // same rate, smaller block: nothing to do

    block.run (*plugin, midi);
    EXPECT_NEAR (peak (block.outL), 0.5f, 1e-3f);
    EXPECT_EQ (block.outR, block.left);

    // A parameter change reaches the plugin with the next block.
    plugin->setParam (0, 0.5);
    block.run (*plugin, midi);
    EXPECT_EQ (statsOf (path).lastParamId, 10u);
    EXPECT_EQ (statsOf (path).lastParamValue, 0.5);
    EXPECT_NEAR (peak (block.outL), 0.25f, 1e-3f);
    EXPECT_EQ (plugin->readParamValue (0), 0.5);

    // The sidechain reaches its port.
    plugin->clearSidechain (512);
    plugin->sidechain.setSample (0, 3, 1.0f);
    std::fill (block.left.begin(), block.left.end(), 0.0f);
    std::fill (block.right.begin(), block.right.end(), 0.0f);
    block.run (*plugin, midi);
    EXPECT_EQ (block.outL[3], 1.0f);
    EXPECT_EQ (block.outR[3], 1.0f);
    plugin->clearSidechain (512);

    // A transport record is handed over unchanged.
    clap_event_transport transport {};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
    transport.tempo = 133.0;
    block.run (*plugin, midi, -1, &transport);
    EXPECT_EQ (statsOf (path).lastTempo, 133.0);

    // Many blocks with notes and parameter changes allocate nothing.
    juce::MidiBuffer notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), 50);
    {
        testing_support::AllocationCounter counter;
        for (int i = 0; i < 200; ++i)
        {
            int hint = 0;
            plugin->setParamFromAutomation (10, hint, (i % 10) / 10.0);
            block.run (*plugin, notes);
        }
        EXPECT_EQ (counter.count(), 0);
    }

    plugin->stopProcessing();
    EXPECT_EQ (statsOf (path).stopProcessing > 0, true);
    plugin->release();
    EXPECT_FALSE (plugin->isPrepared());
}

TEST (ClapPlugin, ABlockLongerThanPreparedPlaysItsFirstPartAndSilence)
{
    const auto path = fixture ("velmor-test");
    auto plugin = load (path);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->prepare (48000.0, 64));  // at least 256 frames are asked for

    Block block (300);
    block.tone (1000.0);
    juce::MidiBuffer midi;
    block.run (*plugin, midi);
    EXPECT_EQ (statsOf (path).lastFrames, 256u);
    EXPECT_GT (peak (block.outL, 0, 256), 0.4f);
    EXPECT_EQ (peak (block.outL, 256), 0.0f);
    EXPECT_EQ (peak (block.outR, 256), 0.0f);
}

TEST (ClapPlugin, NotesAndMidiBecomeClapEventsAndBack)
{
    const auto path = fixture ("velmor-test");
    auto gain = load (path);
    ASSERT_NE (gain, nullptr);
    ASSERT_TRUE (gain->prepare (48000.0, 256));
    Block block (256);

    // CLAP dialect: notes become note events; a note off for a key never held
    // still reaches the plugin; controller 123 releases only the keys held on
    // its own channel. The plugin's echoed note events come back as MIDI.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 127), 10);
    midi.addEvent (juce::MidiMessage::noteOn (3, 62, (juce::uint8) 64), 11);
    midi.addEvent (juce::MidiMessage::noteOff (2, 61), 20);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 123, 0), 30);
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 };
    midi.addEvent (sysex, (int) sizeof (sysex), 40);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 5000);  // past the block: at its last sample
    block.run (*gain, midi);

    const auto& stats = statsOf (path);
    EXPECT_EQ (stats.lastNoteOns, 3);
    EXPECT_EQ (stats.lastNoteOffs, 2);
    EXPECT_EQ (stats.lastMidi, 0);

    std::vector<std::pair<int, juce::MidiMessage>> out;
    for (const auto metadata : gain->midiOut)
        out.emplace_back (metadata.samplePosition, metadata.getMessage());
    ASSERT_EQ (out.size(), 5u);
    EXPECT_EQ (out[0].first, 10);
    EXPECT_TRUE (out[0].second.isNoteOn());
    EXPECT_EQ (out[0].second.getChannel(), 2);
    EXPECT_EQ (out[0].second.getNoteNumber(), 60);
    EXPECT_EQ (out[0].second.getVelocity(), 127);
    EXPECT_TRUE (out[2].second.isNoteOff());
    EXPECT_EQ (out[2].second.getNoteNumber(), 61);
    EXPECT_EQ (out[3].first, 30);
    EXPECT_EQ (out[3].second.getNoteNumber(), 60);
    EXPECT_EQ (out[4].first, 255);

    // MIDI dialect: the message goes over as it is, and comes back so.
    auto notes = load (path, "velmor.test.notes");
    ASSERT_NE (notes, nullptr);
    ASSERT_TRUE (notes->prepare (48000.0, 256));
    juce::MidiBuffer raw;
    raw.addEvent (juce::MidiMessage::noteOn (5, 70, (juce::uint8) 33), 7);
    raw.addEvent (juce::MidiMessage::pitchWheel (5, 9000), 8);
    block.run (*notes, raw);
    EXPECT_EQ (stats.lastMidi, 2);
    ASSERT_EQ (notes->midiOut.getNumEvents(), 2);
    const auto first = (*notes->midiOut.begin()).getMessage();
    EXPECT_TRUE (first.isNoteOn());
    EXPECT_EQ (first.getChannel(), 5);
    EXPECT_EQ (first.getNoteNumber(), 70);
    EXPECT_EQ (first.getVelocity(), 33);

    // No main output: the outputs are silence.
    EXPECT_EQ (peak (block.outL), 0.0f);
}

TEST (ClapPlugin, StateRoundTrip)
{
    auto plugin = load (fixture ("velmor-test"));
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->prepare (48000.0, 256));
    plugin->setParam (0, 0.25);
    plugin->setParam (1, 3.0);
    Block block (256);
    juce::MidiBuffer midi;
    block.run (*plugin, midi);

    juce::MemoryBlock state;
    ASSERT_TRUE (plugin->getState (state));
    EXPECT_EQ (state.getSize(), 4u + 3 * sizeof (double));

    auto other = load (fixture ("velmor-test"));
    ASSERT_NE (other, nullptr);
    ASSERT_TRUE (other->setState (state));
    EXPECT_EQ (other->paramValue (0), 0.25);
    EXPECT_EQ (other->paramValue (1), 3.0);

    // A state the plugin refuses: false, and the values still come from it.
    EXPECT_FALSE (other->setState (juce::MemoryBlock ("junk", 4)));
    EXPECT_EQ (other->paramValue (0), 0.25);
}

TEST (ClapPlugin, AFailedBlockIsSilentAndReportedOnce)
{
    auto plugin = load (fixture ("process-error"));
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->prepare (48000.0, 256));
    Block block (256);
    block.tone();
    juce::MidiBuffer midi;
    block.run (*plugin, midi);

    EXPECT_EQ (peak (block.outL), 0.0f);
    EXPECT_EQ (peak (block.outR), 0.0f);
    EXPECT_TRUE (plugin->takeRequests().stopped);
    const auto again = plugin->takeRequests();
    EXPECT_FALSE (again.stopped || again.restart || again.paramRescan || again.paramFlush || again.mainThreadCallback);
    juce::String text;
    EXPECT_FALSE (plugin->lastError (text));
}

TEST (ClapPlugin, WebViewPageAndMessages)
{
    auto plugin = load (fixture ("velmor-test"), "velmor.test.notes");
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->screenUri(), "/index.html");
    juce::String mime;
    juce::MemoryBlock data;
    ASSERT_TRUE (plugin->screenResource ("/index.html", mime, data));
    EXPECT_EQ (mime, "text/html");
    EXPECT_EQ (data.toString(), "<html>notes</html>");
    EXPECT_FALSE (plugin->screenResource ("/missing.css", mime, data));

    // Closed: nothing goes to the plugin. Open: the plugin's answer is queued.
    EXPECT_FALSE (plugin->receiveFromScreen ("hello", 5));
    plugin->setScreenConnected (true);
    EXPECT_TRUE (plugin->receiveFromScreen ("hello", 5));
    EXPECT_TRUE (plugin->receiveFromScreen ("again", 5));
    auto messages = plugin->takeScreenMessages();
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_EQ (messages[0].toString(), "hello");
    EXPECT_TRUE (plugin->takeScreenMessages().empty());

    // Closing drops what waits.
    EXPECT_TRUE (plugin->receiveFromScreen ("dropped", 7));
    plugin->setScreenConnected (false);
    EXPECT_TRUE (plugin->takeScreenMessages().empty());
}

TEST (ClapNativeScreen, PluginPixelsToTheHoldersSize)
{
    struct Case
    {
        int width, height;
        double scale;
        int holderWidth, holderHeight;
    };
    for (const auto& c : std::vector<Case> { { 20, 20, 1.0, 40, 40 },
                                             { 801, 601, 2.0, 400, 300 },
                                             { 803, 603, 2.0, 402, 302 },
                                             { 640, 480, 0.0, 640, 480 },
                                             { 640, 480, -1.0, 640, 480 } })
    {
        const auto size = WclapPlugin::NativeScreen::logicalSize (c.width, c.height, c.scale);
        EXPECT_EQ (size.getWidth(), c.holderWidth) << c.width << " at " << c.scale;
        EXPECT_EQ (size.getHeight(), c.holderHeight);
    }
}

TEST (ClapRealPlugins, ZamCompLoadsAndPlays)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto plugin = load (zamComp);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->formatName(), "CLAP");
    EXPECT_EQ (plugin->info().name, "ZamComp");
    EXPECT_FALSE (plugin->info().vendor.isEmpty());
    EXPECT_EQ (plugin->role(), PluginRole::effect);
    EXPECT_GE (plugin->numOutputs(), 1);
    EXPECT_FALSE (plugin->params().empty());
    EXPECT_GE (plugin->latencySamples(), 0);

    ASSERT_TRUE (plugin->prepare (48000.0, 512));
    Block block (512);
    block.tone();
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
        block.run (*plugin, midi);
    EXPECT_GT (peak (block.outL), 0.01f);
    for (auto sample : block.outL)
        ASSERT_TRUE (std::isfinite (sample));

    // Parameters in their own units, and the state carries them.
    const auto list = plugin->params();
    int index = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (! list[i].readOnly && ! list[i].hidden && list[i].max > list[i].min && ! list[i].stepped)
            index = (int) i;
    ASSERT_GE (index, 0);
    const auto wanted = list[(size_t) index].min + 0.25 * (list[(size_t) index].max - list[(size_t) index].min);
    EXPECT_EQ (plugin->setParam (index, wanted), wanted);
    block.run (*plugin, midi);
    EXPECT_NEAR (plugin->readParamValue (index), wanted, 1e-4);
    EXPECT_FALSE (plugin->paramText (index, wanted).isEmpty());

    juce::MemoryBlock state;
    if (plugin->hasState())
    {
        ASSERT_TRUE (plugin->getState (state));
        auto other = load (zamComp);
        ASSERT_NE (other, nullptr);
        EXPECT_TRUE (other->setState (state));
        EXPECT_NEAR (other->paramValue (index), wanted, 1e-4);
    }
}

TEST (ClapRealPlugins, ZamPluginsDescribeThemselves)
{
    for (const auto* name : { "ZamDelay", "ZamEQ2" })
    {
        auto plugin = load (juce::String ("/usr/lib/clap/") + name + ".clap");
        ASSERT_NE (plugin, nullptr) << name;
        EXPECT_EQ (plugin->info().name, name);
        EXPECT_FALSE (plugin->filePlugins().empty());
        ASSERT_TRUE (plugin->prepare (44100.0, 256));
        Block block (256);
        block.tone (440.0, 44100.0);
        juce::MidiBuffer midi;
        for (int i = 0; i < 10; ++i)
            block.run (*plugin, midi);
        for (auto sample : block.outL)
            ASSERT_TRUE (std::isfinite (sample)) << name;
    }
}


TEST (ClapNativeScreen, TheWindowFollowsThePluginsSize)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto path = fixture ("velmor-test");
    auto plugin = load (path, "velmor.test.window");
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->screenKind(), ScreenKind::native);
    EXPECT_TRUE (plugin->scalesItsScreen());
    int width = 0, height = 0;
    ASSERT_TRUE (plugin->screenSize (width, height));
    EXPECT_EQ (width, 20);
    EXPECT_EQ (height, 20);
    const auto& stats = statsOf (path);
    const auto shows = stats.shows;

    ASSERT_TRUE (plugin->openScreen ("Window"));
    auto* screen = plugin->nativeScreen();
    ASSERT_NE (screen, nullptr);
    EXPECT_TRUE (stats.guiCreated);
    EXPECT_NE (stats.guiParent, 0u);
    EXPECT_EQ (stats.guiParent, (unsigned long) reinterpret_cast<uintptr_t> (screen->area().getWindowHandle()));
    EXPECT_EQ (stats.shows, shows + 1);
    EXPECT_TRUE (screen->isVisible());
    EXPECT_TRUE (screen->area().isOnDesktop());
    EXPECT_TRUE (screen->isResizable());

    // 20 x 20 plugin pixels at scale 1: a 40 x 40 holder, not echoed back.
    EXPECT_EQ (screen->holder().getWidth(), 40);
    EXPECT_EQ (screen->holder().getHeight(), 40);
    EXPECT_EQ (stats.setSizeCalls, 0);

    // The user resizes the holder: the plugin is asked, adjusts the size, and
    // the holder takes exactly what it accepted.
    screen->holder().setSize (503, 407);
    EXPECT_EQ (stats.lastSetWidth, 500u);
    EXPECT_EQ (stats.lastSetHeight, 400u);
    EXPECT_EQ (screen->holder().getWidth(), 500);
    EXPECT_EQ (screen->holder().getHeight(), 400);
    EXPECT_EQ (stats.setSizeCalls, 1);

    // Closing hides the plugin's GUI and the window; both are kept.
    const auto hides = stats.hides;
    screen->closeButtonPressed();
    EXPECT_EQ (stats.hides, hides + 1);
    EXPECT_FALSE (screen->isVisible());
    ASSERT_TRUE (plugin->openScreen ("Again"));
    EXPECT_EQ (plugin->nativeScreen(), screen);
    EXPECT_EQ (screen->getName(), "Again");
    EXPECT_TRUE (stats.guiCreated);

    // The plugin going takes its GUI with it.
    plugin.reset();
    testing_support::dispatchMessagesFor (20);
}

TEST (ClapHost, ExtensionsRequestsAndThreads)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto path = fixture ("velmor-test");
    auto plugin = load (path, "velmor.test.notes");
    ASSERT_NE (plugin, nullptr);
    const auto& stats = statsOf (path);

    // A native module is offered the GUI and thread checks; on the message
    // thread, outside an audio-side call, it is the main thread only.
    EXPECT_TRUE (stats.hostOffersGui);
    EXPECT_TRUE (stats.hostOffersThreadCheck);
    EXPECT_TRUE (stats.hostOffersLog);
    EXPECT_FALSE (stats.hostOffersUnknown);
    EXPECT_TRUE (stats.mainThreadInInit);
    EXPECT_FALSE (stats.audioThreadInInit);

    // What the plugin asks of its host comes out of takeRequests once.
    plugin->setScreenConnected (true);
    for (const auto* word : { "restart", "callback", "rescan", "flush", "dirty" })
        ASSERT_TRUE (plugin->receiveFromScreen (word, (uint32_t) std::strlen (word))) << word;
    const auto requests = plugin->takeRequests();
    EXPECT_TRUE (requests.restart);
    EXPECT_TRUE (requests.mainThreadCallback);
    EXPECT_TRUE (requests.paramRescan);
    EXPECT_TRUE (requests.paramFlush);
    EXPECT_FALSE (requests.stopped);
    const auto again = plugin->takeRequests();
    EXPECT_FALSE (again.restart || again.mainThreadCallback || again.paramRescan || again.paramFlush);
    EXPECT_TRUE (plugin->takeChanged());
    EXPECT_FALSE (plugin->takeChanged());
    plugin->onMainThread();

    // stop_processing is an audio-side call, even from the message thread.
    ASSERT_TRUE (plugin->prepare (48000.0, 256));
    std::vector<float> silence (256), out (256);
    juce::MidiBuffer midi;
    plugin->process (silence.data(), nullptr, out.data(), nullptr, 256, midi, nullptr);
    plugin->release();
    EXPECT_TRUE (stats.audioThreadInStop);
    EXPECT_TRUE (stats.mainThreadInStop);
}

TEST (ClapHost, FlushHandsQueuedChangesOverOutsideProcessing)
{
    const auto path = fixture ("velmor-test");
    auto plugin = load (path);
    ASSERT_NE (plugin, nullptr);
    const auto& stats = statsOf (path);
    const auto flushes = stats.flushes;

    plugin->flushParams();  // nothing queued: the plugin isn't called
    EXPECT_EQ (stats.flushes, flushes);

    plugin->setParam (0, 1.5);
    plugin->flushParams();
    EXPECT_EQ (stats.flushes, flushes + 1);
    EXPECT_EQ (stats.lastParamId, 10u);
    EXPECT_EQ (plugin->readParamValue (0), 1.5);
}
