#include "engine/AudioEngine.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"

#include <benchmark/benchmark.h>

#include <memory>

// The latency plan (message thread, after every plugin poll) and the render
// order and sends (audio thread, every block) for a large song: 500 tracks
// (400 instrument and audio tracks, 60 buses, 40 FX channels), each track
// with two inserts of assorted latency and a send to an FX channel.
namespace
{
constexpr int trackCount = 500;
constexpr int busCount = 60;
constexpr int fxCount = 40;
constexpr int blockSize = 256;

// links: tracks also hear other tracks and key each other's sidechains.
std::unique_ptr<AudioEngine> makeSong (bool links)
{
    auto engine = std::make_unique<AudioEngine>();

    while (! engine->tracks().empty())
    {
        int index = 0;
        engine->takeTrack (engine->tracks().back()->id, index);
    }

    std::vector<int> fxIds, trackIds;

    for (int i = 0; i < trackCount; ++i)
    {
        const TrackKind kind = i < fxCount ? Track::fxKind
                       : i < fxCount + busCount ? Track::busKind
                       : (i % 2 == 0 ? Track::instrumentKind : Track::audioKind);
        const int id = engine->addTrack (kind, 0);
        auto& track = *engine->findTrack (id);
        track.prepare (48000.0, blockSize);

        for (int k = 0; k < 2; ++k)
        {
            auto plugin = k == 0 ? std::make_unique<testing_support::SidechainPlugin> (blockSize) : std::make_unique<testing_support::GainPlugin>();
            plugin->latency = (i * 37 + k * 11) % 300;

            track.inserts.insert (testing_support::makeSlot (engine->takePluginId(), std::move (plugin)), -1);
        }

        (kind == Track::fxKind ? fxIds : trackIds).push_back (id);
    }

    for (size_t i = 0; i < trackIds.size(); ++i)
    {
        const int id = trackIds[i];
        engine->addSend (id, { 0, false, fxIds[i % fxIds.size()], 0, -6.0f });

        if (! links || engine->findTrack (id)->isFxOrBus())
            continue;

        // Every fifth track keys the next one in the list; every seventh audio
        // track hears a track further down the list.
        if (i % 5 == 0 && i + 1 < trackIds.size())
        {
            auto& target = *engine->findTrack (trackIds[i + 1]);

            if (! target.isFxOrBus())
                engine->addSend (id, { 0, true, target.id, (uint32_t) target.inserts.slots.front()->id });
        }

        auto& track = *engine->findTrack (id);

        if (track.isAudioTrack() && i % 7 == 0 && i + 3 < trackIds.size())
            track.sourceTrackIds.live().push_back (trackIds[i + 3]);
    }

    engine->prepareLatencyBuffers (blockSize);
    engine->planLatencies();
    return engine;
}

void latencyPlan (benchmark::State& state)
{
    auto engine = makeSong (state.range (0) != 0);

    for (auto _ : state)
    {
        engine->planLatencies();
        benchmark::DoNotOptimize (engine->latencyPlan().totalLatency());
    }

    state.SetItemsProcessed (state.iterations() * trackCount);
}

void renderOrder (benchmark::State& state)
{
    auto engine = makeSong (state.range (0) != 0);

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (engine->computeRenderOrder());
        benchmark::DoNotOptimize (engine->renderOrder().count());
    }

    state.SetItemsProcessed (state.iterations() * trackCount);
}

// One block's send work: the inputs cleared, every track's output delayed
// and its sends mixed, in render order.
void sendsBlock (benchmark::State& state)
{
    auto engine = makeSong (true);
    juce::AudioBuffer<float> main (2, blockSize);

    for (auto& track : engine->tracks())
    {
        juce::FloatVectorOperations::fill (track->buffer.getWritePointer (0), 0.25f, blockSize);
        juce::FloatVectorOperations::fill (track->buffer.getWritePointer (1), -0.25f, blockSize);
        track->numSamples = blockSize;
    }

    for (auto _ : state)
    {
        engine->nextBlockStamp();
        engine->setAlignmentDelays (true, false);
        engine->clearBlockInputs (blockSize);
        engine->computeRenderOrder();

        for (int k = 0; k < engine->renderOrder().count(); ++k)
        {
            auto& track = *engine->renderOrder().at (k);
            engine->delayFxInput (track, blockSize);
            engine->delayTrackOutput (track, blockSize);
            track.mixOutput (main.getWritePointer (0), main.getWritePointer (1), blockSize, true);
            engine->mixSends (track, blockSize, false);
        }

        benchmark::DoNotOptimize (main.getReadPointer (0));
    }

    // Blocks of 256 samples at 48 kHz: a real-time ratio is 5.33 ms over the time per block.
    state.SetItemsProcessed (state.iterations() * trackCount);
}
} // namespace

BENCHMARK (latencyPlan)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (renderOrder)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (sendsBlock)->Unit (benchmark::kMicrosecond);
