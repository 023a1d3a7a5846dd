#pragma once

#include "engine/AudioEngine.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

// An engine without a device, lanes built in one line, and a plugin that
// records what automation sends it.
namespace engine_automation_test
{
// Remembers every setParamFromAutomation call (up to 64, without allocating)
// and answers hints as a plugin does: the index of the id in its list, or -1.
class ParamRecorder : public testing_support::BarePlugin
{
public:
    struct Call
    {
        uint32_t id = 0;
        int hintGiven = 0;
        double value = 0.0;
    };

    void setParamFromAutomation (uint32_t id, int& indexHint, double value) override
    {
        const int given = indexHint;
        indexHint = -1;

        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id)
                indexHint = (int) i;

        if (count < (int) calls.size())
            calls[(size_t) count] = { id, given, value };

        ++count;
    }

    std::array<uint32_t, 3> ids { 10, 20, 30 };  // parameter ids by index
    std::array<Call, 64> calls {};
    int count = 0;
};

inline AutomationLane lane (AutomationLane::Kind kind, std::vector<LanePoint> points, int slot = 0, int param = 0)
{
    AutomationLane made;
    made.kind = kind;
    made.slot = slot;
    made.param = param;
    made.points = std::move (points);
    return made;
}

inline AutomationLane volumeLane (std::vector<LanePoint> points) { return lane (AutomationLane::volume, std::move (points)); }
inline AutomationLane panLane (std::vector<LanePoint> points) { return lane (AutomationLane::pan, std::move (points)); }
inline AutomationLane paramLane (int slot, int param, std::vector<LanePoint> points)
{
    return lane (AutomationLane::parameter, std::move (points), slot, param);
}

class EngineAutomationTest : public ::testing::Test
{
protected:
    void SetUp() override { engine = std::make_unique<AudioEngine>(); }
    void TearDown() override { engine.reset(); }

    int addTrack (TrackKind kind = Track::instrumentKind)
    {
        const int id = engine->addTrack (kind, 0);
        EXPECT_NE (engine->findTrack (id), nullptr);
        return id;
    }

    Track& track (int id) { return *engine->findTrack (id); }

    // Gives the track a recording instrument (slot 0) and answers it.
    ParamRecorder* giveInstrument (int id)
    {
        auto plugin = std::make_unique<ParamRecorder>();
        auto* raw = plugin.get();
        track (id).instrument = std::move (plugin);
        return raw;
    }

    // Appends a recording insert with the given id and answers it.
    ParamRecorder* giveInsert (int id, int insertId)
    {
        auto plugin = std::make_unique<ParamRecorder>();
        auto* raw = plugin.get();
        track (id).inserts.insert (testing_support::makeSlot (insertId, std::move (plugin)), -1);
        return raw;
    }

    // Marks the track frozen as a freeze would leave it; no render is read.
    void freeze (int id, bool onBoard = false)
    {
        track (id).frozenFile = "/frozen/track" + juce::String (id) + ".wav";
        track (id).frozenDry = onBoard;
    }

    std::unique_ptr<AudioEngine> engine;
};
} // namespace engine_automation_test
