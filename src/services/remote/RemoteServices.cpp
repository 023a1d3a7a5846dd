#include "services/remote/RemoteServices.h"

#include "platform/FileWrites.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>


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

VoiceControl::Quick VoiceControl::quickCommand (const juce::String& heardText)
{
    static const juce::StringArray fillers { "please", "now", "ok", "okay", "the", "take", "it", "just", "uh", "um" };
    auto words = juce::StringArray::fromTokens (heardText.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz "), " ", {});
    words.removeEmptyStrings();
    juce::StringArray kept;
    for (const auto& w : words)
        if (! fillers.contains (w))
            kept.add (w);

    const auto phrase = kept.joinIntoString (" ");
    if (phrase == "record")
        return record;
    if (phrase == "stop")
        return stop;
    if (phrase == "play")
        return play;
    if (phrase == "again")
        return again;
    if (phrase == "record again")
        return recordAgain;
    if (phrase == "play again")
        return playAgain;
    if (phrase == "undo")
        return undo;
    return none;
}

void VoiceControl::say (const juce::String& sentence)
{
    shownMessage = sentence;
    if (hooks.voiceChanged)
        hooks.voiceChanged();
}

void VoiceControl::hear (const juce::String& text)
{
    lastHeard = text;
    if (hooks.heardCommand)
        hooks.heardCommand (text);
}

PhoneRemote::PhoneRemote (TorkaServer& serverToUse, Hooks hooksToUse, juce::File keyFile)
    : server (serverToUse), hooks (std::move (hooksToUse)),
      file (keyFile != juce::File() ? keyFile
                                    : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                          .getChildFile ("Torka/Velmor/phone-remote.json"))
{
    const auto saved = juce::JSON::parse (file.loadFileAsString());
    on = saved.isObject() && (bool) saved["on"];
    key = saved["key"].toString();
    if (key.length() != 32 || ! key.containsOnly ("0123456789abcdef"))
        key = makeKey();
    ServiceLife::record ("made PhoneRemote");
}

PhoneRemote::~PhoneRemote() { ServiceLife::record ("stopped PhoneRemote"); }

bool PhoneRemote::ask (const juce::String&, const juce::String&, std::function<void (bool)>) { return false; }

juce::String PhoneRemote::makeKey()
{
    unsigned char bytes[16] {};
    size_t got = 0;
    while (got < sizeof (bytes))
    {
        const auto n = ::getrandom (bytes + got, sizeof (bytes) - got, 0);
        if (n > 0)
            got += (size_t) n;
        else if (errno != EINTR)
            return {};
    }
    return juce::String::toHexString (bytes, (int) sizeof (bytes), 0).toLowerCase();
}

void PhoneRemote::changed()
{
    if (hooks.remoteChanged)
        hooks.remoteChanged();
}

void PhoneRemote::setOn (bool shouldBeOn)
{
    if (on == shouldBeOn)
        return;
    on = shouldBeOn;
    changed();
}

void PhoneRemote::newKey()
{
    key = makeKey();
    changed();
}

bool PhoneRemote::save()
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("on", on);
    object->setProperty ("key", key);
    const auto text = juce::JSON::toString (juce::var (object), false).toStdString();

    const auto folder = file.getParentDirectory();
    if (! folder.createDirectory())
        return false;
    return Platform::writePrivateFile (file, text);
}

juce::String PhoneRemote::awayStatus() const
{
    return on ? juce::String ("Reaching the studio away from it comes with the account's relay.") : juce::String();
}

juce::String PhoneRemote::localProblem() const
{
    return on ? juce::String ("The phone's page isn't served in this build yet.") : juce::String();
}
