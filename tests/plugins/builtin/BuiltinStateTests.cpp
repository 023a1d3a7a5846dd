#include "plugins/builtin/BuiltinPlugin.h"
#include "plugins/host/PluginFactory.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// Every built-in effect: each saved parameter set somewhere in its range
// comes back from the state; texts exist for every value; and many blocks
// with every parameter moving allocate nothing.
TEST (BuiltinEffects, StateRoundTripsTextsAndNoAllocation)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> spread (0.0, 1.0);
    const auto signal = testing_support::sine (330.0, 48000.0, 8192, 0.7f);

    for (const auto& entry : builtinDescriptions())
    {
        if (entry.features[0] != "audio-effect" || entry.id.contains ("container"))
            continue;
        SCOPED_TRACE (entry.id);
        juce::String error;
        auto made = createBuiltinPlugin (entry.id, error);
        auto* plugin = dynamic_cast<BuiltinPlugin*> (made.get());
        ASSERT_NE (plugin, nullptr) << error;

        const auto params = plugin->params();
        for (int i = 0; i < (int) params.size(); ++i)
        {
            plugin->setParam (i, params[(size_t) i].min + spread (random) * (params[(size_t) i].max - params[(size_t) i].min));
            EXPECT_FALSE (plugin->paramText (i, plugin->paramValue (i)).isEmpty()) << params[(size_t) i].name;
            EXPECT_FALSE (params[(size_t) i].name.isEmpty());
        }

        juce::MemoryBlock state;
        ASSERT_TRUE (plugin->getState (state));
        auto again = createBuiltinPlugin (entry.id, error);
        ASSERT_TRUE (again->setState (state));
        // Hidden parameters here are the mastering plugin's listen switches, which aren't saved.
        for (int i = 0; i < (int) params.size(); ++i)
        {
            const auto expected = params[(size_t) i].hidden && params[(size_t) i].id != 32 ? params[(size_t) i].defaultValue
                                                                                             : plugin->paramValue (i);
            EXPECT_NEAR (again->paramValue (i), expected, std::abs (expected) * 1e-12) << params[(size_t) i].name;
        }

        plugin->prepare (48000.0, 512);
        std::vector<float> l (8192), r (8192);
        juce::MidiBuffer midi;
        plugin->process (signal.data(), signal.data(), l.data(), r.data(), 512, midi, nullptr);
        int hint = -1;
        testing_support::AllocationCounter counter;
        for (int block = 0; block < 200; ++block)
        {
            const auto& param = params[(size_t) (block % (int) params.size())];
            plugin->setParamFromAutomation (param.id, hint, param.min + (param.max - param.min) * ((block * 7) % 10) / 9.0);
            const int n = block % 9 == 0 ? 2048 : 64 + (block * 53) % 448;
            plugin->process (signal.data(), signal.data(), l.data(), r.data(), std::min (n, 512), midi, nullptr);
        }
        EXPECT_EQ (counter.count(), 0);
        for (size_t i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i]));
    }
}
