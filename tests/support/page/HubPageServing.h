#pragma once

// What the page test programs share: the real embedded hub page served over a
// page bridge that runs its work at once, and output lines that don't mix.
#include "app/bridge/PageBridge.h"
#include "app/resources/HubFiles.h"

#include <iostream>
#include <mutex>
#include <optional>

namespace testing_support
{
// Prints whole lines to standard output from any thread.
class LinePrinter
{
public:
    void operator() (const juce::String& line)
    {
        std::lock_guard lock (mutex);
        std::cout << line << std::endl;
    }

private:
    std::mutex mutex;
};

// Page bridge options that serve the hub's embedded files ("index.html" at
// the root) and run posted work on the calling thread.
inline velmor::PageBridge::Options hubPageOptions()
{
    using velmor::PageBridge;
    return PageBridge::Options()
        .withPoster ([] (std::function<void()> work) { work(); })
        .withResourceProvider ([] (const juce::String& path) -> std::optional<PageBridge::Resource> {
            auto name = path.upToFirstOccurrenceOf ("?", false, false).fromFirstOccurrenceOf ("/", false, false);
            name = juce::URL::removeEscapeChars (name.isEmpty() ? juce::String ("index.html") : name);
            if (auto file = velmor::findHubFile (name))
                return PageBridge::Resource { std::string (file.data, (size_t) file.size), velmor::mimeTypeOf (name) };
            return std::nullopt;
        });
}

// Starts the bridge and prints the page's address as the first line; false
// (with the reason on standard error) when it can't start.
inline bool startAndAnnounce (velmor::PageBridge& bridge, LinePrinter& print)
{
    if (const auto error = bridge.start(); error.isNotEmpty())
    {
        std::cerr << error << std::endl;
        return false;
    }
    print (bridge.getResourceProviderRoot());
    return true;
}
} // namespace testing_support
