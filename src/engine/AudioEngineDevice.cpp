#include "engine/AudioEngine.h"

#include <algorithm>

// The audio device set-up (the device component does the work): what happens
// when the device manager reports a change, and what a (re)started device
// makes the engine build again.
//
// Everything here runs on the message thread.

namespace
{
// Whether a playlist that exists was read at the rate (its data's own).
bool playsAtRate (const AudioPlaylist* playlist, double rate)
{
    if (playlist == nullptr)
        return true;

    for (const auto& item : playlist->items)
        if (item.data != nullptr && item.data->sampleRate != rate)
            return false;

    return true;
}
} // namespace

//==============================================================================
void AudioEngine::setUpDevice()
{
    if (audioDevices.setUp (deviceBusy()))
        updateMidiInputs();
}

juce::File AudioEngine::deviceSetupFile() const
{
    return DeviceSetup::setupFile();
}

void AudioEngine::saveDeviceSetup()
{
    audioDevices.save();
}

void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    saveDeviceSetup();
    refreshMidiInputs();
    openAllDeviceOutputs();

    // The device manager reports here after it opened a device.
    deviceStarted();
}

void AudioEngine::deviceStarted()
{
    // Without a device, what is built meanwhile is built at 48000 Hz: the
    // next device plans afresh, whatever its rate.
    if (! deviceRunning.load())
    {
        plannedRate = 0.0;
        plannedBlock = 0;
        return;
    }

    const double rate = sampleRate;
    const int block = blockSize;
    const bool rateChanged = rate != plannedRate;
    bool rebuilt = false;

    // Playlists and choir harmonies count in samples of the rate they were
    // built at: those built at another one (before a new rate, or while no
    // device ran, when the device may come back at its old rate) are built again.
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        if (auto* track = tracks[i].get(); track != nullptr && track->isAudioTrack() && track->playbackRate != rate)
        {
            rebuildPlayback (*track, false);
            rebuilt = true;
        }
    }

    // A frozen render read at another rate is read again.
    for (size_t i = 0; i < tracks.size(); ++i)
        if (auto* track = tracks[i].get(); track != nullptr && track->isFrozen()
                                           && (rateChanged || ! playsAtRate (track->frozenPlaylist.live().get(), rate)))
            revalidateFreeze (*track);

    if (rate == plannedRate && block == plannedBlock && ! rebuilt)
        return;

    plannedRate = rate;
    plannedBlock = block;

    // Last: the rebuilds above may have changed what the tracks' latencies are.
    planLatencies();
}

//==============================================================================
bool AudioEngine::deviceBusy() const
{
    return offlineRender.load() || recordedTake.active || isRecording();
}

void AudioEngine::openAllDeviceOutputs()
{
    audioDevices.openAllOutputs (deviceBusy());
}

juce::StringArray AudioEngine::outputChannelNames()
{
    return audioDevices.outputChannelNames();
}

juce::StringArray AudioEngine::inputChannelNames() const
{
    return audioDevices.inputChannelNames();
}

void AudioEngine::setDeviceReleased (bool released)
{
    audioDevices.setReleased (released, deviceBusy());
}
