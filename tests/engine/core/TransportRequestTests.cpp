#include "engine/core/TransportTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace transport_test;

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

TEST (TransportRequests, LocateTakesOnlyFinitePositiveValues)
{
    struct Case
    {
        double asked;
        double expected;
    };

    const std::vector<Case> cases {
        { 5.5, 5.5 }, { 0.0, 0.0 }, { -3.0, 0.0 }, { notANumber, 0.0 }, { infinity, 0.0 }, { -infinity, 0.0 }, { 1.0e-12, 1.0e-12 },
    };

    for (const auto& c : cases)
    {
        Transport transport;
        transport.prepare (rate);
        runBlock (transport, 64);

        transport.locate (c.asked);
        EXPECT_EQ (transport.seekRequest.load(), c.expected) << c.asked;

        runBlock (transport, 64);
        EXPECT_EQ (transport.position.load(), c.expected) << c.asked;
        EXPECT_TRUE (std::isnan (transport.seekRequest.load())) << "the seek is taken";
    }
}

TEST (TransportRequests, SetLoopClampsAndIgnoresNonFiniteBounds)
{
    struct Case
    {
        bool on;
        double start, end;
        bool expectedOn;
        double expectedStart, expectedEnd;
    };

    // Every case starts from a loop that is on from 1 to 2.
    const std::vector<Case> cases {
        { true, 8.0, 8.0, true, 8.0, 8.0625 },
        { true, 4.0, 12.0, true, 4.0, 12.0 },
        { false, 4.0, 1.0, false, 4.0, 4.0625 },
        { true, -5.0, 2.0, true, 0.0, 2.0 },
        { true, 2.0e6, 3.0e6, true, 999999.9375, 1000000.0 },
        { false, notANumber, 4.0, true, 1.0, 2.0 },
        { false, 2.0, infinity, true, 1.0, 2.0 },
        { false, -infinity, 4.0, true, 1.0, 2.0 },
    };

    for (const auto& c : cases)
    {
        Transport transport;
        transport.setLoop (true, 1.0, 2.0);
        transport.setLoop (c.on, c.start, c.end);

        EXPECT_EQ (transport.loopOn.load(), c.expectedOn) << c.start << " " << c.end;
        EXPECT_EQ (transport.loopStart.load(), c.expectedStart) << c.start << " " << c.end;
        EXPECT_EQ (transport.loopEnd.load(), c.expectedEnd) << c.start << " " << c.end;
    }
}

