#include "plugins/builtin/DynamicsAndEqPlugins.h"
#include "plugins/builtin/MasteringPlugin.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Every built-in effect with every stage busy: many blocks of changing sizes,
// with parameter changes between them, allocate nothing.
TEST (BuiltinAudioThread, ManyBlocksAllocateNothing)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<BuiltinPlugin>()> make;
        int changingId;
    };
    const std::vector<Case> cases {
        { "eq", [] {
              auto eq = std::make_unique<EqPlugin>();
              for (int id : { 3, 5, 8, 11 })
                  eq->setValueById (id, 6.0);
              eq->setValueById (1, 80.0);
              eq->setValueById (12, 9000.0);
              return eq;
          }, 5 },
        { "compressor keyed", [] {
              auto compressor = std::make_unique<CompressorPlugin>();
              compressor->setValueById (9, 1.0);
              return compressor;
          }, 1 },
        { "limiter", [] {
              auto limiter = std::make_unique<LimiterPlugin>();
              limiter->setValueById (1, 18.0);
              return limiter;
          }, 2 },
        { "mastering", [] {
              auto mastering = std::make_unique<MasteringPlugin>();
              mastering->setValueById (14, -20.0);
              mastering->setValueById (18, 6.0);
              mastering->setValueById (7, 3.0);
              return mastering;
          }, 30 },
    };

    const auto signal = testing_support::sine (220.0, 48000.0, 8192, 0.8f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plugin = c.make();
        plugin->prepare (48000.0, 512);
        std::vector<float> l (8192), r (8192);
        juce::MidiBuffer midi;
        plugin->process (signal.data(), signal.data(), l.data(), r.data(), 512, midi, nullptr);

        int hint = -1;
        testing_support::AllocationCounter counter;
        for (int block = 0; block < 300; ++block)
        {
            const int n = block % 7 == 0 ? 4096 : 64 + (block * 37) % 448;
            if (block % 10 == 0)
                plugin->setParamFromAutomation ((uint32_t) c.changingId, hint, block % 20 == 0 ? 1.0 : 0.0);
            plugin->process (signal.data(), signal.data(), l.data(), r.data(), n, midi, nullptr);
        }
        EXPECT_EQ (counter.count(), 0);
    }
}
