#pragma once

#include "plugins/midifx/MidiFxDevice.h"

#include <juce_core/juce_core.h>

#include <memory>

// MIDI FX devices built to WebAssembly. Each runs its module inside the
// sandbox once per block, saves its own state beside the base's, and keeps
// the base's queues and held notes, so the chain ends its notes as it ends
// any device's.
namespace Devices
{
class DeviceFx : public MidiFx::Device
{
public:
    explicit DeviceFx (const MidiFx::Kind& kindToUse) : MidiFx::Device (kindToUse) {}

    // Until the sandbox runs devices, the events pass on unchanged.
    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context) override;
    void addState (juce::DynamicObject& state) const override;
    void reset() override;
};

// The device of a WebAssembly device's saved state (type id and state as a
// track's "midiFx" element holds them), for the catalogue's fallback factory.
// None while devices can't run in this build.
std::unique_ptr<MidiFx::Device> createDevice (const juce::String& typeId, const juce::var& state);
} // namespace Devices
