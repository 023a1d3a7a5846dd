#include "engine/AudioEngine.h"

#include "plugins/midifx/MidiFxMagentaDevice.h"

#include <algorithm>
#include <cmath>

// What the page reads back of the engine: a track's MIDI FX chain as JSON
// and the status snapshot of the device, meters and transport.

juce::var AudioEngine::midiFxState (int trackId) const
{
    juce::Array<juce::var> list;
    const auto* track = findTrack (trackId);

    if (track == nullptr)
        return list;

    for (const auto& slot : track->midiFx.slots)
    {
        if (slot == nullptr || slot->device == nullptr)
            continue;

        const auto& device = *slot->device;
        const auto& kind = *device.kind;

        // Keyed as the device reader looks them up; a device keeps twelve values at most.
        auto* params = new juce::DynamicObject();
        const juce::var paramsVar (params);

        for (size_t i = 0; i < kind.params.size(); ++i)
        {
            const double value = (int) i < MidiFx::Device::maxParams ? (double) device.param ((int) i) : 0.0;
            params->setProperty (kind.params[i].id, std::isfinite (value) ? value : 0.0);
        }

        auto* object = new juce::DynamicObject();
        const juce::var element (object);
        object->setProperty ("id", slot->id);
        object->setProperty ("type", kind.id);
        object->setProperty ("name", kind.name);
        object->setProperty ("on", slot->on.load());
        object->setProperty ("params", paramsVar);

        if (const auto* magenta = dynamic_cast<const MidiFx::MagentaDevice*> (&device))
        {
            object->setProperty ("tool", magenta->tool);
            object->setProperty ("toolName", magenta->toolName);
            object->setProperty ("generator", magenta->generator.load());

            if (magenta->toolName.isNotEmpty())
                object->setProperty ("name", magenta->toolName);
        }

        list.add (element);
    }

    return list;
}

AudioEngine::Status AudioEngine::getStatus()
{
    Status status;

    if (auto* device = deviceManager().getCurrentAudioDevice())
    {
        status.deviceOpen = true;
        status.running = device->isPlaying();
        status.typeName = device->getTypeName();
        status.deviceName = device->getName();
        status.sampleRate = device->getCurrentSampleRate();
        status.bufferSize = device->getCurrentBufferSizeSamples();
        status.xruns = std::max (0, device->getXRunCount());

        if (status.sampleRate > 0.0 && std::isfinite (status.sampleRate))
        {
            status.bufferMs = status.bufferSize * 1000.0 / status.sampleRate;
            status.outputLatencyMs = device->getOutputLatencyInSamples() * 1000.0 / status.sampleRate;
        }
    }

    const double load = deviceManager().getCpuUsage();
    status.cpu = std::isfinite (load) ? std::clamp (load, 0.0, 1.0) : 0.0;

    status.peakLeft = peakLeft.exchange (0.0f);
    status.peakRight = peakRight.exchange (0.0f);

    status.hardwareNoteOns = midi.noteOnCount();
    status.notes = { midi.soundingKeys (0), midi.soundingKeys (1) };
    status.midiInputs = midi.enabledInputs();
    status.released = audioDevices.isReleased();
    status.transport = songTransport.getState();

    status.trackMeters.reserve (trackList.size());

    for (const auto& track : trackList)
    {
        if (track == nullptr)
            continue;

        TrackMeter meter;
        meter.id = track->id;
        meter.left = track->peakLeft.exchange (0.0f);
        meter.right = track->peakRight.exchange (0.0f);
        meter.inputLeft = track->inputPeakLeft.exchange (0.0f);
        meter.inputRight = track->inputPeakRight.exchange (0.0f);
        meter.automated = track->autoMode.load() != AutomationMode::off
                          && std::any_of (track->automation.begin(), track->automation.end(),
                                          [] (const AutomationLane& lane)
                                          { return lane.kind == AutomationLane::volume || lane.kind == AutomationLane::pan; });
        meter.volume = track->volume.load();
        meter.pan = track->pan.load();
        status.trackMeters.push_back (meter);
    }

    const auto& outputs = io.outputs();

    for (size_t i = 1; i < outputs.size() && (int) i <= OutputRouting::maxSubs; ++i)
    {
        const auto [left, right] = io.takeSubPeaks ((int) i - 1);
        status.outputMeters.push_back ({ outputs[i].id, left, right });
    }

    return status;
}
