#include "services/remote/RemoteServices.h"

ControlSurfaces::ControlSurfaces (Host& hostToUse, MidiSupply supply) : host (hostToUse), takeMidi (std::move (supply))
{
    ServiceLife::record ("made ControlSurfaces");
}

ControlSurfaces::~ControlSurfaces() { ServiceLife::record ("stopped ControlSurfaces"); }

bool ControlSurfaces::isTouched (int, double) const { return false; }

void ControlSurfaces::setMeterLevels (std::map<int, float> next)
{
    {
        const std::lock_guard<std::mutex> hold (levelsLock);
        levels = std::move (next);
    }
    metersChanged.store (true);
}

std::map<int, float> ControlSurfaces::meterLevels() const
{
    const std::lock_guard<std::mutex> hold (levelsLock);
    return levels;
}

bool MidiLink::faderMovedWithin (int, double) const { return false; }

MidiLink::MidiLink (Host& hostToUse) : host (hostToUse) { ServiceLife::record ("made MidiLink"); }

MidiLink::~MidiLink() { ServiceLife::record ("stopped MidiLink"); }

VoiceControl::VoiceControl (Hooks hooksToUse) : hooks (std::move (hooksToUse))
{
    ServiceLife::record ("made VoiceControl");
}

VoiceControl::~VoiceControl() { ServiceLife::record ("stopped VoiceControl"); }

PhoneRemote::PhoneRemote (TorkaServer& serverToUse, Hooks hooksToUse) : server (serverToUse), hooks (std::move (hooksToUse))
{
    ServiceLife::record ("made PhoneRemote");
}

PhoneRemote::~PhoneRemote() { ServiceLife::record ("stopped PhoneRemote"); }

bool PhoneRemote::ask (const juce::String&, const juce::String&, std::function<void (bool)>) { return false; }

void PhoneRemote::answer (bool) {}
