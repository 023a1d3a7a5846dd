#include "plugins/host/PluginFactory.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
bool sameInfo (const PluginInfo& a, const PluginInfo& b)
{
    return a.id == b.id && a.name == b.name && a.vendor == b.vendor && a.version == b.version && a.features == b.features;
}
} // namespace

TEST (BuiltinCatalogue, EveryEntryIsMadeByItsIdAndDescribesItself)
{
    const auto& catalogue = builtinDescriptions();
    EXPECT_EQ (&catalogue, &builtinDescriptions());

    // The catalogue's order; the second group's effects and synth join as they come.
    const juce::StringArray expected { "velmor.builtin.eq", "velmor.builtin.compressor", "velmor.builtin.limiter",
                                       "velmor.builtin.mastering", "velmor.builtin.chorus", "velmor.builtin.phaser",
                                       "velmor.builtin.autowah", "velmor.builtin.nimbrel5", "velmor.builtin.delay",
                                       "velmor.builtin.sweetener", "velmor.builtin.ducker", "velmor.builtin.container",
                                       "velmor.builtin.fxcontainer", "velmor.builtin.playlist", "velmor.builtin.sampler",
                                       "velmor.builtin.kestrova", "velmor.builtin.ondrel", "velmor.builtin.prax",
                                       "velmor.builtin.tavrik" };
    juce::StringArray ids;
    for (const auto& info : catalogue)
        ids.add (info.id);
    EXPECT_EQ (ids, expected);

    for (const auto& entry : catalogue)
    {
        SCOPED_TRACE (entry.id);
        juce::String error;
        auto plugin = createBuiltinPlugin (entry.id, error);
        ASSERT_NE (plugin, nullptr) << error;
        EXPECT_TRUE (error.isEmpty());
        EXPECT_TRUE (sameInfo (plugin->info(), entry));
        EXPECT_EQ (plugin->role(), entry.features[0] == "instrument" ? PluginRole::instrument : PluginRole::effect);
        EXPECT_TRUE (isProgramFile (plugin->file().getFullPathName()));
        EXPECT_EQ (entry.vendor, "Velmor");
    }
}

TEST (BuiltinCatalogue, UnknownIdsAreOneSentence)
{
    struct Case
    {
        juce::String id, sentence;
    };
    const std::vector<Case> cases {
        { "velmor.builtin.flanger", "This version of Velmor has no system tool called flanger." },
        { "velmor.builtin.EQ", "This version of Velmor has no system tool called EQ." },
        { "velmor.builtin.", "This version of Velmor has no system tool called ." },
        { "velmor.builtin.eq.old", "This version of Velmor has no system tool called eq.old." },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (createBuiltinPlugin (c.id, error), nullptr) << c.id;
        EXPECT_EQ (error, c.sentence);
    }
}

TEST (BuiltinCatalogue, Categories)
{
    const std::vector<std::pair<const char*, const char*>> cases {
        { "velmor.builtin.eq", "EQ" },           { "velmor.builtin.mastering", "Mastering" },
        { "velmor.builtin.limiter", "Dynamics" }, { "velmor.builtin.compressor", "Dynamics" },
        { "velmor.builtin.chorus", "Modulation" }, { "velmor.builtin.phaser", "Modulation" },
        { "velmor.builtin.autowah", "Filter" },  { "velmor.builtin.nimbrel5", "Reverb" },
        { "velmor.builtin.delay", "Delay" },     { "velmor.builtin.sweetener", "Dynamics" },
        { "velmor.builtin.ducker", "Dynamics" }, { "velmor.builtin.testsynth", "Synth" },
        { "velmor.builtin.container", "System Tool" }, { "velmor.builtin.fxcontainer", "System Tool" },
        { "velmor.builtin.playlist", "System Tool" }, { "velmor.builtin.kestrova", "System Tool" },
        { "velmor.builtin.prax", "Synth" },      { "velmor.builtin.ondrel", "Synth" },
        { "velmor.builtin.tavrik", "Groove Box" }, { "velmor.builtin.unknown", "Dynamics" },
    };
    for (const auto& [id, category] : cases)
        EXPECT_EQ (builtinCategory (id), category) << id;
}

TEST (BuiltinCatalogue, TheProgramFileInAnyCase)
{
    const auto path = programFile().getFullPathName();
    ASSERT_TRUE (path.isNotEmpty());
    EXPECT_TRUE (isProgramFile (path));
    EXPECT_TRUE (isProgramFile (path.toUpperCase()));
    EXPECT_FALSE (isProgramFile (""));
    EXPECT_FALSE (isProgramFile (path + "x"));
}
