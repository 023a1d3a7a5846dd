#include "plugins/core/Plugin.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using testing_support::BarePlugin;

TEST (Plugin, OptionalOperationsAnswerNothingByDefault)
{
    BarePlugin plugin;

    EXPECT_EQ (plugin.takeTouchedParam(), -1);
    EXPECT_EQ (plugin.screenKind(), ScreenKind::none);
    EXPECT_EQ (plugin.latencySamples(), 0);
    EXPECT_EQ (plugin.swapParamRescan(), nullptr);
    EXPECT_TRUE (plugin.takeScreenMessages().empty());
    EXPECT_TRUE (plugin.screenUri().isEmpty());
    EXPECT_FALSE (plugin.prepareParamRescan());
    EXPECT_FALSE (plugin.openScreen ("Title"));
    EXPECT_FALSE (plugin.isVst3());
    EXPECT_FALSE (plugin.hasSidechain());
    EXPECT_FALSE (plugin.producesMidi());
    EXPECT_FALSE (plugin.scalesItsScreen());

    const char message[] = "hello";
    EXPECT_FALSE (plugin.receiveFromScreen (message, sizeof (message)));

    juce::String mime ("kept");
    juce::MemoryBlock data;
    EXPECT_FALSE (plugin.screenResource ("index.html", mime, data));

    // Outputs stay as they were when there is nothing to tell.
    int width = 7, height = 9;
    EXPECT_FALSE (plugin.screenSize (width, height));
    EXPECT_EQ (width, 7);
    EXPECT_EQ (height, 9);

    juce::String reason ("unchanged");
    EXPECT_FALSE (plugin.lastError (reason));
    EXPECT_EQ (reason, "unchanged");

    bool flagA = true, flagB = true;
    EXPECT_EQ (plugin.screenWindow ("Title", flagA, flagB), nullptr);

    int hint = 3;
    plugin.setParamFromAutomation (1, hint, 0.5);
    EXPECT_EQ (hint, 3);

    const auto requests = plugin.takeRequests();
    EXPECT_FALSE (requests.mainThreadCallback || requests.paramRescan || requests.restart
                  || requests.paramFlush || requests.stopped);
}

TEST (Plugin, StartsWithEmptyBuffersAndDiesThroughTheBase)
{
    bool destroyed = false;
    std::unique_ptr<Plugin> plugin;

    {
        auto bare = std::make_unique<BarePlugin>();
        bare->onDestroyed = [&destroyed] (const std::string&) { destroyed = true; };
        plugin = std::move (bare);
    }

    EXPECT_TRUE (plugin->midiOut.isEmpty());
    EXPECT_EQ (plugin->sidechain.getNumChannels(), 0);
    EXPECT_EQ (plugin->sidechain.getNumSamples(), 0);

    plugin.reset();
    EXPECT_TRUE (destroyed);
}

TEST (Plugin, PrepareSidechainSizesTwoClearedChannels)
{
    BarePlugin plugin;

    plugin.prepareSidechain (0);
    EXPECT_EQ (plugin.sidechain.getNumChannels(), 2);
    EXPECT_EQ (plugin.sidechain.getNumSamples(), 1);
    EXPECT_TRUE (plugin.sidechain.hasBeenCleared());

    plugin.prepareSidechain (-20);
    EXPECT_EQ (plugin.sidechain.getNumSamples(), 1);

    plugin.prepareSidechain (256);
    ASSERT_EQ (plugin.sidechain.getNumChannels(), 2);
    ASSERT_EQ (plugin.sidechain.getNumSamples(), 256);
    const auto* left = plugin.sidechain.getReadPointer (0);
    const auto* right = plugin.sidechain.getReadPointer (1);

    // The host writes a block; preparing again at the same size keeps the
    // storage and clears what was written.
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (plugin.sidechain.getWritePointer (channel), 0.75f, 256);

    plugin.prepareSidechain (256);
    EXPECT_EQ (plugin.sidechain.getReadPointer (0), left);
    EXPECT_EQ (plugin.sidechain.getReadPointer (1), right);
    EXPECT_TRUE (plugin.sidechain.hasBeenCleared());

    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < 256; ++n)
            ASSERT_EQ (plugin.sidechain.getSample (channel, n), 0.0f);
}

// The block-start clearing of a sidechain clears even a buffer marked clear
// (its owner may have written into it behind the mark) and always leaves it
// marked as holding sound.
TEST (Plugin, ClearSidechainClearsTheBlockWhateverTheMarkSays)
{
    struct Case
    {
        const char* what;
        int numSamples;
        bool markedClear;  // the buffer says it is clear although it holds sound
        int clearedUpTo;   // samples of each channel at 0 afterwards
    };

    const std::vector<Case> cases {
        { "part of the buffer", 40, false, 40 },
        { "more than the buffer holds", 500, false, 128 },
        { "none", 0, false, 0 },
        { "a negative count", -5, false, 0 },
        { "a buffer marked clear", 128, true, 128 },
    };

    for (const auto& c : cases)
    {
        BarePlugin plugin;
        plugin.prepareSidechain (128);

        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (plugin.sidechain.getWritePointer (channel), 0.5f, 128);

        if (c.markedClear)
        {
            // Written behind the buffer's back, which leaves the mark alone.
            plugin.sidechain.clear();
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (const_cast<float*> (plugin.sidechain.getReadPointer (channel)), 0.5f,
                                                   128);
        }

        plugin.clearSidechain (c.numSamples);

        EXPECT_FALSE (plugin.sidechain.hasBeenCleared()) << c.what;
        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < 128; ++n)
                ASSERT_EQ (plugin.sidechain.getSample (channel, n), n < c.clearedUpTo ? 0.0f : 0.5f)
                    << c.what << ", channel " << channel << " at " << n;
    }

    // Without channels there is nothing to clear, and the mark stays.
    BarePlugin bare;
    const bool mark = bare.sidechain.hasBeenCleared();
    bare.clearSidechain (64);
    EXPECT_EQ (bare.sidechain.hasBeenCleared(), mark);
    bare.sidechain.clear();
    bare.clearSidechain (64);
    EXPECT_TRUE (bare.sidechain.hasBeenCleared());
}

