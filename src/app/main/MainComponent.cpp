#include "app/main/MainComponent.h"

#include "app/main/BoardPayloads.h"
#include "app/main/MainFiles.h"
#include "app/main/PageViews.h"
#include "app/main/Splash.h"
#include "engine/AudioEngine.h"
#include "services/account/TorkaServer.h"
#include "services/ai/AiServices.h"

namespace velmor
{
void MainComponent::setEventEmitter (EventEmitter next) { emitter = std::move (next); }

void MainComponent::emit (const juce::String& id, const juce::var& payload)
{
    if (emitter)
        emitter (id, payload);
}

void MainComponent::addServiceState (juce::var& state) const
{
    auto* object = state.getDynamicObject();
    if (object == nullptr || state.isArray())
        return;

    // Each account value is read under the client's lock, one at a time.
    object->setProperty ("configured", server != nullptr && server->settings().appId.isNotEmpty());
    object->setProperty ("blocked", internetBlocked);
    object->setProperty ("status", accountStatusName (server != nullptr ? (int) server->status() : 0));
    object->setProperty ("signedIn", server != nullptr && server->isSignedIn());
    object->setProperty ("credits", server != nullptr ? server->credits() : -1);
    object->setProperty ("siteAvailable", server != nullptr && server->settings().siteUrl.isNotEmpty());
    object->setProperty ("brain", aiBrain != nullptr ? aiBrain->pageState() : juce::var (new juce::DynamicObject()));
}
} // namespace velmor
