#pragma once

#include "app/main/FxChainCard.h"
#include "app/main/MainComponent.h"

#include <map>
#include <memory>

namespace velmor
{
// The FX-chain overlay's state: the channel whose cards are placed (-1 none)
// and the cards that hold a lent screen, by insert id.
struct MainComponent::FxChain
{
    int channel = -1;
    std::map<int, std::unique_ptr<FxChainCard>> cards;

    // Every screen goes back to its window; no channel.
    void reset()
    {
        cards.clear();
        channel = -1;
    }

    FxChainCard* cardFor (int slot) const
    {
        const auto found = cards.find (slot);
        return found != cards.end() ? found->second.get() : nullptr;
    }
};

// The listener for one of the overlay's page events: the payload is copied
// and the handler runs later on the message thread, only while the main
// component still exists.
PageBridge::EventListener afterFxChainEvent (MainComponent& main, const juce::Identifier& id,
                                             std::function<void (MainComponent&, const juce::var&)> handler);

// A rectangle from a page object's "x", "y", "width" and "height" (0 when missing).
juce::Rectangle<int> rectFromVar (const juce::var& object);
} // namespace velmor
