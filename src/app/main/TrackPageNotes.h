#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace velmor
{
// What the track list shows beside each channel (a track id, 0 for Main):
// the name of the plugin file loading onto it, present only while a load is
// pending, and the last problem to show there. Message thread only.
class TrackPageNotes
{
public:
    void setLoading (int channel, const juce::String& fileName) { loading[channel] = fileName; }
    void clearLoading (int channel) { loading.erase (channel); }
    void setMessage (int channel, const juce::String& message) { messages[channel] = message; }
    void clearMessage (int channel) { messages.erase (channel); }
    // A removed track forgets both.
    void forget (int channel)
    {
        loading.erase (channel);
        messages.erase (channel);
    }

    const std::map<int, juce::String>& trackLoading() const noexcept { return loading; }
    const std::map<int, juce::String>& trackMessages() const noexcept { return messages; }
    bool isLoading (int channel) const { return loading.count (channel) != 0; }
    juce::String messageOf (int channel) const
    {
        const auto found = messages.find (channel);
        return found != messages.end() ? found->second : juce::String();
    }

private:
    std::map<int, juce::String> loading, messages;
};
} // namespace velmor
