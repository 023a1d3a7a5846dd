#include "support/engine/EngineAutomationTestSupport.h"
#include "support/Json.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace engine_automation_test;

namespace
{
constexpr double notNumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();
constexpr int missing = 4242;

using testing_support::parse;
} // namespace

TEST_F (EngineAutomationTest, SettingLanesCleansThemAndPublishesACopy)
{
    const int id = addTrack();

    ASSERT_TRUE (engine->setAutomation (id, { volumeLane ({ { 2.0, -1.0 }, { notNumber, 0.0 }, { 1.0, -2.0 } }),
                                              panLane ({ { notNumber, 0.0 }, { -1.0, 0.5 }, { 1.0, infinite } }),
                                              lane (static_cast<AutomationLane::Kind> (7), { { 0.0, 1.0 } }),
                                              paramLane (3, 4, { { 0.0, 0.5 } }) }));

    const auto* lanes = engine->automationLanes (id);
    ASSERT_NE (lanes, nullptr);
    ASSERT_EQ (lanes->size(), 2u);  // the pan lane had no usable point, kind 7 isn't a target
    EXPECT_EQ ((*lanes)[0].points, (std::vector<LanePoint> { { 1.0, -2.0 }, { 2.0, -1.0 } }));
    EXPECT_EQ ((*lanes)[1].kind, AutomationLane::parameter);

    const auto& published = *track (id).automationPlayback.live();
    ASSERT_EQ (published.size(), 2u);
    EXPECT_EQ (published[0].points, (*lanes)[0].points);
    EXPECT_EQ (published[1].slot, 3);
    EXPECT_EQ (published[1].param, 4);
    EXPECT_EQ (published[1].hint, -1);
    EXPECT_TRUE (std::isnan (published[1].lastValue));

    // No lanes: nothing is published.
    ASSERT_TRUE (engine->setAutomation (id, {}));
    EXPECT_EQ (track (id).automationPlayback.live(), nullptr);

    EXPECT_FALSE (engine->setAutomation (missing, { volumeLane ({ { 0.0, 0.0 } }) }));
    EXPECT_FALSE (engine->setAutomationLane (missing, volumeLane ({ { 0.0, 0.0 } })));
    EXPECT_EQ (engine->automationLanes (missing), nullptr);
}

TEST_F (EngineAutomationTest, SettingOneLaneReplacesAddsOrRemovesItsTarget)
{
    const int id = addTrack();
    auto volume = volumeLane ({ { 0.0, -6.0 } });
    volume.shapes = parse (R"([{"from": 0, "to": 1}])");
    engine->setAutomation (id, { volume, panLane ({ { 0.0, 0.5 } }), paramLane (0, 1, { { 0.0, 0.1 } }) });

    // New points without shapes keep the lane's shapes and its place.
    ASSERT_TRUE (engine->setAutomationLane (id, volumeLane ({ { 1.0, -3.0 } })));
    const auto& lanes = *engine->automationLanes (id);
    ASSERT_EQ (lanes.size(), 3u);
    EXPECT_EQ (lanes[0].points, (std::vector<LanePoint> { { 1.0, -3.0 } }));
    EXPECT_EQ (juce::JSON::toString (lanes[0].shapes, true), R"([{"from": 0, "to": 1}])");

    // New shapes replace the old.
    auto reshaped = volumeLane ({ { 1.0, -3.0 } });
    reshaped.shapes = parse ("[]");
    engine->setAutomationLane (id, reshaped);
    EXPECT_EQ (lanes[0].shapes.size(), 0);

    // Another parameter of the same slot is a new target.
    engine->setAutomationLane (id, paramLane (0, 2, { { 0.0, 0.9 } }));
    ASSERT_EQ (lanes.size(), 4u);
    EXPECT_EQ (track (id).automationPlayback.live()->size(), 4u);

    // An empty pan lane removes the pan lane; an empty lane of a target
    // without a lane changes nothing.
    ASSERT_TRUE (engine->setAutomationLane (id, panLane ({ { notNumber, 1.0 } })));
    ASSERT_EQ (lanes.size(), 3u);
    EXPECT_EQ (lanes[1].kind, AutomationLane::parameter);
    ASSERT_TRUE (engine->setAutomationLane (id, paramLane (9, 9, {})));
    EXPECT_EQ (lanes.size(), 3u);
    EXPECT_EQ (track (id).automationPlayback.live()->size(), 3u);
}

