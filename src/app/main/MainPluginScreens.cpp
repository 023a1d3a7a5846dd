#include "app/main/MainComponent.h"

#include "app/main/PageEvents.h"
#include "app/main/PageUrls.h"
#include "app/main/PagePayload.h"
#include "engine/AudioEngine.h"
#include "engine/tracks/Track.h"
#include "plugins/core/Plugin.h"
#include "song/SongFile.h"

namespace velmor
{
namespace payload = PagePayload;

namespace
{
bool isAbsoluteScreenAddress (const juce::String& path)
{
    return path.startsWithIgnoreCase ("http:") || path.startsWithIgnoreCase ("https:")
           || path.startsWithIgnoreCase ("data:");
}

juce::String quoted (const juce::String& name)
{
    return "\"" + name + "\"";
}
} // namespace

// The page events of the plugin windows: on/off, parameters and screens.
PageBridge::Options MainComponent::withPluginScreenEvents (PageBridge::Options options)
{
    for (const char* id : { "pluginOn", "openPluginScreen", "closePluginScreen", "screenMessage" })
    {
        const juce::String event (id);
        options = listen (std::move (options), event, [event] (MainComponent& main, const juce::var& body) {
            main.pluginScreenEvent (event, body);
        });
    }
    return options;
}

void MainComponent::pluginScreenEvent (const juce::String& id, const juce::var& body)
{
    if (id == "pluginOn")
    {
        // The page sends on = true for a plugin that is bypassed.
        auto* plugin = engine.findPlugin (payload::integer (body, "channel", 0), payload::integer (body, "slot", 0));
        if (plugin != nullptr)
            setPluginOn (*plugin, payload::flag (body, "on", true));
    }
    else if (id == "openPluginScreen")
    {
        openPluginScreen (payload::integer (body, "channel", -1), payload::integer (body, "slot", -1));
    }
    else if (id == "closePluginScreen")
    {
        closePluginScreen (payload::integer (body, "channel", -1), payload::integer (body, "slot", -1));
    }
    else if (id == "screenMessage")
    {
        receiveScreenMessage (payload::integer (body, "channel", -1), payload::integer (body, "slot", -1),
                              payload::text (body, "data"));
    }
}

//==============================================================================
juce::String MainComponent::channelName (int channel) const
{
    if (channel == 0)
        return "Main";
    if (auto* track = engine.findTrack (channel))
        return track->name;
    return {};
}

bool MainComponent::isWebScreenOpen (int channel, int slot) const
{
    return openWebScreens.count ({ channel, slot }) > 0;
}

void MainComponent::openPluginScreen (int channel, int slot)
{
    auto* plugin = engine.findPlugin (channel, slot);
    if (plugin == nullptr || ! emitter)
        return;

    if (channel != 0)
    {
        if (auto* track = engine.findTrack (channel))
        {
            if (track->isFrozen())
            {
                sendTracks (quoted (track->name) + " is frozen: its snowflake unfreezes it, then its plugins open.");
                return;
            }

            if (engine.isFreezing (channel))
            {
                const auto& pending = engine.pendingFreeze();
                const bool beingFrozen = pending.has_value() && pending->trackId == channel;
                sendTracks (quoted (track->name)
                            + (beingFrozen ? " is freezing: its plugins open once that's done."
                                           : " plays a part in the track freezing now: its plugins open once that's done."));
                return;
            }
        }
    }

    const auto title = channelName (channel) + " - " + plugin->info().name;

    // The plugin now shows in a window of its own, not on its FX-chain card.
    dropFxChainCard (channel, slot);

    auto* answer = new juce::DynamicObject();
    juce::var screen (answer);
    answer->setProperty ("channel", channel);
    answer->setProperty ("slot", slot);
    answer->setProperty ("title", title);

    const int kind = plugin->screenKind();
    if (kind == ScreenKind::web)
    {
        auto path = plugin->screenUri();
        juce::String url, origin;

        if (isAbsoluteScreenAddress (path))
        {
            url = path;
            // A data screen is kept as "data:"; it adds no origin the page may load.
            origin = path.startsWithIgnoreCase ("data:") ? juce::String ("data:") : originKey (path);
        }
        else
        {
            if (! path.startsWithChar ('/'))
                path = "/" + path;
            url = "plugin-screen/" + juce::String (channel) + "/" + juce::String (slot) + path;
        }

        int width = 0, height = 0;
        if (plugin->screenSize (width, height))
        {
            answer->setProperty ("width", width);
            answer->setProperty ("height", height);
        }
        answer->setProperty ("kind", "web");
        answer->setProperty ("url", url);

        // The screen may be reopened with another address: an origin only
        // its earlier address used goes.
        const auto key = std::make_pair (channel, slot);
        const auto before = openWebScreens.count (key) > 0 ? openWebScreens[key] : juce::String();
        openWebScreens[key] = origin;
        if (origin.isNotEmpty() && origin != "data:")
            pluginScreenOrigins.addIfNotAlreadyThere (origin);
        if (before.isNotEmpty() && before != origin)
        {
            const bool stillUsed = std::any_of (openWebScreens.begin(), openWebScreens.end(),
                                                [&before] (const auto& entry) { return entry.second == before; });
            if (! stillUsed)
                pluginScreenOrigins.removeString (before);
        }

        plugin->setScreenConnected (true);
    }
    else if (kind == ScreenKind::native)
    {
        answer->setProperty ("kind", "native");
        answer->setProperty ("shown", plugin->openScreen (title));
    }
    else
    {
        answer->setProperty ("kind", "generic");
    }

    emit ("pluginScreen", screen);
}

void MainComponent::closePluginScreen (int channel, int slot)
{
    if (auto* plugin = engine.findPlugin (channel, slot))
        plugin->setScreenConnected (false);

    const auto found = openWebScreens.find ({ channel, slot });
    if (found == openWebScreens.end())
        return;

    const auto origin = found->second;
    openWebScreens.erase (found);

    // The hub page may load a screen's origin only while a screen uses it.
    if (origin.isNotEmpty()
        && std::none_of (openWebScreens.begin(), openWebScreens.end(),
                         [&origin] (const auto& entry) { return entry.second == origin; }))
        pluginScreenOrigins.removeString (origin);
}

void MainComponent::receiveScreenMessage (int channel, int slot, const juce::String& base64)
{
    auto* plugin = engine.findPlugin (channel, slot);
    if (plugin == nullptr)
        return;

    juce::MemoryBlock bytes;
    if (! SongFile::fromBase64 (base64, bytes) || bytes.isEmpty())
        return;

    plugin->receiveFromScreen (bytes.getData(), (uint32_t) bytes.getSize());
}

bool MainComponent::showsDataScreen() const
{
    return std::any_of (openWebScreens.begin(), openWebScreens.end(),
                        [] (const auto& entry) { return entry.second == "data:"; });
}

void MainComponent::sendScreenMessages()
{
    std::vector<std::pair<int, int>> gone;

    for (const auto& [place, origin] : openWebScreens)
    {
        auto* plugin = engine.findPlugin (place.first, place.second);
        if (plugin == nullptr)
        {
            gone.push_back (place);
            continue;
        }

        const auto messages = plugin->takeScreenMessages();
        if (messages.empty() || ! emitter)
            continue;

        juce::Array<juce::var> texts;
        texts.ensureStorageAllocated ((int) messages.size());
        for (const auto& message : messages)
            texts.add (SongFile::toBase64 (message));

        auto* answer = new juce::DynamicObject();
        answer->setProperty ("channel", place.first);
        answer->setProperty ("slot", place.second);
        answer->setProperty ("messages", texts);
        emit ("screenMessages", juce::var (answer));
    }

    // A plugin that went with its page open takes its origin along too.
    for (const auto& place : gone)
        closePluginScreen (place.first, place.second);
}
} // namespace velmor
