#include "support/engine/EngineRenderTestSupport.h"

// An offline render starts afresh: its first block plays with every
// compensation delay empty and Main's fader where it stands, whatever the
// device played before.

using namespace engine_render_test;

TEST (EngineRenderReset, AnOfflineRendersFirstBlockStartsFromEmptyDelaysAndSettledFaders)
{
    RenderRig rig;
    auto& engine = rig.engine;
    const int a = rig.instrumentTrack (0.5f);
    rig.instrumentTrack (0.25f);  // waits 100 samples for A's insert
    rig.addInsert (a, std::make_unique<DelayPlugin> (100));
    engine.planLatencies();
    rig.render (4);
    rig.expectSteady (0, 0.75f, "live, both tracks");

    // Main's fader moves while nothing renders: the render starts at it.
    engine.setMainVolume (-6.0f);
    const float fader = gainOf (-6.0);

    engine_testing::Outputs out { 2, block };
    const auto offlineBlock = [&] { engine.renderBlock (nullptr, 0, out.pointers.data(), 2, block); };

    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE (start == 0 ? "the first render" : "a second render");
        engine.setOfflineRender (true);
        offlineBlock();

        // B's compensation delay starts empty; A's plugin keeps its own state.
        for (int i = 0; i < block; ++i)
            ASSERT_NEAR (out.buffer.getSample (0, i), (i < 100 ? 0.5f : 0.75f) * fader, 1.0e-5f) << i;

        offlineBlock();
        for (int i = 0; i < block; ++i)
            ASSERT_NEAR (out.buffer.getSample (0, i), 0.75f * fader, 1.0e-5f) << "the next block, " << i;

        engine.setOfflineRender (false);
    }
}
