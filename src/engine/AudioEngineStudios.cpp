#include "engine/AudioEngine.h"

#include "plugins/midifx/MidiFxTrackNotes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

//==============================================================================
// The studios' hooks on the engine (the Sampling Studio's rack and offline
// steps, the Creator Studio's preview).

void AudioEngine::setSamplingRack (RackPlayer* newRack)
{
    // Prepared before the audio thread can reach it.
    if (newRack != nullptr && deviceRunning.load() && sampleRate > 0.0 && blockSize > 0)
        newRack->prepare (sampleRate, blockSize);

    const juce::SpinLock::ScopedLockType lock (trackSpinLock);
    rack = newRack;
}

void AudioEngine::setCreatorPreview (CreatorPreview* preview)
{
    const juce::SpinLock::ScopedLockType lock (trackSpinLock);
    creatorAudio = preview;
}

void AudioEngine::renderSamplingRack (juce::MidiBuffer& midiForRack, juce::MidiBuffer& routeMidi, int numSamples,
                                      const clap_event_transport& transport) noexcept
{
    if (rack == nullptr || rackOutput.getNumChannels() < 2)
        return;

    const int m = std::min (rackOutput.getNumSamples(), numSamples);

    if (m <= 0)
        return;

    rackOutput.clear (0, m);
    rackOutput.setNotClear();
    rack->process (midiForRack, routeMidi, rackOutput.getWritePointer (0), rackOutput.getWritePointer (1), m,
                   transport);
}

bool AudioEngine::renderSamplingStep (int numSamples)
{
    if (offlineRender.load())
        return false;

    const juce::SpinLock::ScopedLockType lock (trackSpinLock);

    if (attachedTap == nullptr || ! attachedTapOffline || numSamples <= 0 || ! deviceRunning.load())
        return false;

    const bool onRack = attachedTapTrack == -1;
    Track* track = onRack ? nullptr : findTrack (attachedTapTrack);

    if (onRack ? rack == nullptr : track == nullptr)
        return false;

    // One device block at most, so the track's and rack's buffers hold it.
    const int m = std::min (numSamples, blockSize >= 1 ? blockSize : 512);

    MidiFx::trackNotes().blockCounter.fetch_add (1, std::memory_order_relaxed);
    songTransport.playRequest.store (-1);
    songTransport.seekRequest.store (std::numeric_limits<double>::quiet_NaN());

    clap_event_transport event {};
    songTransport.advance (event, m);

    if (const double tempo = attachedTap->tempo(); tempo > 0.0 && std::isfinite (tempo))
        event.tempo = tempo;

    samplingMidi.clear();
    attachedTap->control (samplingMidi, m);

    const float* left = nullptr;
    const float* right = nullptr;
    int length = 0;

    if (onRack)
    {
        length = std::min (m, rackOutput.getNumSamples());

        if (length > 0 && rackOutput.getNumChannels() >= 2)
        {
            rackOutput.clear (0, length);
            rackMidi.clear();  // no route plays into an offline step
            rack->process (samplingMidi, rackMidi, rackOutput.getWritePointer (0), rackOutput.getWritePointer (1),
                           length, event);
            left = rackOutput.getReadPointer (0);
            right = rackOutput.getReadPointer (1);
        }
        else
        {
            length = 0;
        }
    }
    else
    {
        track->render (samplingMidi, nullptr, 0, false, songTransport, &event, m, false, false);
        length = std::min (m, std::min (track->numSamples, track->buffer.getNumSamples()));

        if (track->buffer.getNumChannels() >= 2)
        {
            left = track->buffer.getReadPointer (0);
            right = track->buffer.getReadPointer (1);
        }
        else
        {
            length = 0;
        }
    }

    attachedTap->audioBlock (left, right, std::max (0, length));
    songTransport.finishBlock (nullptr, nullptr, m);
    return true;
}

//==============================================================================
// The feeds beside the song: the browser preview (message-thread side), the
// voice control microphone tap and the cue beeps.

bool AudioEngine::previewAudio (const juce::String& file)
{
    ++previewGeneration;
    return setPreviewData (file, media.read (file, deviceSampleRate()));
}

void AudioEngine::previewAudioWhenRead (const juce::String& file, std::function<void (bool)> done)
{
    const int generation = ++previewGeneration;

    // The completion runs on the message thread; the media cache, a member,
    // drops completions that would arrive after the engine has gone.
    media.load (file, deviceSampleRate(),
                [this, file, generation, done = std::move (done)] (std::shared_ptr<const AudioData> data,
                                                                     const juce::String&)
                {
                    // A newer request or a stop came in between: this answer is stale.
                    const bool plays = generation == previewGeneration && setPreviewData (file, std::move (data));

                    if (done != nullptr)
                        done (plays);
                });
}

bool AudioEngine::setPreviewData (const juce::String& file, std::shared_ptr<const AudioData> data)
{
    if (data == nullptr || data->numChannels() < 1)
        return false;

    const double ratio = data->sourceSampleRate > 0.0 && data->sampleRate > 0.0
                             ? data->sampleRate / data->sourceSampleRate
                             : 1.0;
    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        preview.start (data.get(), ratio);
    }

    preview.publish (0);
    preview.clearFinished();
    previewData = std::move (data);  // the previous preview's data goes after the lock
    previewPath = file;
    return true;
}

int AudioEngine::setPreviewRegion (int64_t start, int64_t end, int64_t crossfade)
{
    const juce::SpinLock::ScopedLockType lock (trackSpinLock);
    return preview.setRegion (start, end, crossfade);
}

void AudioEngine::stopPreview()
{
    ++previewGeneration;
    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        preview.stop();
    }

    preview.publish (-1);
    preview.clearFinished();
    previewData.reset();
    previewPath.clear();
}

//==============================================================================
void AudioEngine::setVoiceInput (int inputIndex)
{
    voiceInputIndex = inputIndex;
    updateVoiceInputChannels();
}

void AudioEngine::updateVoiceInputChannels()
{
    const auto& inputs = io.inputs();

    if (voiceInputIndex >= 0 && voiceInputIndex < (int) inputs.size())
        voiceTap.setChannels (inputs[(size_t) voiceInputIndex].left, inputs[(size_t) voiceInputIndex].right);
    else
        voiceTap.setChannels (-1, -1);
}

void AudioEngine::tapVoiceInput (const float* const* inputs, int numInputs, int n) noexcept
{
    voiceTap.write (inputs, numInputs, n);
}

void AudioEngine::mixBeep (float* left, float* right, int n) noexcept
{
    cueBeeps.mix (left, right, n, sampleRate);
}
