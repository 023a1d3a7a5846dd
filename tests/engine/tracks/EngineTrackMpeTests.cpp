#include "support/engine/EngineRenderTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace engine_render_test;

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes bytesOf (const juce::MidiBuffer& midi, int* lastSample = nullptr)
{
    Bytes bytes;
    for (const auto event : midi)
    {
        bytes.insert (bytes.end(), event.data, event.data + event.numBytes);
        if (lastSample != nullptr)
            *lastSample = std::max (*lastSample, event.samplePosition);
    }
    return bytes;
}

// The set-up as an instrument must receive it, message by message.
Bytes expectedSetup (int range)
{
    Bytes bytes { 0xb0, 101, 0, 0xb0, 100, 6, 0xb0, 6, 15, 0xb0, 101, 127, 0xb0, 100, 127 };

    for (uint8_t channel = 1; channel < 16; ++channel)
    {
        const uint8_t status = (uint8_t) (0xb0 | channel);
        const Bytes rpn { status, 101, 0, status, 100, 0, status, 6, (uint8_t) range, status, 38, 0,
                          status, 101, 127, status, 100, 127 };
        bytes.insert (bytes.end(), rpn.begin(), rpn.end());
    }

    return bytes;
}

// An instrument that keeps the bytes of the MIDI of its first block with any.
class MidiKeeper : public testing_support::InstrumentPlugin
{
public:
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples, juce::MidiBuffer& midi,
                  const clap_event_transport* transport) override
    {
        InstrumentPlugin::process (inL, inR, outL, outR, numSamples, midi, transport);

        if (count > 0 || midi.getNumEvents() == 0)
            return;

        for (const auto event : midi)
            for (int i = 0; i < event.numBytes && count < (int) kept.size(); ++i)
                kept[(size_t) count++] = event.data[i];
    }

    Bytes keptBytes() const { return { kept.begin(), kept.begin() + count }; }

    std::array<uint8_t, 1024> kept {};
    int count = 0;
};
} // namespace

TEST (TrackMpe, TheConfigurationSetsTheZoneAndEveryMemberChannelsBendRange)
{
    struct Case
    {
        const char* what;
        int range;
        int sent;
    };

    const std::vector<Case> cases {
        { "48 semitones", 48, 48 },
        { "2 semitones", 2, 2 },
        { "beyond 96: 96", 200, 96 },
        { "below 0: 0", -5, 0 },
    };

    for (const auto& c : cases)
    {
        juce::MidiBuffer midi;
        Track::addMpeSetup (midi, c.range);

        int lastSample = 0;
        EXPECT_EQ (bytesOf (midi, &lastSample), expectedSetup (c.sent)) << c.what;
        EXPECT_EQ (lastSample, 0) << c.what;
        EXPECT_EQ (midi.getNumEvents(), 5 + 15 * 6) << c.what;
    }
}

TEST (TrackMpe, TheSetupGoesOutWhenTheRangeOrTheInstrumentChanged)
{
    Track track (1, Track::instrumentKind, 0u);
    track.prepare (48000.0, 256);
    auto& midi = track.liveMidi;

    const auto sends = [&track, &midi]
    {
        midi.clear();
        track.addMpeSetupWhenDue (midi);
        return midi.getNumEvents() > 0;
    };

    // No MPE: nothing, whatever the flag says.
    track.mpeBendRangeChanged = true;
    EXPECT_FALSE (sends());

    // A range of 1 or more, just set: sent once, the flag taken.
    track.mpeBendRange = 24;
    EXPECT_TRUE (sends());
    EXPECT_EQ (bytesOf (midi), expectedSetup (24));
    EXPECT_FALSE (track.mpeBendRangeChanged.load());
    EXPECT_FALSE (sends());

    // Another instrument hears it again, once.
    track.instrument = std::make_unique<testing_support::InstrumentPlugin>();
    EXPECT_TRUE (sends());
    EXPECT_EQ (track.mpeSetupInstrument(), track.instrument.get());
    EXPECT_FALSE (sends());

    // A new range.
    track.mpeBendRange = 1;
    track.mpeBendRangeChanged = true;
    EXPECT_TRUE (sends());
    EXPECT_EQ (bytesOf (midi), expectedSetup (1));

    // Within the track's reserved room: the audio thread allocates nothing.
    track.mpeBendRangeChanged = true;
    midi.clear();
    testing_support::AllocationCounter counter;
    track.addMpeSetupWhenDue (midi);
    EXPECT_EQ (counter.count(), 0);
}

TEST (TrackMpe, TheBlockRenderSendsTheSetupToTheInstrumentOnce)
{
    RenderRig rig;
    const int id = rig.addTrack (Track::instrumentKind);
    auto& t = rig.track (id);
    auto keeper = std::make_unique<MidiKeeper>();
    auto* instrument = keeper.get();
    t.instrument = std::move (keeper);

    t.mpeBendRange = 48;
    t.mpeBendRangeChanged = true;

    rig.render();
    EXPECT_EQ (instrument->keptBytes(), expectedSetup (48));

    // The next blocks carry no set-up of their own.
    instrument->count = 0;
    instrument->lastMidiEvents = 0;
    rig.render (3);
    EXPECT_EQ (instrument->count, 0);
}