// Which edits drop a frozen render: parameter movements are inside it, volume
// and pan are applied after it.
TEST_F (EngineAutomationTest, LaneEditsUnfreezeOnlyWhenTheFrozenSoundChanges)
{
    const std::vector<AutomationLane> start { volumeLane ({ { 0.0, -6.0 } }), paramLane (0, 1, { { 0.0, 0.1 } }) };

    struct Case
    {
        const char* what;
        std::function<void (AudioEngine&, int)> edit;
        bool staysFrozen;
    };

    const std::vector<Case> cases {
        { "a volume lane replaced", [] (AudioEngine& e, int id) { e.setAutomationLane (id, volumeLane ({ { 0.0, -1.0 } })); }, true },
        { "a pan lane added", [] (AudioEngine& e, int id) { e.setAutomationLane (id, panLane ({ { 0.0, 1.0 } })); }, true },
        { "a parameter lane replaced", [] (AudioEngine& e, int id) { e.setAutomationLane (id, paramLane (0, 1, { { 0.0, 0.2 } })); }, false },
        { "a parameter lane removed", [] (AudioEngine& e, int id) { e.setAutomationLane (id, paramLane (0, 1, {})); }, false },
        { "an empty lane of an unknown target", [] (AudioEngine& e, int id) { e.setAutomationLane (id, paramLane (4, 4, {})); }, true },
        { "all lanes set, volume changed",
          [] (AudioEngine& e, int id) { e.setAutomation (id, { volumeLane ({ { 0.0, -2.0 } }), paramLane (0, 1, { { 0.0, 0.1 } }) }); }, true },
        { "all lanes set, the same again",
          [start] (AudioEngine& e, int id) { e.setAutomation (id, start); }, true },
        { "all lanes set, a parameter point moved",
          [] (AudioEngine& e, int id) { e.setAutomation (id, { volumeLane ({ { 0.0, -6.0 } }), paramLane (0, 1, { { 0.5, 0.1 } }) }); }, false },
        { "all lanes set, the parameter lane gone",
          [] (AudioEngine& e, int id) { e.setAutomation (id, { volumeLane ({ { 0.0, -6.0 } }) }); }, false },
    };

    for (const auto& c : cases)
    {
        const int id = addTrack();
        engine->setAutomation (id, start);
        freeze (id);
        const int changes = track (id).changeCount;
        engine->takeUnfrozenTracks();

        c.edit (*engine, id);

        EXPECT_EQ (track (id).isFrozen(), c.staysFrozen) << c.what;
        EXPECT_EQ (track (id).changeCount, changes + (c.staysFrozen ? 0 : 1)) << c.what;
        EXPECT_EQ (engine->freezeFiles().unfrozenTracks(), c.staysFrozen ? std::vector<int> {} : std::vector<int> { id }) << c.what;
    }
}

TEST_F (EngineAutomationTest, SwitchingAutomationOffOrOnUnfreezesATrackWithParameterLanes)
{
    struct Case
    {
        const char* what;
        bool parameterLane;
        int from;
        int to;
        bool staysFrozen;
        AutomationMode stored;
    };

    const std::vector<Case> cases {
        { "read to touch", true, 1, 2, true, AutomationMode::touch },
        { "read to off", true, 1, 0, false, AutomationMode::off },
        { "off to write", true, 0, 4, false, AutomationMode::write },
        { "off to off", true, 0, 0, true, AutomationMode::off },
        { "read to off without parameter lanes", false, 1, 0, true, AutomationMode::off },
        { "latch to an unknown mode reads", true, 3, 9, true, AutomationMode::read },
        { "a negative mode reads", true, 0, -1, false, AutomationMode::read },
    };

    for (const auto& c : cases)
    {
        const int id = addTrack();
        engine->setAutomation (id, { c.parameterLane ? paramLane (0, 0, { { 0.0, 0.5 } }) : volumeLane ({ { 0.0, 0.0 } }) });
        engine->setAutomationMode (id, c.from);
        freeze (id);

        engine->setAutomationMode (id, c.to);
        EXPECT_EQ (track (id).autoMode.load(), c.stored) << c.what;
        EXPECT_EQ (track (id).isFrozen(), c.staysFrozen) << c.what;
    }

    engine->setAutomationMode (missing, 0);  // nothing to do, nothing breaks
}

