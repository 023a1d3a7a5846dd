// Serves the real hub page over a page bridge for the browser tests: prints
// the page's address on its first line, then one line for each event the
// page sends ("event <id> <payload>"). Answers "echo" with "echoed" and
// "uiReady" with "settings". Ends when its standard input closes.
#include "support/page/HubPageServing.h"

int main()
{
    using velmor::PageBridge;

    testing_support::LinePrinter print;

    PageBridge* bridge = nullptr;
    auto record = [&] (const char* id) {
        return [&, id] (const juce::var& payload) { print ("event " + juce::String (id) + " " + juce::JSON::toString (payload, true)); };
    };

    auto options = testing_support::hubPageOptions()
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
    if (! testing_support::startAndAnnounce (server, print))
        return 1;

    std::string line;
    while (std::getline (std::cin, line))
    {
    }
    return 0;
}
