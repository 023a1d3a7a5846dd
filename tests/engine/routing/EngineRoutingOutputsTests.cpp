#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace
{
Output sub (int id, const juce::String& name = "Out", int left = 2, int right = 3)
{
    return Output { id, name, left, right, false, 0.0f, false };
}

Output mainOutput (const juce::String& name = "Main", int left = 0, int right = 1)
{
    return Output { 0, name, left, right, false, 0.0f, false };
}

std::vector<int> idsOf (const std::vector<Output>& list)
{
    std::vector<int> ids;
    for (const auto& output : list)
        ids.push_back (output.id);
    return ids;
}

std::vector<Output> manySubs (int count)
{
    std::vector<Output> list { mainOutput() };
    for (int i = 0; i < count; ++i)
        list.push_back (sub (-1 - i));
    return list;
}
} // namespace

//==============================================================================
TEST (EngineRoutingOutputs, TidyOutputsGivesIdsAndKeepsAtMost32Subs)
{
    struct Case
    {
        const char* what;
        std::vector<Output> list;
        int nextId;
        std::vector<int> ids;
        std::map<int, int> map;
        int nextAfter;
    };

    const std::vector<Case> cases {
        { "a repeated id and a new one take ids above the highest",
          { mainOutput(), sub (3), sub (3), sub (-1) }, 1, { 0, 3, 4, 5 }, { { -1, 5 } }, 6 },
        { "the next id never goes back", { mainOutput(), sub (2), sub (-4) }, 9, { 0, 2, 9 }, { { -4, 9 } }, 10 },
        { "a next id below 2 starts at 1", { mainOutput(), sub (-1), sub (-2) }, -5, { 0, 1, 2 },
          { { -1, 1 }, { -2, 2 } }, 3 },
        { "no Main given: the default Main comes first", { sub (5) }, 1, { 0, 5 }, {}, 6 },
        { "Main in the middle moves to the front", { sub (2), mainOutput(), sub (1) }, 1, { 0, 2, 1 }, {}, 3 },
        { "40 subs: 32 kept", manySubs (40), 1, {}, {}, 0 },
        { "an id at the top of the range still gives unique ids",
          { mainOutput(), sub (std::numeric_limits<int>::max()), sub (-1) }, 1,
          { 0, std::numeric_limits<int>::max(), 1 }, {}, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int next = c.nextId;
        std::map<int, int> map;
        const auto result = AudioEngine::tidyOutputs (c.list, next, &map);

        if (c.ids.empty())
        {
            EXPECT_EQ (result.size(), 33u);
            continue;
        }

        EXPECT_EQ (idsOf (result), c.ids);

        if (c.nextAfter > 0)
        {
            EXPECT_EQ (map, c.map);
            EXPECT_EQ (next, c.nextAfter);
        }
    }
}

TEST (EngineRoutingOutputs, TidyOutputsCleansEachEntry)
{
    auto loudMain = mainOutput ("   ", 5000, -3);
    loudMain.mainMix = true;
    loudMain.volume = 6.0f;
    loudMain.mute = true;

    auto wild = sub (4, "", 5000, -7);
    wild.volume = 40.0f;
    wild.mainMix = true;
    wild.mute = true;

    auto quiet = sub (5, "  Phones  ", -9, 2000);
    quiet.volume = -200.0f;

    auto broken = sub (6, juce::String::repeatedString ("x", 50));
    broken.volume = std::numeric_limits<float>::quiet_NaN();

    // An earlier claim on id 0 loses to the last one.
    int next = 1;
    const auto result = AudioEngine::tidyOutputs ({ mainOutput ("Old main"), wild, loudMain, quiet, broken }, next);

    ASSERT_EQ (result.size(), 4u);

    EXPECT_EQ (result[0], (Output { 0, "Main", 1023, -1, false, 0.0f, false }));
    EXPECT_EQ (result[1], (Output { 4, "Sub 1", 1023, -1, true, 10.0f, true }));
    EXPECT_EQ (result[2], (Output { 5, "Phones", 0, 1023, false, -72.0f, false }));
    EXPECT_EQ (result[3].name, juce::String::repeatedString ("x", 40));
    EXPECT_EQ (result[3].volume, 0.0f);
}

TEST (EngineRoutingOutputs, SubNamesFollowTheirPlace)
{
    int next = 1;
    const auto result = AudioEngine::tidyOutputs ({ mainOutput(), sub (1, "Phones"), sub (2, "") }, next);

    ASSERT_EQ (result.size(), 3u);
    EXPECT_EQ (result[2].name, "Sub 2");
}

//==============================================================================
TEST (EngineRoutingOutputs, AFreshEngineRoutesMainToTheFirstPair)
{
    const OutputRouting fresh;
    EXPECT_EQ (fresh.mainLeft, 0);
    EXPECT_EQ (fresh.mainRight, 1);
    EXPECT_EQ (fresh.subCount, 0);
    EXPECT_EQ (fresh.auditionIndex, -1);
    EXPECT_EQ (fresh.phonesIndex, -1);
    for (const auto& s : fresh.subs)
    {
        EXPECT_EQ (s.left, -1);
        EXPECT_EQ (s.right, -1);
        EXPECT_FALSE (s.mainMix);
    }

    AudioEngine engine;
    EXPECT_EQ (engine.ioRouting().outputs(), AudioEngine::defaultOutputs());
    EXPECT_EQ (engine.ioRouting().inputs(), AudioEngine::defaultInputs());
    EXPECT_EQ (engine.ioRouting().auditionOutput(), 0);
    EXPECT_EQ (engine.ioRouting().recordBits(), 24);
    EXPECT_EQ (engine.ioRouting().publishedRouting().mainLeft, 0);
    EXPECT_EQ (engine.ioRouting().publishedRouting().mainRight, 1);
    EXPECT_EQ (engine.ioRouting().publishedRouting().subCount, 0);
}

TEST (EngineRoutingOutputs, SetOutputsPublishesAndSendsOrphansToMain)
{
    AudioEngine engine;
    const int track = engine.addTrack (Track::audioKind, 0);
    const int other = engine.addTrack (Track::instrumentKind, 0);

    auto phones = sub (-1, "Phones", 4, 5);
    phones.mainMix = true;
    phones.volume = -6.0f;
    auto monitors = sub (-2, "Monitors", 6, -1);
    monitors.mute = true;
    engine.setOutputs ({ mainOutput ("Main", 2, 3), phones, monitors }, -2);

    ASSERT_EQ (engine.ioRouting().outputs().size(), 3u);
    const int phonesId = engine.ioRouting().outputs()[1].id;
    const int monitorsId = engine.ioRouting().outputs()[2].id;
    EXPECT_GT (phonesId, 0);
    EXPECT_NE (phonesId, monitorsId);
    EXPECT_EQ (engine.ioRouting().auditionOutput(), monitorsId);  // the temporary id followed to the real one

    engine.setOutput (track, monitorsId);
    engine.setOutput (other, phonesId);
    engine.setPhonesOutput (phonesId);

    const auto& routing = engine.ioRouting().publishedRouting();
    EXPECT_EQ (routing.mainLeft, 2);
    EXPECT_EQ (routing.mainRight, 3);
    EXPECT_EQ (routing.subCount, 2);
    EXPECT_EQ (routing.subs[0].left, 4);
    EXPECT_EQ (routing.subs[0].right, 5);
    EXPECT_TRUE (routing.subs[0].mainMix);
    EXPECT_EQ (routing.subs[1].left, 6);
    EXPECT_EQ (routing.subs[1].right, -1);
    EXPECT_EQ (routing.auditionIndex, 1);
    EXPECT_EQ (routing.phonesIndex, 0);
    EXPECT_FLOAT_EQ (engine.ioRouting().subOutputVolume (0), -6.0f);
    EXPECT_TRUE (engine.ioRouting().subOutputMuted (1));
    EXPECT_EQ (engine.findTrack (track)->outputIndex, 1);
    EXPECT_EQ (engine.findTrack (other)->outputIndex, 0);

    // A list without the monitors: the track, the audition output go to
    // Main; the phones stay where they are.
    engine.setOutputs ({ mainOutput(), engine.ioRouting().outputs()[1] });

    EXPECT_EQ (engine.findTrack (track)->output, 0);
    EXPECT_EQ (engine.findTrack (track)->outputIndex, -1);
    EXPECT_EQ (engine.findTrack (other)->outputIndex, 0);
    EXPECT_EQ (engine.ioRouting().auditionOutput(), 0);
    EXPECT_EQ (engine.ioRouting().phonesOutput(), phonesId);
    EXPECT_EQ (engine.ioRouting().publishedRouting().subCount, 1);
    EXPECT_EQ (engine.ioRouting().publishedRouting().auditionIndex, -1);
    EXPECT_FALSE (engine.ioRouting().subOutputMuted (1));

    // Without the phones too, the Live Show's headphones go as well.
    engine.setOutputs ({ mainOutput() });
    EXPECT_EQ (engine.ioRouting().phonesOutput(), 0);
    EXPECT_EQ (engine.ioRouting().publishedRouting().phonesIndex, -1);
    EXPECT_EQ (engine.ioRouting().publishedRouting().subCount, 0);
}

TEST (EngineRoutingOutputs, FortySubsKeepThirtyTwo)
{
    AudioEngine engine;
    engine.setOutputs (manySubs (40));

    EXPECT_EQ (engine.ioRouting().outputs().size(), 33u);
    EXPECT_EQ (engine.ioRouting().publishedRouting().subCount, 32);
    EXPECT_EQ (engine.subIndexOf (engine.ioRouting().outputs().back().id), 31);
    EXPECT_GT (engine.ioRouting().nextOutputId(), engine.ioRouting().outputs().back().id);
}

TEST (EngineRoutingOutputs, VolumeMuteAuditionAndPhonesTakeOnlyKnownSubs)
{
    AudioEngine engine;
    engine.setOutputs ({ mainOutput(), sub (7), sub (9) });

    struct Case
    {
        const char* what;
        int id;
        float volume;
        bool changes;
        float stored;
    };

    const std::vector<Case> cases {
        { "a sub", 9, -12.0f, true, -12.0f },
        { "too loud", 7, 30.0f, true, 10.0f },
        { "below silence", 7, -100.0f, true, -72.0f },
        { "not a number", 9, std::numeric_limits<float>::infinity(), true, 0.0f },
        { "Main", 0, -12.0f, false, 0.0f },
        { "no such output", 8, -12.0f, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = engine.ioRouting().outputs();
        engine.setOutputVolume (c.id, c.volume);
        engine.setOutputMute (c.id, true);

        if (! c.changes)
        {
            EXPECT_EQ (engine.ioRouting().outputs(), before);
            continue;
        }

        const auto index = engine.subIndexOf (c.id);
        ASSERT_GE (index, 0);
        EXPECT_FLOAT_EQ (engine.ioRouting().outputs()[(size_t) index + 1].volume, c.stored);
        EXPECT_FLOAT_EQ (engine.ioRouting().subOutputVolume (index), c.stored);
        EXPECT_TRUE (engine.ioRouting().outputs()[(size_t) index + 1].mute);
        EXPECT_TRUE (engine.ioRouting().subOutputMuted (index));
        engine.setOutputMute (c.id, false);
        EXPECT_FALSE (engine.ioRouting().subOutputMuted (index));
    }

    struct Pick
    {
        int id;
        int audition;
        int auditionIndex;
        int phones;
        int phonesIndex;
    };

    for (const auto& p : std::vector<Pick> { { 9, 9, 1, 9, 1 }, { 4, 0, -1, 0, -1 }, { 0, 0, -1, 0, -1 },
                                             { 7, 7, 0, 7, 0 } })
    {
        SCOPED_TRACE (p.id);
        engine.setAuditionOutput (p.id);
        engine.setPhonesOutput (p.id);
        EXPECT_EQ (engine.ioRouting().auditionOutput(), p.audition);
        EXPECT_EQ (engine.ioRouting().publishedRouting().auditionIndex, p.auditionIndex);
        EXPECT_EQ (engine.ioRouting().phonesOutput(), p.phones);
        EXPECT_EQ (engine.ioRouting().publishedRouting().phonesIndex, p.phonesIndex);
    }
}

TEST (EngineRoutingOutputs, SetOutputNeedsBothTrackAndOutput)
{
    AudioEngine engine;
    engine.setOutputs ({ mainOutput(), sub (3), sub (5) });
    const int track = engine.addTrack (Track::fxKind, 0);
    auto& routed = *engine.findTrack (track);

    engine.setOutput (track, 5);
    EXPECT_EQ (routed.output, 5);
    EXPECT_EQ (routed.outputIndex, 1);

    engine.setOutput (track, 4);  // no such output: nothing changes
    EXPECT_EQ (routed.output, 5);
    EXPECT_EQ (routed.outputIndex, 1);

    engine.setOutput (track, 0);
    EXPECT_EQ (routed.output, 0);
    EXPECT_EQ (routed.outputIndex, -1);

    engine.setOutput (track + 100, 3);  // no such track: nothing at all
    EXPECT_EQ (engine.subIndexOf (3), 0);
    EXPECT_EQ (engine.subIndexOf (0), -1);
    EXPECT_EQ (engine.subIndexOf (4), -1);
    EXPECT_TRUE (engine.hasOutput (0));
    EXPECT_FALSE (engine.hasOutput (4));
}

//==============================================================================
TEST (EngineRoutingOutputs, StudioDefaultsComeIntoTheSongOnlyWhenAsked)
{
    AudioEngine engine;
    auto phones = sub (-4, "Phones", 2, 3);
    engine.setStudioIO ({ Input { "Mic", 1, -1, {} } }, { mainOutput(), phones, sub (6) }, -4);

    // Stored for new songs: the song itself is as it was.
    EXPECT_EQ (engine.ioRouting().outputs(), AudioEngine::defaultOutputs());
    EXPECT_EQ (engine.ioRouting().inputs(), AudioEngine::defaultInputs());
    EXPECT_EQ (engine.ioRouting().publishedRouting().subCount, 0);
    ASSERT_EQ (engine.ioRouting().studioOutputs().size(), 3u);
    EXPECT_EQ (engine.ioRouting().studioAuditionOutput(), engine.ioRouting().studioOutputs()[1].id);

    const int track = engine.addTrack (Track::audioKind, 0);
    engine.findTrack (track)->output = 12;  // an output no list has

    engine.useStudioIO();

    EXPECT_EQ (engine.ioRouting().outputs(), engine.ioRouting().studioOutputs());
    EXPECT_EQ (engine.ioRouting().inputs(), engine.ioRouting().studioInputs());
    EXPECT_EQ (engine.ioRouting().auditionOutput(), engine.ioRouting().studioAuditionOutput());
    EXPECT_EQ (engine.ioRouting().nextOutputId(), 8);  // one above the highest id, 7
    EXPECT_EQ (engine.ioRouting().publishedRouting().subCount, 2);
    EXPECT_EQ (engine.ioRouting().publishedRouting().auditionIndex, 0);
    EXPECT_EQ (engine.findTrack (track)->output, 0);
    EXPECT_EQ (engine.findTrack (track)->firstInputChannel.load(), 1);  // the studio's mono input

    // An audition id that names no output leaves the studio's audition on Main.
    engine.setStudioIO ({}, { sub (2) }, 5);
    EXPECT_EQ (engine.ioRouting().studioAuditionOutput(), 0);
    EXPECT_EQ (engine.ioRouting().studioOutputs().front().name, "Main");
}

TEST (EngineRoutingOutputs, RecordBitsAndMainVolume)
{
    AudioEngine engine;

    for (const auto& [bits, stored] : std::vector<std::pair<int, int>> { { 16, 16 }, { 32, 32 }, { 24, 24 },
                                                                         { 8, 24 }, { 0, 24 }, { -16, 24 } })
    {
        engine.setRecordBits (bits);
        EXPECT_EQ (engine.ioRouting().recordBits(), stored) << bits;
    }

    for (const auto& [volume, stored] : std::vector<std::pair<float, float>> {
             { -6.0f, -6.0f }, { 20.0f, 10.0f }, { -90.0f, -72.0f },
             { std::numeric_limits<float>::quiet_NaN(), 0.0f } })
    {
        engine.setMainVolume (volume);
        EXPECT_FLOAT_EQ (engine.mainVolumeDb(), stored) << volume;
    }
}
