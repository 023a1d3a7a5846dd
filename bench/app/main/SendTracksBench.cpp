#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "plugins/host/PluginFactory.h"
#include "support/TestPlugins.h"

#include <benchmark/benchmark.h>

// "tracks" for a large song: 200 tracks, each with an insert of 32
// parameters, 10,000 notes in all. Warm: nothing moved since the last event,
// so every parameter list is known to the page. Cold: one parameter of every
// plugin moved, so every list is built again and sent before the event.
namespace
{
class ManyParams : public testing_support::GainPlugin
{
public:
    ManyParams()
    {
        name = "many";
        for (uint32_t i = 0; i < 32; ++i)
        {
            PluginParam p;
            p.id = 100 + i;
            p.name = "Parameter " + juce::String ((int) i);
            list.push_back (p);
            values.push_back (0.5);
        }
    }

    std::vector<PluginParam> params() const override { return list; }
    double paramValue (int index) const override { return values[(size_t) index]; }
    juce::String paramText (int, double value) const override { return juce::String (value, 3); }

    std::vector<PluginParam> list;
    std::vector<double> values;
};

struct BigSong
{
    BigSong()
    {
        BuiltinPlugins::add ("velmor.builtin.bench-many", [] { return std::make_unique<ManyParams>(); });
        for (int t = 0; t < 200; ++t)
        {
            const int id = engine.addTrack (TrackKind::instrument, 0);
            int insertId = 0;
            engine.loadPlugin (id, {}, "velmor.builtin.bench-many", -1, 0, insertId, nullptr, 0);
            plugins.push_back (static_cast<ManyParams*> (engine.findPlugin (id, insertId)));

            MidiClip clip;
            clip.length = 64.0;
            for (int n = 0; n < 50; ++n)
            {
                MidiNote note;
                note.pitch = 36 + n % 48;
                note.start = n;
                note.length = 0.5;
                clip.notes.push_back (note);
            }
            engine.addClip (id, std::move (clip), false);
        }
        main.setEventEmitter ([this] (const juce::String&, const juce::var& payload) {
            benchmark::DoNotOptimize (payload);
            ++events;
        });
    }

    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    velmor::MainComponent main { engine };
    std::vector<ManyParams*> plugins;
    int64_t events = 0;
};

void sendTracksWarm (benchmark::State& state)
{
    BigSong song;
    song.main.sendTracks ({});
    for (auto _ : state)
        song.main.sendTracks ({});
    state.counters["events"] = (double) song.events;
}

void sendTracksCold (benchmark::State& state)
{
    BigSong song;
    double value = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        value = value > 0.5 ? 0.25 : 0.75;
        for (auto* plugin : song.plugins)
            if (plugin != nullptr)
                plugin->values[0] = value;
        state.ResumeTiming();
        song.main.sendTracks ({});
    }
}
} // namespace

BENCHMARK (sendTracksWarm)->Unit (benchmark::kMillisecond);
BENCHMARK (sendTracksCold)->Unit (benchmark::kMillisecond);
