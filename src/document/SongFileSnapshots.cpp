#include "document/SongDocument.h"

#include "engine/AudioEngine.h"

namespace SongFile
{
juce::var trackSnapshot (const AudioEngine& engine, int trackId)
{
    auto* track = engine.findTrack (trackId);

    if (track == nullptr)
        return {};

    juce::Array<juce::var> ids;
    for (const int id : engine.trackIds())
        ids.add (id);

    auto snapshot = juce::DynamicObject::Ptr (new juce::DynamicObject());
    snapshot->setProperty ("track", writeTrack (engine, *track, {}, false));
    snapshot->setProperty ("ids", ids);
    return juce::var (snapshot.get());
}

int addTrackFromSnapshot (AudioEngine& engine, const juce::var& snapshot, juce::StringArray& problems)
{
    const auto object = snapshot.getProperty ("track", {});

    if (! object.isObject())
        return 0;

    std::vector<int> ids;
    if (const auto* list = snapshot.getProperty ("ids", {}).getArray())
        for (const auto& id : *list)
            ids.push_back (truncatedInt (numberOr (id, 0.0), std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max()));

    bool monitor = false;
    const int id = readTrack (engine, object, problems, {}, monitor, false);

    if (id != 0)
    {
        readTrackLinks (engine, id, object, ids, nullptr, false);
        engine.setMonitor (id, monitor, false);
    }

    return id;
}

int duplicateTrack (AudioEngine& engine, int trackId, juce::StringArray& problems, bool keepContent,
                    bool keepInstrument)
{
    auto snapshot = trackSnapshot (engine, trackId);

    if (! snapshot.isObject())
        return 0;

    auto* object = snapshot.getProperty ("track", {}).getDynamicObject();

    if (! keepContent)
        for (const auto* key : { "clips", "automation", "frozen", "frozenDry" })
            object->removeProperty (key);

    if (! keepInstrument)
    {
        for (const auto* key : { "instrument", "instrumentOff", "frozen", "frozenDry" })
            object->removeProperty (key);

        if (const auto* lanes = object->getProperty ("automation").getArray())
        {
            juce::Array<juce::var> kept;
            for (const auto& lane : *lanes)
                if (! (lane.isObject() && lane.hasProperty ("insert") && numberOr (lane.getProperty ("insert", {}), 0.0) == -1.0))
                    kept.add (lane);
            object->setProperty ("automation", kept);
        }
    }

    return addTrackFromSnapshot (engine, snapshot, problems);
}
} // namespace SongFile
