#include "app/main/MainComponent.h"

#include "app/main/BoardPayloads.h"
#include "app/main/PageViews.h"
#include "app/main/Splash.h"
#include "engine/AudioEngine.h"

namespace velmor
{
MainComponent::MainComponent (AudioEngine& engineToUse) : MainComponent (engineToUse, PageTimeouts()) {}

MainComponent::MainComponent (AudioEngine& engineToUse, PageTimeouts timeouts)
    : engine (engineToUse), pageTimeouts (timeouts)
{
    updateWindowTitle();
    registerPluginBypass();
}

MainComponent::~MainComponent()
{
    unregisterPluginBypass();
}

void MainComponent::setEventEmitter (EventEmitter next) { emitter = std::move (next); }

void MainComponent::emit (const juce::String& id, const juce::var& payload)
{
    if (emitter)
        emitter (id, payload);
}

void MainComponent::markChanged()
{
    if (songChanged)
        return;

    songChanged = true;
    updateWindowTitle();
    sendSong();
}

void MainComponent::updateWindowTitle()
{
    setName ((songName.isEmpty() ? juce::String ("Velmor") : songName) + (songChanged ? " *" : ""));
}

void MainComponent::sendSong()
{
    auto* song = new juce::DynamicObject();
    song->setProperty ("name", songName);
    song->setProperty ("changed", songChanged);
    emit ("song", juce::var (song));
}

void MainComponent::sendTracks (const juce::String& notice)
{
    auto* tracks = new juce::DynamicObject();
    tracks->setProperty ("notice", notice);
    tracks->setProperty ("boardMixing", engine.isBoardMixing());
    tracks->setProperty ("masteringOn",
                         engine.boardSections().mastering().get (AnalogBoard::masteringIndex ("on")) >= 0.5f);
    emit ("tracks", juce::var (tracks));

    if (boardPageShown || masteringPageShown)
        sendBoardState();
}

void MainComponent::sendStatus()
{
    auto* status = new juce::DynamicObject();
    if (boardPageShown)
        status->setProperty ("board", boardStateToVar (engine));
    if (masteringPageShown)
        status->setProperty ("mastering", masteringMetersToVar (engine.boardSections().masteringSection()));

    const double now = juce::Time::getMillisecondCounterHiRes();
    if (boardStateDirty && now - lastBoardStateTime > 100.0)
    {
        sendBoardState();
        lastBoardStateTime = now;
    }

    emit ("status", juce::var (status));
}

void MainComponent::whenSongIsSafe (std::function<void()> callback)
{
    if (! callback)
        return;

    if (! songChanged)
    {
        callback();
        return;
    }

    // Saving comes with the song file's handlers; until then Save keeps the
    // song open and ends the flow, so nothing unsaved is dropped.
    juce::Component::SafePointer<MainComponent> safe (this);
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                      .withTitle ("Velmor")
                                      .withMessage ("Save changes?")
                                      .withButton ("Save")
                                      .withButton ("Don't Save")
                                      .withButton ("Cancel")
                                      .withAssociatedComponent (this),
                                  [safe, callback] (int result) {
                                      // 1 the first button, 2 the second, 0 the last.
                                      if (safe != nullptr && result == 2)
                                          callback();
                                  });
}
} // namespace velmor
