#pragma once

// The render handlers over an engine on the fake device: the page's events
// go to the handlers, what they send back is kept, and the main timer's poll
// runs by hand until a condition holds (a generous deadline, never a fixed
// wait). The outside work (assistant, splitter, listening) is scripted.

#include "app/main/MainComponent.h"
#include "app/main/MainRenderJobs.h"
#include "engine/AudioEngine.h"
#include "support/MessagePump.h"
#include "support/Oracles.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/engine/EngineRenderTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using velmor::MainComponent;

namespace render_test
{

class MainRenderTest : public ::testing::Test, protected engine_render_test::RenderRig
{
protected:
    void SetUp() override
    {
        main = std::make_unique<MainComponent> (engine);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) {
            sent.add (id);
            events[id].add (payload);
            if (id == "tracks")
                notices.add (payload["notice"].toString());
        });
    }

    void TearDown() override { main.reset(); }

    // The page's event into its body, as the message loop runs it.
    void page (const juce::String& id, const juce::String& json)
    {
        ASSERT_TRUE (MainComponent::renderEventIds().contains (id)) << id;
        main->handleRenderEvent (id, juce::JSON::parse (json));
    }

    // Ticks the main timer as it runs in the program (every poll, in its
    // order) until the condition holds; false when the deadline came first.
    template <typename Done>
    bool tickUntil (Done done, int deadlineMs = 120000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) deadlineMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            main->runMainTimerTick();
            juce::Thread::sleep (1);
        }
        return true;
    }

    // Ticks the render poll until the condition holds; false when the deadline came first.
    template <typename Done>
    bool pollUntil (Done done, int deadlineMs = 120000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) deadlineMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            main->pollRenderJobs();
            juce::Thread::sleep (1);
        }
        return true;
    }

    const juce::var& last (const juce::String& id)
    {
        static const juce::var none;
        const auto found = events.find (id);
        return found == events.end() || found->second.isEmpty() ? none : found->second.getReference (found->second.size() - 1);
    }

    juce::String lastState (const juce::String& id) { return last (id)["state"].toString(); }
    juce::String undoName() const { return main->getUndoManager().getUndoDescription(); }
    bool undo() { return const_cast<juce::UndoManager&> (main->getUndoManager()).undo(); }

    // An instrument track with one MIDI clip, so the song has an end.
    int instrumentWithClip (const juce::String& name, double start = 0.0, double length = 4.0)
    {
        const int id = instrumentTrack (0.25f);
        engine.renameTrack (id, name);
        MidiClip clip;
        clip.start = start;
        clip.length = length;
        clip.notes.push_back (MidiNote {});
        EXPECT_GT (engine.addClip (id, clip, false), 0);
        return id;
    }

    // An audio track named name playing a sox tone of the seconds.
    int audioWithClip (const juce::String& name, double seconds, int& clipId, double start = 0.0)
    {
        const int id = addTrack (Track::audioKind);
        engine.renameTrack (id, name);
        const auto file = folder.file (name + ".wav");
        EXPECT_TRUE (testing_support::soxSine (file, seconds, -12.0, 48000.0, 440.0));
        clipId = engine.addAudioFileClip (id, file.getFullPathName(), start);
        return id;
    }

    testing_support::TempFolder folder { "velmor-mainrenders" };
    std::unique_ptr<MainComponent> main;
    juce::StringArray sent, notices;
    std::map<juce::String, juce::Array<juce::var>> events;
};
} // namespace render_test
