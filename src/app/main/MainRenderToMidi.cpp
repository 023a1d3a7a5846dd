#include "app/main/MainComponent.h"

#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "plugins/core/Plugin.h"
#include "plugins/library/BrowserLibrary.h"
#include "services/notes/AudioToMidi.h"
#include "services/session/SessionPlayers.h"

#include <algorithm>
#include <cmath>

// The clip operation "toMidi": a clip's audio heard as notes (or drum hits)
// on the clip operations' one job slot, then put on a new instrument track
// under the clip's track as one undo step.
namespace velmor
{
namespace
{
class AudioToMidiJob final : public AudioJobs::JobThread
{
public:
    AudioToMidiJob (MainComponent& owner, AudioEngine& e, BrowserLibrary& l, AudioToMidi::Job job)
        : main (owner), engine (e), library (l), mode (job.mode), conversion (std::move (job))
    {
        conversion.start();
    }

    bool finished() const override { return conversion.isDone(); }
    double progress() const override { return conversion.progress(); }
    bool holdsResult() const override { return main.aiTurnIsOpen(); }

    void finish (AudioJobs& jobs, const AudioJobs::AudioJob& job) override
    {
        const auto& result = conversion.result();
        if (! result.ok)
        {
            if (result.error == "Cancelled")
                jobs.sendAudioJob (job, "cancelled", 0.0, {});
            else
                jobs.sendAudioJob (job, "failed", 0.0, result.error);
            return;
        }

        const auto clip = jobs.findAudioClip (job.trackId, job.clipId);
        if (! clip)
            return jobs.sendAudioJob (job, "failed", 0.0, "The clip is gone.");
        if (! jobs.clipUnchanged (job))
            return jobs.sendAudioJob (job, "failed", 0.0, "The clip changed while Velmor was listening to it: try again.");
        if (result.notes.empty())
            return jobs.sendAudioJob (job, "failed", 0.0,
                                      mode == 1 ? "No hits could be heard in the clip." : "No notes could be heard in the clip.");

        const auto& map = engine.transport().getTempoMap();
        const double c = clip->start;
        const double s0 = map.ppqToSeconds (c);
        const double length = clip->length;

        MidiClip midi;
        midi.start = clip->start;
        midi.length = clip->length;
        for (const auto& heard : result.notes)
        {
            MidiNote note;
            note.pitch = juce::jlimit (0, 127, heard.pitch);
            const double q = std::max (0.0, map.secondsToPpq (s0 + heard.start) - c);
            if (! std::isfinite (q) || q >= length)
                continue;
            note.start = q;
            note.length = std::max (1.0 / 64.0, map.secondsToPpq (s0 + heard.start + heard.length) - c - q);
            note.velocity = (float) juce::jlimit (1, 127, heard.velocity) / 127.0f;
            midi.notes.push_back (note);
        }
        std::stable_sort (midi.notes.begin(), midi.notes.end(),
                          [] (const MidiNote& a, const MidiNote& b) { return a.start < b.start; });

        const auto ids = engine.trackIds();
        int index = (int) ids.size();
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == job.trackId)
                index = (int) i + 1;

        const auto* source = engine.findTrack (job.trackId);
        const auto name = (source != nullptr ? source->name : juce::String()) + (mode == 1 ? " Drums" : " MIDI");

        const int id = engine.addTrack (0, 0);
        int at = 0;
        auto track = engine.takeTrack (id, at);
        index = std::min (index, (int) engine.tracks().size());
        engine.insertTrack (std::move (track), index);

        juce::String notice;
        if (const auto entry = findInstrumentFor (library, mode == 1 ? PlayerRole::drums : PlayerRole::keys))
        {
            int newId = 0;
            const auto error = engine.loadPlugin (id, entry->file, entry->id, -1, 0, newId, nullptr, 0);
            if (error.isNotEmpty())
                notice = entry->name + " didn't load, so the new track plays Marnox.";
            else
                library.markUsed (entry->file, entry->id);
        }

        engine.renameTrack (id, name);
        engine.addClip (id, midi, false);
        main.performEdit (AudioJobs::audioOpUndoName (job), std::make_unique<Edits::TrackAdded> (engine, id, index), false);
        main.sendTracks ({});
        jobs.sendAudioJob (job, "done", 1.0, notice, id);
    }

private:
    MainComponent& main;
    AudioEngine& engine;
    BrowserLibrary& library;
    const int mode;
    AudioToMidi conversion;
};
} // namespace

void MainComponent::addRenderJobKinds()
{
    audioJobs->setJobKind ({ "toMidi" }, [this] (AudioJobs::AudioJob& job, const MidiClip& clip,
                                                 std::unique_ptr<AudioJobs::JobThread>& started) -> juce::String {
        if (job.mode == 0)
            if (const auto problem = AudioToMidi::runtimeProblem(); problem.isNotEmpty())
                return problem;
        if (! juce::File::isAbsolutePath (clip.audioFile) || ! juce::File (clip.audioFile).existsAsFile())
            return "The clip's audio is missing: "
                   + clip.audioFile.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);

        AudioToMidi::Job conversion;
        conversion.file = clip.audioFile;
        conversion.start = clip.audioOffset;
        conversion.length = clip.audioLength;
        conversion.mode = job.mode;
        started = std::make_unique<AudioToMidiJob> (*this, engine, library(), conversion);
        return {};
    });
}
} // namespace velmor
