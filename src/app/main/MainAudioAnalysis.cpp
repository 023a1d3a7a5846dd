#include "app/main/MainComponent.h"

#include "engine/AudioEngine.h"
#include "services/analysis/RecordingAnalysis.h"

#include <cmath>

// The clip operations "detectTempo" and "analyse": a clip's audio listened to
// on the clip operations' one job slot, answered with "audioTempo" or
// "audioAnalysis". Nothing in the song changes.
namespace velmor
{
namespace
{
using Emit = std::function<void (const juce::String& id, const juce::var& payload)>;

double twoDecimals (double value) { return std::round (value * 100.0) / 100.0; }

class ClipAnalysisJob final : public AudioJobs::JobThread
{
public:
    ClipAnalysisJob (Emit emitter, const TempoMap& songChannel, RecordingSegment segment, SongGrid grid)
        : emit (std::move (emitter)), map (songChannel),
          analysis (std::vector<RecordingSegment> { std::move (segment) }, grid, 0.0)
    {
        analysis.startThread();
    }

    bool finished() const override { return analysis.done(); }
    double progress() const override { return analysis.progress(); }

    // What it heard is about the clip as it was: a clip moved, trimmed or
    // given other audio makes the answer worthless.
    bool outdated (const AudioJobs& jobs, const AudioJobs::AudioJob& job) const override
    {
        return ! jobs.clipUnchanged (job);
    }

    void finish (AudioJobs& jobs, const AudioJobs::AudioJob& job) override
    {
        const auto result = analysis.result();
        if (! (result.ok && result.tempo > 0.0))
        {
            if (result.error == "Cancelled")
                jobs.sendAudioJob (job, "cancelled", 0.0, {});
            else
                jobs.sendAudioJob (job, "failed", 0.0,
                                   result.error.isNotEmpty() ? result.error
                                                             : juce::String ("No steady tempo could be heard in the clip."));
            return;
        }

        auto* event = new juce::DynamicObject();
        event->setProperty ("trackId", job.trackId);
        event->setProperty ("clipId", job.clipId);
        event->setProperty ("bpm", twoDecimals (result.tempo));
        event->setProperty ("steadiness", result.steadiness);
        if (job.op == "analyse")
        {
            event->setProperty ("keyTonic", result.keyRoot);
            event->setProperty ("keyMinor", result.keyMinor);
            event->setProperty ("chords", result.chords);
            event->setProperty ("bars", result.bars);
            event->setProperty ("followsSong", result.follows);
            event->setProperty ("firstBar", result.startBar);
            event->setProperty ("downbeat", std::max (0.0, result.downbeat - map.ppqToSeconds (job.clipBefore.start)));
            emit ("audioAnalysis", juce::var (event));
        }
        else
        {
            event->setProperty ("known", false);
            emit ("audioTempo", juce::var (event));
        }
        jobs.sendAudioJob (job, "done", 1.0, {});
    }

private:
    const Emit emit;
    const TempoMap& map;
    RecordingAnalysis analysis;  // declared last: deleting the job stops its thread first
};
} // namespace

void MainComponent::addAnalysisJobKinds()
{
    audioJobs->setJobKind ({ "detectTempo", "analyse" }, [this] (AudioJobs::AudioJob& job, const MidiClip& clip,
                                                                 std::unique_ptr<AudioJobs::JobThread>& started) -> juce::String {
        const bool tempoOnly = job.op == "detectTempo";
        if (tempoOnly && clip.sourceTempo > 0.0)
        {
            auto* event = new juce::DynamicObject();
            event->setProperty ("trackId", job.trackId);
            event->setProperty ("clipId", job.clipId);
            event->setProperty ("bpm", clip.sourceTempo);
            event->setProperty ("known", true);
            emit ("audioTempo", juce::var (event));
            return {};
        }
        if (clip.audioLength < 2.0)
            return tempoOnly ? "The clip is too short to hear a tempo in." : "The clip is too short to hear its chords in.";

        auto audio = engine.audioMedia().read (clip.audioFile, engine.deviceSampleRate());
        if (audio == nullptr)
            return "The clip's audio is missing.";

        const auto& map = engine.transport().getTempoMap();
        RecordingSegment segment { std::move (audio), 0.0, clip.audioOffset, clip.audioLength, 1.0f };
        SongGrid grid;
        if (tempoOnly)
        {
            const auto now = engine.transport().getState();
            grid.tempo = now.bpm;
            grid.numerator = now.numerator;
            grid.denominator = now.denominator;
        }
        else
        {
            segment.start = map.ppqToSeconds (clip.start);
            segment.gain = clip.gain > -100.0 ? (float) std::pow (10.0, clip.gain * 0.05) : 0.0f;
            grid = songGridAt (map, clip.start);
        }

        started = std::make_unique<ClipAnalysisJob> ([this] (const juce::String& id, const juce::var& payload) { emit (id, payload); },
                                                     map, std::move (segment), grid);
        return {};
    });
}
} // namespace velmor