TEST (Plugin, FindParamIndexUsesAndCorrectsTheHint)
{
    std::vector<PluginParam> list (3);
    list[0].id = 10;
    list[1].id = 20;
    list[2].id = 30;

    struct Case
    {
        uint32_t id;
        int hint;
        int expected;
    };

    const Case cases[] = {
        { 20, 1, 1 },    // right hint
        { 30, 0, 2 },    // stale hint
        { 10, 99, 0 },   // hint out of range
        { 10, -1, 0 },   // no hint yet
        { 40, 1, -1 },   // unknown id
    };

    for (const auto& c : cases)
    {
        int hint = c.hint;
        EXPECT_EQ (BarePlugin::findParamIndex (list, c.id, hint), c.expected) << "id " << c.id;
        EXPECT_EQ (hint, c.expected) << "id " << c.id;
    }

    int hint = 0;
    EXPECT_EQ (BarePlugin::findParamIndex ({}, 10, hint), -1);
    EXPECT_EQ (hint, -1);
}

TEST (PluginParam, ConstrainClampsRoundsAndRefusesNonFinite)
{
    PluginParam fresh;
    EXPECT_EQ (fresh.id, 0u);
    EXPECT_EQ (fresh.cookie, 0u);
    EXPECT_TRUE (fresh.name.isEmpty());
    EXPECT_EQ (fresh.min, 0.0);
    EXPECT_EQ (fresh.max, 1.0);
    EXPECT_EQ (fresh.defaultValue, 0.0);
    EXPECT_FALSE (fresh.stepped || fresh.hidden || fresh.readOnly);

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double min, max, defaultValue;
        bool stepped;
        double value, expected;
    };

    const Case cases[] = {
        { 0.0, 1.0, 0.2, false, 0.5, 0.5 },
        { 0.0, 1.0, 0.2, false, -3.0, 0.0 },
        { 0.0, 1.0, 0.2, false, 7.0, 1.0 },
        { 0.0, 1.0, 0.2, false, nan, 0.2 },
        { 0.0, 1.0, 0.2, false, inf, 0.2 },
        { -12.0, 12.0, 0.0, true, 3.4, 3.0 },
        { -12.0, 12.0, 0.0, true, -3.6, -4.0 },
        { -12.0, 12.0, 0.0, true, 40.0, 12.0 },
        { 0.5, 2.5, 1.0, true, 2.5, 2.0 },  // rounding up would leave the range
        { 0.5, 2.5, 1.0, true, 0.5, 1.0 },
    };

    for (const auto& c : cases)
    {
        PluginParam param;
        param.min = c.min;
        param.max = c.max;
        param.defaultValue = c.defaultValue;
        param.stepped = c.stepped;
        EXPECT_EQ (param.constrain (c.value), c.expected) << c.min << ".." << c.max << " value " << c.value;
    }
}

TEST (Plugin, RoleScreenAndFormatNames)
{
    EXPECT_EQ (PluginRole::toName (PluginRole::instrument), "instrument");
    EXPECT_EQ (PluginRole::toName (PluginRole::effect), "effect");
    EXPECT_EQ (PluginRole::toName (PluginRole::noteEffect), "noteEffect");
    EXPECT_EQ (PluginRole::toName (7), "instrument");
    EXPECT_EQ (PluginRole::toName (-1), "instrument");

    EXPECT_EQ (ScreenKind::toName (ScreenKind::none), "generic");
    EXPECT_EQ (ScreenKind::toName (ScreenKind::web), "web");
    EXPECT_EQ (ScreenKind::toName (ScreenKind::native), "native");

    EXPECT_EQ (defaultFormatPriority(), juce::StringArray ({ "VST3", "CLAP", "WCLAP", "Velmor" }));
}

TEST (Plugin, TransportRecordHasTheClapLayout)
{
    EXPECT_EQ (offsetof (clap_event_transport, flags), 16u);
    EXPECT_EQ (offsetof (clap_event_transport, song_pos_beats), 24u);
    EXPECT_EQ (offsetof (clap_event_transport, tempo), 40u);
    EXPECT_EQ (offsetof (clap_event_transport, bar_number), 96u);
    EXPECT_EQ (offsetof (clap_event_transport, tsig_denom), 102u);
    EXPECT_EQ (CLAP_BEATTIME_FACTOR, int64_t { 1 } << 31);
}
