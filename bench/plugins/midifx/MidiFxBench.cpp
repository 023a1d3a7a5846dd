#include "plugins/midifx/MidiFxBlocks.h"
#include "plugins/midifx/MidiFxChain.h"
#include "plugins/midifx/MidiFxOffline.h"
#include "plugins/midifx/MidiFxTestDevices.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;

// Eight passing devices and a block of 4096 events: 2048 notes started and
// ended across the block. One item is one event through the chain.
void chainOfEightWithAFullBlock (benchmark::State& state)
{
    MidiFx::Chain chain;
    for (int i = 0; i < MidiFx::Chain::maxSlots; ++i)
    {
        auto slot = std::make_unique<MidiFx::Slot>();
        slot->id = i + 1;
        slot->device = std::make_unique<midifx_test::PassDevice>();
        chain.insert (std::move (slot), -1);
    }

    const TempoMap map;
    Transport transport;
    std::vector<midifx_test::Span> spans { { 0.0, 0, blockSize } };
    juce::MidiBuffer block, midi;
    midi.ensureSize (MidiFx::Chain::outputBytes * 2);

    for (int i = 0; i < 2048; ++i)
    {
        const int sample = (i * blockSize) / 2048;
        block.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 20 + i % 100, (juce::uint8) 100), sample);
        block.addEvent (juce::MidiMessage::noteOff (1 + i % 16, 20 + i % 100), std::min (sample + 1, blockSize - 1));
    }

    double song = 0.0;
    for (auto _ : state)
    {
        midi.data.clearQuick();
        midi.data.addArray (block.data);
        spans[0].song = song;
        midifx_test::playBlock (transport, map, spans);
        chain.process (midi, transport, blockSize);
        benchmark::DoNotOptimize (midi.data.size());
        song += 1.0;
    }

    state.SetItemsProcessed (state.iterations() * 4096);
}
BENCHMARK (chainOfEightWithAFullBlock);

// A device whose queue of 4096 stays full: each block it sends the 512 due
// events and keeps 512 new ones for later, as an echo with long repeats does.
class FullEcho : public MidiFx::Device
{
public:
    FullEcho() : MidiFx::Device (*MidiFx::findKind ("echo"), 4096) {}

    void process (const MidiFx::EventList&, MidiFx::EventList& out, const MidiFx::Context& context) override
    {
        emitDueEvents (out, context.end);

        const double length = context.end - context.start;
        for (int i = 0; i < 512; ++i)
        {
            const double time = context.start + 8.0 * length + (i * length) / 512.0;
            schedule ((i & 1) == 0 ? MidiFx::makeNoteOn (time, 0, 40 + (i / 2) % 80, 100)
                                   : MidiFx::makeNoteOff (time, 0, 40 + (i / 2) % 80));
        }
    }
};

void blockWithTheEchoQueueFull (benchmark::State& state)
{
    FullEcho device;
    const TempoMap map;
    Transport transport;
    std::vector<midifx_test::Span> spans { { 0.0, 0, blockSize } };
    MidiFx::Context context;
    MidiFx::EventList in (16), out (8192);
    double end = 0.0, song = 0.0;

    for (auto _ : state)
    {
        spans[0].song = song;
        midifx_test::playBlock (transport, map, spans);
        context.prepareLive (transport, end, blockSize);
        out.clear();
        device.process (in, out, context);
        end = context.end;
        song += 1.0;
        benchmark::DoNotOptimize (out.size());
    }

    state.counters["queued"] = device.queuedCount();
    state.SetItemsProcessed (state.iterations() * 1024);
}
BENCHMARK (blockWithTheEchoQueueFull);

// The offline run at its limits: 20000 notes over 4096 beats through three devices.
void applyToNotesAtItsLimits (benchmark::State& state)
{
    const TempoMap map;
    std::vector<MidiFx::OfflineNote> notes;
    for (int i = 0; i < 20000; ++i)
        notes.push_back ({ 30 + (i * 7) % 70, (i * 4096.0) / 20000.0, 0.5, 100, (uint8_t) (i % 4) });

    for (auto _ : state)
    {
        std::vector<std::unique_ptr<MidiFx::Device>> devices;
        for (int i = 0; i < 3; ++i)
            devices.push_back (std::make_unique<midifx_test::PassDevice>());

        const auto result = MidiFx::applyToNotes (devices, notes, map, 0.0, 4096.0);
        benchmark::DoNotOptimize (result.notes.size());
    }

    state.SetItemsProcessed (state.iterations() * 20000);
}
BENCHMARK (applyToNotesAtItsLimits)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// Each kind alone on a 512-sample block of 1024 events (512 notes started and
// ended), the song playing. One item is one incoming event.
void eachKindOnABlock (benchmark::State& state)
{
    const auto& kind = MidiFx::catalogue()[(size_t) state.range (0)];
    auto device = MidiFx::restoreDevice (kind.id, {});
    state.SetLabel (kind.id.toStdString());

    const TempoMap map;
    Transport transport;
    std::vector<midifx_test::Span> spans { { 0.0, 0, blockSize } };
    MidiFx::Context context;
    MidiFx::EventList in (1024), out (8192);
    double end = 0.0, song = 0.0;

    for (auto _ : state)
    {
        spans[0].song = song;
        midifx_test::playBlock (transport, map, spans);
        context.prepareLive (transport, end, blockSize);

        in.clear();
        for (int i = 0; i < 512; ++i)
        {
            const double t = context.start + (context.end - context.start) * i / 512.0;
            in.append (MidiFx::makeNoteOn (t, i % 16, 36 + i % 60, 100));
            in.append (MidiFx::makeNoteOff (t + 0.0001, i % 16, 36 + i % 60));
        }

        out.clear();
        device->process (in, out, context);
        end = context.end;
        song += 1.0;
        benchmark::DoNotOptimize (out.size());

        // Nothing piles up from block to block.
        if (device->queuedCount() > 2048)
        {
            out.clear();
            device->flush (out, end);
        }
    }

    state.SetItemsProcessed (state.iterations() * 1024);
}
BENCHMARK (eachKindOnABlock)->DenseRange (0, 17);
} // namespace