TEST (TransportRequests, SetMetronomeKeepsVolumeWhenNotFinite)
{
    Transport transport;
    EXPECT_FLOAT_EQ (transport.metronomeVolume.load(), 0.6f);

    transport.setMetronome (true, 0.25f);
    EXPECT_TRUE (transport.metronomeOn.load());
    EXPECT_FLOAT_EQ (transport.metronomeVolume.load(), 0.25f);

    transport.setMetronome (false, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE (transport.metronomeOn.load());
    EXPECT_FLOAT_EQ (transport.metronomeVolume.load(), 0.25f);

    transport.setMetronome (true, std::numeric_limits<float>::infinity());
    EXPECT_TRUE (transport.metronomeOn.load());
    EXPECT_FLOAT_EQ (transport.metronomeVolume.load(), 0.25f);

    transport.setMetronome (true, 3.0f);
    EXPECT_FLOAT_EQ (transport.metronomeVolume.load(), 1.0f);
    transport.setMetronome (true, -1.0f);
    EXPECT_FLOAT_EQ (transport.metronomeVolume.load(), 0.0f);
}

TEST (TransportRequests, PlayStopToggleAndRecord)
{
    Transport transport;
    transport.prepare (rate);

    // Stopped: toggle asks to play.
    transport.togglePlay();
    EXPECT_EQ (transport.playRequest.load(), 1);

    // A pending play counts as playing: toggle asks to stop and drops Record.
    transport.recordOn = true;
    transport.togglePlay();
    EXPECT_EQ (transport.playRequest.load(), 0);
    EXPECT_FALSE (transport.recordOn.load());

    // Two requests between blocks leave the last one.
    transport.setPlaying (true);
    EXPECT_TRUE (runBlock (transport, 128).playing);
    EXPECT_EQ (transport.playRequest.load(), -1);

    // No request pending: the published state decides.
    transport.togglePlay();
    EXPECT_EQ (transport.playRequest.load(), 0);
    EXPECT_FALSE (runBlock (transport, 128).playing);

    // Record while stopped asks for a recording run; stop clears Record.
    transport.record();
    EXPECT_TRUE (transport.recordOn.load());
    EXPECT_TRUE (transport.recordStartPending.load());
    transport.setPlaying (false);
    EXPECT_FALSE (transport.recordOn.load());
    EXPECT_EQ (transport.playRequest.load(), 0);

    // Record while playing is a punch-in: no new run.
    transport.recordStartPending = false;
    transport.setPlaying (true);
    runBlock (transport, 128);
    transport.record();
    EXPECT_TRUE (transport.recordOn.load());
    EXPECT_FALSE (transport.recordStartPending.load());

    transport.stopRecording();
    EXPECT_FALSE (transport.recordOn.load());
    EXPECT_TRUE (runBlock (transport, 128).playing) << "punch-out keeps playing";
}

TEST (TransportRequests, SeekAndPlayInOneBlockAreBothTaken)
{
    Transport transport;
    transport.prepare (rate);
    transport.locate (8.0);
    transport.setPlaying (true);

    const auto block = runBlock (transport, 480);
    ASSERT_EQ (block.segments.size(), 1u);
    EXPECT_DOUBLE_EQ (block.segments[0].startPpq, 8.0);
    EXPECT_EQ (block.segments[0].startSample, 192000);
    EXPECT_TRUE (block.playing);
}

TEST (TransportRequests, StopKeepsThePosition)
{
    Transport transport;
    startPlaying (transport, 2.0);

    for (int i = 0; i < 10; ++i)
        runBlock (transport, 240);

    transport.setPlaying (false);
    const auto stopped = runBlock (transport, 240);
    EXPECT_FALSE (stopped.playing);
    EXPECT_TRUE (stopped.segments.empty());
    EXPECT_DOUBLE_EQ (transport.position.load(), 2.1);

    runBlock (transport, 240);
    EXPECT_DOUBLE_EQ (transport.position.load(), 2.1);
}

TEST (TransportRequests, RecordOptionsAreClampedOneToEight)
{
    struct Case
    {
        int32_t asked;
        int32_t kept;
    };

    const std::vector<Case> cases { { 0, 1 }, { -5, 1 }, { 1, 1 }, { 4, 4 }, { 8, 8 }, { 9, 8 }, { 1000, 8 },
                                    { std::numeric_limits<int32_t>::min(), 1 } };

    for (const auto& c : cases)
    {
        Transport transport;
        transport.setRecordOptions ({ true, false, true, false, c.asked, c.asked, c.asked });

        const auto options = transport.recordOptions();
        EXPECT_TRUE (options.precount);
        EXPECT_FALSE (options.preroll);
        EXPECT_TRUE (options.postroll);
        EXPECT_FALSE (options.autopunch);
        EXPECT_EQ (options.precountBars, c.kept) << c.asked;
        EXPECT_EQ (options.prerollBars, c.kept) << c.asked;
        EXPECT_EQ (options.postrollBars, c.kept) << c.asked;
    }
}

TEST (TransportRequests, RecordOptionsJson)
{
    const RecordOptions options { true, false, true, false, 3, 2, 8 };
    const auto json = options.toVar();

    EXPECT_EQ (juce::JSON::toString (json, true),
               R"({"precount": true, "precountBars": 3, "preroll": false, "prerollBars": 2, )"
               R"("postroll": true, "postrollBars": 8, "autopunch": false})");
    EXPECT_EQ (RecordOptions::fromVar (json, {}), options);

    struct Case
    {
        const char* json;
        RecordOptions expected;
    };

    const RecordOptions base { false, true, false, true, 2, 3, 4 };

    const std::vector<Case> cases {
        { "{}", base },
        { "[]", base },
        { "7", base },
        { R"({"precount": 1, "preroll": 0, "autopunch": false})", { true, false, false, false, 2, 3, 4 } },
        { R"({"precount": "yes", "preroll": 1.0, "postroll": null})", base },
        { R"({"precountBars": 12, "prerollBars": 0, "postrollBars": -7})", { false, true, false, true, 8, 1, 1 } },
        { R"({"precountBars": 5.0, "prerollBars": 1e300, "postrollBars": 6.4})", { false, true, false, true, 5, 8, 6 } },
        { R"({"precountBars": "4", "prerollBars": true, "postrollBars": 9000000000})", { false, true, false, true, 2, 3, 8 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RecordOptions::fromVar (juce::JSON::parse (c.json), base), c.expected) << c.json;

    // A base outside 1..8 comes back clamped.
    const auto clamped = RecordOptions::fromVar ({}, { false, false, false, false, 0, 20, 5 });
    EXPECT_EQ (clamped.precountBars, 1);
    EXPECT_EQ (clamped.prerollBars, 8);
    EXPECT_EQ (clamped.postrollBars, 5);
}

TEST (TransportRequests, SongChannelVersionMovesOnlyForADifferentMap)
{
    Transport transport;
    EXPECT_EQ (transport.songChannelVersion.load(), 0);

    transport.setTempoMap (TempoMap {});
    EXPECT_EQ (transport.songChannelVersion.load(), 0) << "the default map is already published";

    const auto faster = TempoMap {}.withSingleTempo (140.0);
    transport.setTempoMap (faster);
    EXPECT_EQ (transport.songChannelVersion.load(), 1);
    EXPECT_TRUE (transport.getTempoMap().equals (faster));
    EXPECT_TRUE (transport.liveSongChannel->equals (faster));

    transport.setTempoMap (TempoMap {}.withSingleTempo (140.0));
    EXPECT_EQ (transport.songChannelVersion.load(), 1);

    auto withChord = faster;
    withChord.setChords ({ { 4.0, 2, "m", -1 } });
    transport.setTempoMap (withChord);
    EXPECT_EQ (transport.songChannelVersion.load(), 2) << "chords are part of the song channel";
}

TEST (TransportRequests, StateReadsTheMessageThreadsSongChannel)
{
    Transport transport;
    const auto defaults = transport.getState();
    EXPECT_FALSE (defaults.playing);
    EXPECT_EQ (defaults.bpm, 120.0);
    EXPECT_EQ (defaults.numerator, 4);
    EXPECT_EQ (defaults.denominator, 4);
    EXPECT_EQ (defaults.loopStart, 0.0);
    EXPECT_EQ (defaults.loopEnd, 16.0);
    EXPECT_FLOAT_EQ (defaults.metronomeVolume, 0.6f);
    EXPECT_EQ (defaults.barLength, 4.0);
    EXPECT_EQ (defaults.previousBarStart, 0.0);

    // 4/4 for bar 0, 3/4 from bar 1, 60 bpm from quarter 4.
    auto map = mapWithSignatures ({ { 0, 4, 4 }, { 1, 3, 4 } });
    map.setTempos ({ { 0.0, 120.0, false }, { 4.0, 60.0, false } });
    transport.setTempoMap (map);
    transport.setLoop (true, 2.0, 6.0);
    transport.setMetronome (true, 0.5f);
    transport.prepare (rate);
    transport.locate (8.5);
    transport.setPlaying (true);
    transport.record();
    runBlock (transport, 0);

    const auto state = transport.getState();
    EXPECT_TRUE (state.playing);
    EXPECT_TRUE (state.recording);
    EXPECT_EQ (state.ppq, 8.5);
    EXPECT_EQ (state.bpm, 60.0);
    EXPECT_EQ (state.numerator, 3);
    EXPECT_EQ (state.denominator, 4);
    EXPECT_TRUE (state.loop);
    EXPECT_EQ (state.loopStart, 2.0);
    EXPECT_EQ (state.loopEnd, 6.0);
    EXPECT_TRUE (state.metronome);
    EXPECT_FLOAT_EQ (state.metronomeVolume, 0.5f);
    EXPECT_DOUBLE_EQ (state.seconds, 2.0 + 4.5);
    EXPECT_EQ (state.bar, 2);  // bar 1 is 4..7, bar 2 starts at 7
    EXPECT_EQ (state.barStart, 7.0);
    EXPECT_EQ (state.barLength, 3.0);
    EXPECT_EQ (state.previousBarStart, 4.0);
}
