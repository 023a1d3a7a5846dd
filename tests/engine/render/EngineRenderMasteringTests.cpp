#include "support/engine/EngineRenderTestSupport.h"

#include <cmath>

// The board's mastering section on Main in the engine's render: out, Main
// plays as mixed and is metered; in, its limiter holds Main at the ceiling.

namespace
{
using namespace engine_render_test;

void setMastering (RenderRig& rig, const char* row, float value)
{
    rig.engine.boardSections().mastering().set (AnalogBoard::masteringIndex (row), value);
}
} // namespace

TEST (EngineRenderMastering, MainThroughTheMasteringSection)
{
    RenderRig rig;
    rig.instrumentTrack (0.5f);
    rig.render (40);
    const float mixed = rig.sample (0, 0);
    ASSERT_GT (mixed, 0.3f);
    rig.expectSteady (0, mixed, "out: Main as mixed");

    const auto& section = rig.engine.boardSections().masteringSection();
    EXPECT_FALSE (section.isActive());
    EXPECT_GT (section.momentary(), -100.0f);  // metered while out

    // In, 12 dB into a -1 dBTP ceiling: after the fades and the limiter's
    // delay, Main sits just under the ceiling (0.1 dB under it).
    setMastering (rig, "on", 1.0f);
    setMastering (rig, "limitGain", 12.0f);
    rig.render (80);
    EXPECT_TRUE (section.isActive());
    const float ceiling = std::pow (10.0f, -1.1f / 20.0f);
    for (int i = 0; i < block; ++i)
    {
        ASSERT_LE (rig.sample (0, i), ceiling) << i;
        ASSERT_GT (rig.sample (0, i), ceiling * std::pow (10.0f, -0.1f / 20.0f)) << i;
    }
    EXPECT_GT (section.limiterReduction(), 6.0f);

    // Out again: Main as mixed.
    setMastering (rig, "on", 0.0f);
    rig.render (40);
    EXPECT_FALSE (section.isActive());
    rig.expectSteady (0, mixed, "out again");
}
