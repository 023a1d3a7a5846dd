#include "support/engine/EngineRenderTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace engine_render_test;
using testing_support::InstrumentPlugin;

// A track coming into the song starts its fader where its first block will
// be: one that is muted, turned down or left out by a solo neither fades out
// nor dips over that block.
TEST (EngineTrackStart, ATracksFaderStartsWhereItsFirstBlockPlays)
{
    struct Case
    {
        const char* what;
        bool putBack;         // insertTrack with a track made elsewhere (else addTrack)
        bool muted;
        float volumeDb;
        bool otherSoloed;     // another track, at 0.125, is soloed
        float expected;       // Main's left channel over the whole first block
    };

    const std::vector<Case> cases {
        { "put back muted", true, true, 0.0f, false, 0.0f },
        { "put back turned down", true, false, -6.0f, false, 0.5f * gainOf (-6.0) },
        { "put back at 0 dB", true, false, 0.0f, false, 0.5f },
        { "put back while another track is soloed", true, false, 0.0f, true, 0.125f },
        { "added while another track is soloed", false, false, 0.0f, true, 0.125f },
        { "added", false, false, 0.0f, false, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RenderRig rig;

        if (c.otherSoloed)
            rig.track (rig.instrumentTrack (0.125f)).solo = true;

        rig.render (2);

        Track* added = nullptr;

        if (c.putBack)
        {
            auto track = std::make_unique<Track> (50, Track::instrumentKind, 0u);
            track->instrument = std::make_unique<InstrumentPlugin> (0.5f);
            track->mute = c.muted;
            track->volume = c.volumeDb;
            added = track.get();
            rig.engine.insertTrack (std::move (track), 0);
        }
        else
        {
            added = &rig.track (rig.instrumentTrack (0.5f));
        }

        const auto [left, right] = added->channelGains (! c.muted && ! c.otherSoloed);
        EXPECT_EQ (added->faderGains(), std::make_pair (left, right));

        rig.render();
        rig.expectSteady (0, c.expected, c.what);
    }
}
