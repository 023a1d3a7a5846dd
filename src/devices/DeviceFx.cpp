#include "devices/DeviceFx.h"

namespace Devices
{
void DeviceFx::process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context&)
{
    for (const auto& event : in)
        emit (out, event);
}

void DeviceFx::addState (juce::DynamicObject&) const {}

void DeviceFx::reset() {}

std::unique_ptr<MidiFx::Device> createDevice (const juce::String&, const juce::var&)
{
    // Devices built to WebAssembly come with the device studio.
    return nullptr;
}
} // namespace Devices