TEST (AutomationSameLanes, ComparesEitherTheParameterOrTheMixLanes)
{
    const auto base = std::vector<AutomationLane> { volumeLane ({ { 0.0, 1.0 } }), panLane ({ { 0.0, 0.5 } }),
                                                    paramLane (1, 2, { { 0.0, 0.5 } }) };

    struct Case
    {
        const char* what;
        std::vector<AutomationLane> other;
        bool sameParameters;
        bool sameMix;
    };

    auto panMoved = base;
    panMoved[1].points[0].value = 0.6;
    auto otherSlot = base;
    otherSlot[2].slot = 3;
    auto otherParam = base;
    otherParam[2].param = 3;
    auto reordered = std::vector<AutomationLane> { base[2], base[1], base[0] };
    auto swappedMix = std::vector<AutomationLane> { base[1], base[0], base[2] };
    auto extraPoint = base;
    extraPoint[2].points.push_back ({ 1.0, 0.5 });
    auto notANumber = base;
    notANumber[0].points[0].value = notNumber;

    const std::vector<Case> cases {
        { "the same", base, true, true },
        { "a pan point differs", panMoved, true, false },
        { "another slot", otherSlot, false, true },
        { "another parameter", otherParam, false, true },
        { "parameter lanes moved among the others", reordered, true, false },
        { "volume and pan swapped", swappedMix, true, false },
        { "a point more", extraPoint, false, true },
        { "no lanes", {}, false, false },
        { "only the mix lanes", { base[0], base[1] }, false, true },
        { "a value that isn't a number", notANumber, true, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (AudioEngine::sameLanes (base, c.other, true), c.sameParameters) << c.what;
        EXPECT_EQ (AudioEngine::sameLanes (base, c.other, false), c.sameMix) << c.what;
        EXPECT_EQ (AudioEngine::sameLanes (c.other, base, true), c.sameParameters) << c.what << " (turned round)";
    }

    // NaN equals nothing, not even itself.
    const std::vector<AutomationLane> odd { volumeLane ({ { 0.0, notNumber } }) };
    EXPECT_FALSE (AudioEngine::sameLanes (odd, odd, false));
}

// Volume and pan act after a frozen render; only the renders that hear the
// track through a sidechain send took them in.
TEST_F (EngineAutomationTest, MixLaneEditsUnfreezeTheRendersThatHearTheTracksSidechainSends)
{
    struct Case
    {
        const char* what;
        bool sidechain;
        bool on;
        bool listenerNamesTrack;
        bool listenerStaysFrozen;
        int changes;  // of the edited track
    };

    const std::vector<Case> cases {
        { "a sidechain send heard by the frozen track", true, true, true, false, 1 },
        { "a sidechain send the frozen track didn't hear", true, true, false, true, 1 },
        { "a sidechain send switched off", true, false, true, true, 0 },
        { "a send into an FX channel", false, true, true, true, 0 },
    };

    for (const auto& c : cases)
    {
        const int feeder = addTrack();
        const int listener = addTrack();
        engine->setAutomation (feeder, { paramLane (0, 1, { { 0.0, 0.5 } }) });

        Send send;
        send.id = 1;
        send.sidechain = c.sidechain;
        send.target = listener;
        send.on = c.on;
        track (feeder).sends.push_back (send);

        freeze (feeder);
        freeze (listener);
        SidechainSnapshot entry;
        entry.id = c.listenerNamesTrack ? feeder : missing;
        track (listener).frozenSnapshot = { entry };
        const int changes = track (feeder).changeCount;

        engine->setAutomationLane (feeder, volumeLane ({ { 0.0, -3.0 } }));

        EXPECT_TRUE (track (feeder).isFrozen()) << c.what;  // its own render is made before its fader
        EXPECT_EQ (track (listener).isFrozen(), c.listenerStaysFrozen) << c.what;
        EXPECT_EQ (track (feeder).changeCount, changes + c.changes) << c.what;
    }
}
