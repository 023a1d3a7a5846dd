#include "app/main/MainComponent.h"

#include "engine/AudioEngine.h"
#include "platform/Launcher.h"

namespace velmor
{
void MainComponent::handleUiReady()
{
    pageStarted = true;
    dismissSplash (3000);

    // The services' states.
    sendInternetBlocked();
    sendAiState();
    sendDeviceStudio();
    handleVoiceSettings();
    sendRemoteState();
    for (const auto& tab : webTabs)
        sendWebTabState (tab, false, {});
    restoreWebTabs();

    // The update check lives from the first contact on; a reload only hears the offer again.
    if (updateCheck == nullptr)
    {
        juce::Component::SafePointer<MainComponent> safe (this);
        auto check = std::make_unique<UpdateCheck> (
            [safe] (const UpdateCheck::Release& release) {
                if (safe != nullptr)
                    safe->offerRelease (release);
            },
            ServiceLife::makeAliveFlag (true));
        check->startThread();
        updateCheck = std::move (check);
    }
    else
    {
        sendUpdateOffer();
    }

    sendAccount ({}, {});
    sendLibrary ({});
    repeatPluginChoice();
    sendSettings();
    sendMidiFxTypes();
    sendMidiTools ({});

    forgetSentParamLists();
    sendSongChannel (true);
    sendSongBlocks (true);
    sendTracks ({});

    // Each audio file the song's clips play, once, in text order.
    juce::StringArray files;
    for (const auto& track : engine.tracks())
        if (track != nullptr)
            for (const auto& clip : engine.getClips (track->id))
                if (clip.audioFile.isNotEmpty())
                    files.addIfNotAlreadyThere (clip.audioFile);
    files.sort (false);
    for (const auto& file : files)
        sendAudioPeaks (file);

    sendStatus();
    sendSong();

    startTimer (50);
    startAutomationTimer();
}

void MainComponent::offerRelease (const UpdateCheck::Release& release)
{
    auto* offer = new juce::DynamicObject();
    offer->setProperty ("version", release.version);
    offer->setProperty ("current", "1.0.5");
    offer->setProperty ("released", release.released);
    offer->setProperty ("important", release.important);
    offer->setProperty ("page", release.page);
    juce::Array<juce::var> notes;
    for (const auto& line : juce::StringArray::fromLines (release.notes))
        notes.add (line);
    offer->setProperty ("notes", notes);
    updateOffer = juce::var (offer);
    sendUpdateOffer();
}

void MainComponent::sendUpdateOffer()
{
    if (emitter && updateOffer.isObject())
        emit ("updateAvailable", updateOffer);
}

void MainComponent::openUpdatePage()
{
    const auto page = UpdateCheck::releasePage (updateOffer["page"].toString());
    updateOffer = juce::var();
    Platform::openWithDesktop (page);
}

void MainComponent::skipUpdate()
{
    UpdateCheck::skip (updateOffer["version"].toString());
    updateOffer = juce::var();
}

void MainComponent::sendAudioPeaks (const juce::String& file)
{
    if (! emitter)
        return;

    juce::String error;
    const auto data = engine.audioMedia().read (file, engine.deviceSampleRate(), error);
    if (data == nullptr)
        return;

    juce::Array<juce::var> peaks;
    peaks.ensureStorageAllocated ((int) data->overview.size());
    for (const auto value : data->overview)
        peaks.add ((int) value);

    auto* object = new juce::DynamicObject();
    object->setProperty ("file", file);
    object->setProperty ("rate", data->sourceSampleRate);
    object->setProperty ("bucket", AudioData::overviewFrames);
    object->setProperty ("length", data->lengthSeconds);
    object->setProperty ("peaks", peaks);
    emit ("audioPeaks", juce::var (object));
}
} // namespace velmor
