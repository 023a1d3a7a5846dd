#include "app/main/FxChainOverlay.h"

#include "app/main/PageEvents.h"
#include "app/main/PagePayload.h"
#include "engine/AudioEngine.h"
#include "engine/tracks/Track.h"
#include "plugins/core/Plugin.h"

#include <set>

namespace velmor
{
namespace payload = PagePayload;

namespace
{
// The screen inside a plugin's window, or none.
juce::Component* screenIn (juce::Component* window)
{
    auto* owner = dynamic_cast<juce::ResizableWindow*> (window);
    return owner != nullptr ? owner->getContentComponent() : nullptr;
}

juce::var fxChainItem (int slot, const char* kind, int width, int height)
{
    auto* item = new juce::DynamicObject();
    item->setProperty ("slot", slot);
    item->setProperty ("kind", kind);
    item->setProperty ("width", width);
    item->setProperty ("height", height);
    return juce::var (item);
}
} // namespace

PageBridge::EventListener afterFxChainEvent (MainComponent& main, const juce::Identifier& id,
                                             std::function<void (MainComponent&, const juce::var&)> handler)
{
    return afterEvent (&main, id, std::move (handler));
}

juce::Rectangle<int> rectFromVar (const juce::var& object)
{
    // Far beyond any screen, and small enough that no sum of two overflows.
    constexpr int reach = 1000000;
    const auto coordinate = [&object] (const char* key) {
        return juce::jlimit (-reach, reach, payload::integer (object, key, 0));
    };
    return { coordinate ("x"), coordinate ("y"), juce::jmax (0, coordinate ("width")), juce::jmax (0, coordinate ("height")) };
}

//==============================================================================
// Third of the late registrars: the FX-chain panel's four events.
PageBridge::Options MainComponent::withFxChainEvents (PageBridge::Options options)
{
    for (const char* name : { "fxChainInfo", "fxChainPlace", "fxChainShown", "fxChainHere" })
    {
        const juce::String id (name);
        jassert (! registeredEventIds.contains (id));
        registeredEventIds.add (id);
        options = options.withEventListener (id, afterFxChainEvent (*this, id, [id] (MainComponent& main, const juce::var& body) {
            main.fxChainEvent (id, body);
        }));
    }
    return options;
}

void MainComponent::fxChainEvent (const juce::String& id, const juce::var& body)
{
    if (id == "fxChainInfo")
        sendFxChain (payload::integer (body, "channel", -1));
    else if (id == "fxChainPlace")
        placeFxChain (body);
    else if (id == "fxChainShown")
        fxChainShownChannel = payload::integer (body, "channel", -1);
    else if (id == "fxChainHere")
        fxChainHere (payload::integer (body, "channel", -1), payload::integer (body, "slot", -1));
}

int MainComponent::getFxChainChannel() const noexcept
{
    return fxChain != nullptr ? fxChain->channel : -1;
}

juce::Component* MainComponent::getFxChainCard (int slot) const
{
    return fxChain != nullptr ? fxChain->cardFor (slot) : nullptr;
}

std::vector<int> MainComponent::fxChainSlots (int channel) const
{
    std::vector<int> slots;
    if (auto* chain = engine.insertChainOf (channel))
        for (const auto& slot : chain->slots)
            if (slot != nullptr && slot->plugin != nullptr)
                slots.push_back (slot->id);
    return slots;
}

namespace
{
bool frozenOrFreezing (const AudioEngine& engine, int channel)
{
    if (channel == 0)
        return false;
    auto* track = engine.findTrack (channel);
    return track != nullptr && (track->isFrozen() || engine.isFreezing (channel));
}
} // namespace

void MainComponent::sendFxChain (int channel)
{
    if (! emitter || channel < 0)
        return;

    if (fxChain == nullptr)
        fxChain = std::make_shared<FxChain>();

    const bool frozen = frozenOrFreezing (engine, channel);

    juce::Array<juce::var> items;
    if (! frozen)
    {
        for (const int slot : fxChainSlots (channel))
        {
            auto* plugin = engine.findPlugin (channel, slot);
            if (plugin == nullptr)
                continue;

            if (plugin->screenKind() != ScreenKind::native)
            {
                items.add (fxChainItem (slot, "page", 0, 0));
                continue;
            }

            auto* card = fxChain->channel == channel ? fxChain->cardFor (slot) : nullptr;
            if (card != nullptr && card->getPlugin() == plugin && card->getScreen() != nullptr)
            {
                items.add (fxChainItem (slot, "lent", card->getFullSize().getWidth(), card->getFullSize().getHeight()));
                continue;
            }

            bool ownsScreen = false, resizesToFit = false;
            auto* window = plugin->screenWindow (channelName (channel) + " - " + plugin->info().name, ownsScreen, resizesToFit);
            auto* screen = screenIn (window);
            if (screen == nullptr)
                items.add (fxChainItem (slot, "outside", 0, 0));
            else
                items.add (fxChainItem (slot, window->isVisible() ? "window" : "lent", screen->getWidth(), screen->getHeight()));
        }
    }

    auto* answer = new juce::DynamicObject();
    answer->setProperty ("channel", channel);
    answer->setProperty ("frozen", frozen);
    answer->setProperty ("items", items);
    emit ("fxChain", juce::var (answer));
}

void MainComponent::placeFxChain (const juce::var& body)
{
    if (fxChain == nullptr)
        fxChain = std::make_shared<FxChain>();

    // The page's own dialogs lie over the panel: native windows would cover them.
    if (payload::flag (body, "hidden", false))
    {
        for (auto& [slot, card] : fxChain->cards)
            card->setVisible (false);
        return;
    }

    const int channel = payload::integer (body, "channel", -1);
    const auto cards = payload::has (body, "cards") ? body["cards"] : juce::var();
    const bool anyCards = cards.isArray() && cards.size() > 0;
    const bool frozen = channel >= 0 && frozenOrFreezing (engine, channel);

    // A closed panel (no cards), another channel or a frozen track: every screen goes back.
    if (channel != fxChain->channel || ! anyCards || frozen)
        fxChain->reset();
    if (! anyCards || channel < 0 || frozen)
        return;

    fxChain->channel = channel;
    const auto clip = rectFromVar (payload::has (body, "clip") ? body["clip"] : juce::var());

    bool changed = false;
    std::set<int> seen;

    for (const auto& object : *cards.getArray())
    {
        const int slot = payload::integer (object, "slot", -1);
        auto* plugin = engine.findPlugin (channel, slot);
        if (plugin == nullptr || plugin->screenKind() != ScreenKind::native)
            continue;
        seen.insert (slot);

        // The slot's plugin was replaced, or its window went: the card goes.
        auto* card = fxChain->cardFor (slot);
        if (card != nullptr && (card->getPlugin() != plugin || card->getWindow() == nullptr))
        {
            fxChain->cards.erase (slot);
            card = nullptr;
            changed = true;
        }

        if (card == nullptr)
        {
            bool ownsScreen = false, resizesToFit = false;
            auto* window = plugin->screenWindow (channelName (channel) + " - " + plugin->info().name, ownsScreen, resizesToFit);
            // Not while the user has the window open, nor from an empty one.
            if (window == nullptr || window->isVisible() || screenIn (window) == nullptr)
                continue;

            auto made = std::make_unique<FxChainCard> (*plugin, window, ownsScreen, resizesToFit, plugin->scalesItsScreen());
            card = made.get();
            fxChain->cards[slot] = std::move (made);
            changed = true;
        }

        const auto scale = (float) juce::jlimit (0.1, 1.0, payload::number (object, "scale", 1.0));
        card->place (*this, rectFromVar (object), clip, scale);
    }

    for (auto it = fxChain->cards.begin(); it != fxChain->cards.end();)
    {
        if (seen.count (it->first) == 0)
        {
            it = fxChain->cards.erase (it);
            changed = true;
        }
        else
        {
            ++it;
        }
    }

    if (changed)
        sendFxChain (channel);
}

void MainComponent::fxChainHere (int channel, int slot)
{
    if (auto* plugin = engine.findPlugin (channel, slot))
        plugin->closeScreen();
    sendFxChain (channel);
}

void MainComponent::dropFxChainCard (int channel, int slot)
{
    if (fxChain == nullptr || fxChain->channel != channel || fxChain->cardFor (slot) == nullptr)
        return;

    fxChain->cards.erase (slot);
    sendFxChain (channel);
}

void MainComponent::closeFxChain()
{
    if (fxChain != nullptr)
        fxChain->reset();
}
} // namespace velmor
