#pragma once

// An engine with one audio track and the clip-operation pipeline over it:
// the page's events, the undo steps (on a real undo manager), the song
// serial and a millisecond clock the test moves by hand.

#include "ClipOpsTestSupport.h"
#include "engine/AudioEngine.h"
#include "services/clipops/AudioJobs.h"

#include <juce_data_structures/juce_data_structures.h>
#include <gtest/gtest.h>

namespace clipops_test
{
struct ClipJobsRig
{
    ClipJobsRig()
    {
        trackId = engine.addTrack (TrackKind::audio, 0);
        engine.renameTrack (trackId, "Vocal");
        jobs = std::make_unique<AudioJobs> (host());
    }

    ~ClipJobsRig() { jobs.reset(); }

    AudioJobHost host()
    {
        AudioJobHost h;
        h.engine = &engine;
        h.performEdit = [this] (const juce::String& name, std::unique_ptr<juce::UndoableAction> step, bool join)
        {
            if (! join)
                undo.beginNewTransaction (name);
            undo.perform (step.release(), name);
            undoNames.add (name);
            changed = true;
        };
        h.emit = [this] (const juce::String& id, const juce::var& payload)
        {
            events.add (id + " " + juce::JSON::toString (payload, true));
            if (id == "audioJob")
                jobEvents.add (payload);
        };
        h.sendTracks = [this] (const juce::String& notice) { notices.add (notice); };
        h.markChanged = [this] { changed = true; };
        h.songSerial = [this] { return serial; };
        h.mediaFolder = [this] { return folder.file ("Media"); };
        h.aiTurn = [] { return false; };
        h.now = [this] { return clock; };
        return h;
    }

    int addClip (const juce::File& file, double start = 0.0)
    {
        return engine.addAudioFileClip (trackId, file.getFullPathName(), start);
    }

    MidiClip clip (int id) const
    {
        for (const auto& c : engine.getClips (trackId))
            if (c.id == id)
                return c;
        return {};
    }

    void op (juce::String json) { jobs->handleAudioOp (juce::JSON::parse (json)); }

    // Polls until no job runs (a generous deadline, never a fixed wait).
    bool waitForJob()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 120000;
        while (jobs->isBusy() && juce::Time::getMillisecondCounter() < deadline)
        {
            jobs->pollAudioJob();
            juce::Thread::sleep (1);
        }
        return ! jobs->isBusy();
    }

    juce::String lastState() const
    {
        return jobEvents.isEmpty() ? juce::String() : jobEvents.getLast()["state"].toString();
    }
    juce::String lastError() const
    {
        return jobEvents.isEmpty() ? juce::String() : jobEvents.getLast()["error"].toString();
    }

    void setTempo (double bpm)
    {
        TempoMap map = engine.transport().getTempoMap();
        map.setTempos ({ { 0.0, bpm, false } });
        engine.setTempoMap (map);
    }

    TempFolder folder { "velmor-clipjobs" };
    AudioEngine engine;
    juce::UndoManager undo { 5000, 100 };
    juce::StringArray undoNames, events, notices;
    juce::Array<juce::var> jobEvents;
    int serial = 1;
    juce::uint32 clock = 1000;
    bool changed = false;
    int trackId = 0;
    std::unique_ptr<AudioJobs> jobs;
};
} // namespace clipops_test
