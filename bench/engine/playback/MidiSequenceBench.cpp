#include "engine/playback/MidiSequencePlayer.h"
#include "support/song/SongBuilders.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// A busy track: clips of 16 quarter notes with a note every 1/perQuarter
// quarter note, every note with operators (chance, spread, occurrence,
// repeats on every fourth), pitch bend, pressure and two controller
// envelopes. Every other clip repeats the one before it, so chains form.
std::vector<MidiClip> busyClips (int numClips, int perQuarter)
{
    std::vector<MidiClip> clips;

    for (int c = 0; c < numClips; ++c)
    {
        auto clip = song_test::makeClip (c + 1, c * 16.0, 16.0);
        clip.seed = static_cast<juce::uint32> (c / 2);

        for (int i = 0; i < 16 * perQuarter; ++i)
        {
            auto note = song_test::makeNote (36 + (i * 7 + c / 2) % 48, i / (double) perQuarter, 2.0 / perQuarter,
                                             0.3f + 0.6f * static_cast<float> (i % 10) / 10.0f);
            note.operators.chance = 40 + i % 60;
            note.operators.velocitySpread = i % 30;
            note.operators.repeatCount = i % 4 == 0 ? 3 : 0;
            note.operators.occurrence = static_cast<MidiNote::Occurrence> (i % 7);
            clip.notes.push_back (note);
        }

        clip.pitchBend = { { 0.0, -1000 }, { 4.0, 2000 }, { 8.0, 0 } };
        clip.aftertouch = { { 2.0, 50 }, { 10.0, 0 } };
        clip.envelopes = { { "cc:1", { { 0.0, 0.0 }, { 16.0, 127.0 } } },
                           { "cc:11", { { 0.0, 100.0 }, { 8.0, 20.0 }, { 16.0, 100.0 } } } };
        clips.push_back (std::move (clip));
    }

    return clips;
}

// One item is one note of the clips (100000 with operators in all, some
// laid out as repeats). The range argument builds against a previous
// sequence, which adds the maps for taking the playing state over.
void midiSequenceBuild (benchmark::State& state)
{
    const auto clips = busyClips (391, 16); // 100096 notes
    const auto previous = state.range (0) != 0 ? MidiSequence::build (clips, 0, nullptr) : nullptr;

    for (auto _ : state)
    {
        auto sequence = MidiSequence::build (clips, 0, previous.get());
        benchmark::DoNotOptimize (sequence->events.data());
    }

    state.SetItemsProcessed (state.iterations() * 391 * 256);
}

// One item is one block of 512 samples at 120 bpm and 48 kHz, played in a
// loop over the busy clips (a note every 1/64 quarter note) with the segments
// cut at the loop's end.
void midiSequencePlayerRender (benchmark::State& state)
{
    const auto clips = busyClips (16, 64);
    auto sequence = MidiSequence::build (clips, 0, nullptr);

    constexpr int blockSize = 512;
    const double ppqPerSample = 2.0 / 48000.0;
    const double loopEnd = 16.0 * 16;

    MidiSequencePlayer player;
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16);

    double position = 0.0;
    int64_t events = 0;

    for (auto _ : state)
    {
        Transport::Segment segments[2];
        int numSegments = 0;
        int done = 0;

        while (done < blockSize)
        {
            const int untilLoopEnd = static_cast<int> ((loopEnd - position) / ppqPerSample) + 1;
            const int n = std::min (blockSize - done, untilLoopEnd);

            auto& s = segments[numSegments++];
            s.startPpq = position;
            s.endPpq = n == untilLoopEnd ? loopEnd : position + n * ppqPerSample;
            s.offset = done;
            s.numSamples = n;
            s.ppqPerSample = (s.endPpq - s.startPpq) / n;

            position = s.endPpq >= loopEnd ? 0.0 : s.endPpq;
            done += n;
        }

        midi.clear();
        player.render (sequence.get(), { segments, (size_t) numSegments }, midi);
        events += midi.getNumEvents();
    }

    state.SetItemsProcessed (state.iterations());
    state.counters["eventsPerBlock"] = benchmark::Counter (static_cast<double> (events) / (double) state.iterations());
}
} // namespace

BENCHMARK (midiSequenceBuild)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (midiSequencePlayerRender);
