// Serves the real hub page over a page bridge for the browser tests: prints
// the page's address on its first line, then one line for each event the
// page sends ("event <id> <payload>"). Answers "echo" with "echoed" and
// "uiReady" with "settings". Ends when its standard input closes.
#include "app/bridge/PageBridge.h"
#include "app/resources/HubFiles.h"

#include <cstdio>
#include <iostream>
#include <mutex>

int main()
{
    using velmor::PageBridge;

    std::mutex out;
    auto print = [&out] (const juce::String& line) {
        std::lock_guard lock (out);
        std::cout << line << std::endl;
    };

    PageBridge* bridge = nullptr;
    auto record = [&] (const char* id) {
        return [&, id] (const juce::var& payload) { print ("event " + juce::String (id) + " " + juce::JSON::toString (payload, true)); };
    };

    auto options = PageBridge::Options()
                       .withPoster ([] (std::function<void()> work) { work(); })
                       .withResourceProvider ([] (const juce::String& path) -> std::optional<PageBridge::Resource> {
                           auto name = path.upToFirstOccurrenceOf ("?", false, false).fromFirstOccurrenceOf ("/", false, false);
                           name = juce::URL::removeEscapeChars (name.isEmpty() ? juce::String ("index.html") : name);
                           if (auto file = velmor::findHubFile (name))
                               return PageBridge::Resource { std::string (file.data, (size_t) file.size), velmor::mimeTypeOf (name) };
                           return std::nullopt;
                       })
                       .withEventListener ("echo", [&] (const juce::var& payload) {
                           print ("event echo " + juce::JSON::toString (payload, true));
                           bridge->emitEvent ("echoed", payload);
                       })
                       .withEventListener ("uiReady", [&] (const juce::var& payload) {
                           print ("event uiReady " + juce::JSON::toString (payload, true));
                           auto* settings = new juce::DynamicObject();
                           settings->setProperty ("theme", "dark");
                           bridge->emitEvent ("settings", juce::var (settings));
                       })
                       .withEventListener ("uiShown", record ("uiShown"));

    PageBridge server (options);
    bridge = &server;
    if (const auto error = server.start(); error.isNotEmpty())
    {
        std::cerr << error << std::endl;
        return 1;
    }

    print (server.getResourceProviderRoot());

    std::string line;
    while (std::getline (std::cin, line))
    {
    }
    return 0;
}
