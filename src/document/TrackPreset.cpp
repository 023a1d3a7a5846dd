#include "document/TrackPreset.h"

#include "document/SongDocument.h"
#include "engine/AudioEngine.h"

namespace TrackPreset
{
juce::var write (const AudioEngine& engine, const std::vector<int>& trackIds)
{
    static const char* const dropped[] = { "clips", "automation", "autoMode", "sends", "bus", "boardKey", "output",
                                           "input", "sources", "height", "frozen", "frozenDry", "mute", "solo",
                                           "monitor", "monitorDecided", "recordArm", "live", "kept" };
    juce::Array<juce::var> tracks;

    for (const int id : trackIds)
    {
        auto* track = engine.findTrack (id);
        if (track == nullptr)
            continue;

        auto object = SongFile::writeTrack (engine, *track, {}, false);
        auto* o = object.getDynamicObject();

        for (const auto* key : dropped)
            o->removeProperty (key);

        juce::Array<juce::var> inputs;
        if (const auto* list = o->getProperty ("midiInputs").getArray())
            for (const auto& entry : *list)
                if (! entry.toString().startsWith ("track:"))
                    inputs.add (entry);
        o->setProperty ("midiInputs", inputs);

        tracks.add (object);
    }

    auto document = juce::DynamicObject::Ptr (new juce::DynamicObject());
    document->setProperty ("format", formatName);
    document->setProperty ("version", 1);
    document->setProperty ("tracks", tracks);
    return juce::var (document.get());
}

std::vector<int> read (AudioEngine& engine, const juce::var& document, juce::StringArray& problems)
{
    std::vector<int> ids;
    const auto format = document.getProperty ("format", {});

    if (! format.isString() || format.toString() != formatName)
        return ids;

    if (const auto* tracks = document.getProperty ("tracks", {}).getArray())
    {
        for (const auto& object : *tracks)
        {
            if (! object.isObject())
                continue;

            bool monitor = false;
            const int id = SongFile::readTrack (engine, object, problems, {}, monitor, false);

            if (id == 0)
                continue;

            SongFile::readTrackLinks (engine, id, object, {}, nullptr, false);
            ids.push_back (id);
        }
    }

    return ids;
}
} // namespace TrackPreset
