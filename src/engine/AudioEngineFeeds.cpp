#include "engine/AudioEngine.h"

#include <utility>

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
