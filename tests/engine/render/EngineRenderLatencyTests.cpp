#include "support/engine/EngineRenderTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace engine_render_test;

// Two or more paths through the mix, one of them through plugins that really
// delay by the latency they report: with compensation every path reaches the
// device at the same sample, so the first block is silent up to that sample
// and carries the whole sum from it on.
TEST (EngineRenderLatency, CompensationLinesEveryPathUpToTheSample)
{
    struct Case
    {
        const char* what;
        // Builds the song; instrument A plays 0.5 and B 0.25.
        std::function<void (RenderRig&, int a, int b)> build;
        int onset;
        float mainLevel;
        float subLevel;  // device channels 2 and 3
    };

    const std::vector<Case> cases {
        { "an insert on A",
          [] (RenderRig& rig, int a, int)
          { rig.addInsert (a, std::make_unique<DelayPlugin> (100)); },
          100, 0.75f, 0.0f },
        { "A through a bus with an insert",
          [] (RenderRig& rig, int a, int)
          {
              const int bus = rig.addTrack (Track::busKind);
              rig.addInsert (bus, std::make_unique<DelayPlugin> (64));
              rig.engine.setBus (a, bus);
          },
          64, 0.75f, 0.0f },
        { "A also through an FX channel with an insert",
          [] (RenderRig& rig, int a, int)
          {
              const int fx = rig.addTrack (Track::fxKind);
              rig.addInsert (fx, std::make_unique<DelayPlugin> (32));
              rig.addSend (a, false, fx, 0, 0.0f);
          },
          32, 1.25f, 0.0f },
        { "Main's insert, with B on a sub output",
          [] (RenderRig& rig, int, int b)
          {
              const auto subs = rig.setSubOutputs ({ Output { -1, "Sub", 2, 3 } });
              rig.engine.setOutput (b, subs[0]);
              rig.addInsert (0, std::make_unique<DelayPlugin> (50));
          },
          50, 0.5f, 0.25f },
        { "every stage at once",
          [] (RenderRig& rig, int a, int)
          {
              const int bus = rig.addTrack (Track::busKind);
              rig.addInsert (a, std::make_unique<DelayPlugin> (40));
              rig.addInsert (bus, std::make_unique<DelayPlugin> (30));
              rig.addInsert (0, std::make_unique<DelayPlugin> (20));
              rig.engine.setBus (a, bus);
          },
          90, 0.75f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RenderRig rig;
        const int a = rig.instrumentTrack (0.5f);
        const int b = rig.instrumentTrack (0.25f);
        c.build (rig, a, b);
        rig.engine.planLatencies();

        rig.render();

        for (const auto& [channel, level] : { std::pair { 0, c.mainLevel }, std::pair { 1, c.mainLevel },
                                               std::pair { 2, c.subLevel }, std::pair { 3, c.subLevel } })
        {
            for (int i = 0; i < block; ++i)
            {
                const float expected = i < c.onset ? 0.0f : level;
                ASSERT_NEAR (rig.sample (channel, i), expected, 1.0e-6f) << "channel " << channel << " at " << i;
            }
        }

        // The next block carries on seamlessly.
        rig.render();
        rig.expectSteady (0, c.mainLevel, "second block");
        rig.expectSteady (2, c.subLevel, "second block");
    }
}

TEST (EngineRenderLatency, AnAudioTrackTakesItsSourceTracksAsThePlayerHearsThem)
{
    // An audio track monitoring an instrument track's output: what it takes
    // in is held back by Main's inserts and the tracks' alignment to Main, so
    // that it lines up with Main as the player hears it.
    RenderRig rig;
    const int source = rig.instrumentTrack (0.5f);
    const int listener = rig.addTrack (Track::audioKind);
    rig.engine.setTrackInput (listener, juce::StringArray ("track:" + juce::String (source)));
    rig.engine.setMonitor (listener, true, true);
    rig.track (source).mute = true;  // only the listener's copy is heard, from the first sample
    rig.track (source).updateGains (false);
    rig.addInsert (0, std::make_unique<DelayPlugin> (20));
    rig.engine.planLatencies();

    const auto heard = rig.renderChannel (2, 0);

    // The copy waits 20 samples for Main's insert, then passes through it: 40.
    for (int i = 0; i < 2 * block; ++i)
        ASSERT_NEAR (heard[(size_t) i], i < 40 ? 0.0f : 0.5f, 1.0e-6f) << i;
}
