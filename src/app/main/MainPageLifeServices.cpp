#include "app/main/MainComponent.h"

#include "app/main/PagePayload.h"

// The page state and handlers of services that come with their own
// subsystems (settings, MIDI FX and tools, song blocks, the Live Show, the
// guide, the AI mix, the device studio): least until those arrive, so that
// the page's first contact and its events find them.

namespace velmor
{
namespace
{
juce::var object() { return juce::var (new juce::DynamicObject()); }
} // namespace

void MainComponent::sendSettings() { emit ("settings", object()); }

void MainComponent::handleLive (const juce::var& payload)
{
    if (PagePayload::text (payload, "action") == "shown")
        pageShows.liveShown = PagePayload::flag (payload, "shown", false);
}

void MainComponent::liveShowTick() {}
void MainComponent::handleGuide (const juce::var&) {}
void MainComponent::handleAiMix (const juce::var&) {}
void MainComponent::handleDeviceStudio (const juce::var&) {}
void MainComponent::mapDeviceOutput (const juce::var&) {}
void MainComponent::handleDeviceRegister (const juce::var&) {}
void MainComponent::deviceAiSend (const juce::String&) { sendDeviceStudio(); }
void MainComponent::deviceAiStop() {}
void MainComponent::deviceAiClear() {}
void MainComponent::sendDeviceStudio() { emit ("deviceStudio", object()); }
void MainComponent::runCommand (const juce::String&) {}
} // namespace velmor
