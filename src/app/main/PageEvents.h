#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <exception>

namespace velmor
{
// The one wrapper every page event goes through: the listener copies the
// payload and posts the body to the message thread, guarded by a weak
// reference to the owner. The body runs later, once, and only while the
// owner still exists. An exception that leaves a body is caught there,
// written to the log with the event's id, and the event is dropped.
template <typename Owner, typename Body>
std::function<void (const juce::var&)> afterEvent (Owner* owner, const juce::Identifier& id, Body body)
{
    juce::Component::SafePointer<Owner> guard (owner);

    return [guard, owner, id, body] (const juce::var& payload) {
        juce::MessageManager::callAsync ([guard, owner, id, body, payload] {
            if (guard == nullptr)
                return;

            try
            {
                body (*owner, payload);
            }
            catch (const std::exception& e)
            {
                juce::Logger::writeToLog ("Velmor dropped the page event \"" + id.toString() + "\": " + e.what());
            }
            catch (...)
            {
                juce::Logger::writeToLog ("Velmor dropped the page event \"" + id.toString() + "\": it failed.");
            }
        });
    };
}
} // namespace velmor
