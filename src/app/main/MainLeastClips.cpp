#include "app/main/MainComponent.h"

#include "engine/AudioEngine.h"

// Least bodies of operations other parts of the main window build; each goes
// when its own body arrives.
namespace velmor
{
juce::var MainComponent::clipsToVar (const Track& track)
{
    juce::Array<juce::var> clips;
    const auto& pass = engine.midiRecording();

    for (const auto& clip : track.clips)
    {
        juce::Array<juce::var> notes;
        for (const auto& note : clip.notes)
            notes.add (note.toVar());

        auto* object = new juce::DynamicObject();
        object->setProperty ("id", clip.id);
        object->setProperty ("start", clip.start);
        object->setProperty ("length", clip.length);
        object->setProperty ("offset", clip.offset);
        object->setProperty ("recording", pass.isRecording() && pass.clipOf (track.id) == clip.id);
        object->setProperty ("notes", notes);
        if (clip.muted)
            object->setProperty ("muted", true);
        if (clip.isAudio())
        {
            object->setProperty ("audioFile", clip.audioFile);
            object->setProperty ("audioOffset", clip.audioOffset);
            object->setProperty ("audioLength", clip.audioLength);
            object->setProperty ("gain", clip.gain);
            object->setProperty ("fadeIn", clip.fadeIn);
            object->setProperty ("fadeOut", clip.fadeOut);
        }
        clips.add (juce::var (object));
    }

    return clips;
}

void MainComponent::importVideo (const juce::File& file, double position)
{
    // The song's video comes with the video handlers.
    juce::ignoreUnused (file, position);
}
} // namespace velmor
