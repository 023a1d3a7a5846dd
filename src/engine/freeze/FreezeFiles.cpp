#include "engine/freeze/FreezeFiles.h"

#include <utility>

std::unique_ptr<AudioPlaylist> FreezeFiles::readRender (const juce::String& file, AudioMedia& media, double rate)
{
    if (file.isEmpty() || ! juce::File::isAbsolutePath (file))
        return nullptr;

    if (! juce::File (file).existsAsFile())
        return nullptr;  // missing, or a folder

    juce::String error;
    auto data = media.read (file, rate, error);

    if (data == nullptr || data->numFrames() <= 0)
        return nullptr;

    AudioPlaylist::Item item;
    item.length = data->numFrames();
    item.gain = 1.0f;
    item.data = std::move (data);

    auto playlist = std::make_unique<AudioPlaylist>();
    playlist->items.push_back (std::move (item));

    inUse.insert (file);
    return playlist;
}

void FreezeFiles::dropUse (const juce::String& file)
{
    if (const auto found = inUse.find (file); found != inUse.end())
        inUse.erase (found);
}

int FreezeFiles::usesOf (const juce::String& file) const
{
    return (int) inUse.count (file);
}

void FreezeFiles::madeNow (const juce::String& file)
{
    made.insert (file);
}

bool FreezeFiles::madeThisRun (const juce::String& file) const
{
    return made.count (file) > 0;
}

void FreezeFiles::deleteUnused (AudioMedia& media)
{
    // Only files this run's freezes wrote are ever deleted; a file a song
    // named stays, and so does one any frozen track still plays.
    for (auto it = made.begin(); it != made.end();)
    {
        if (inUse.count (*it) > 0)
        {
            ++it;
            continue;
        }

        if (juce::File::isAbsolutePath (*it))
        {
            media.forget (*it);
            juce::File (*it).deleteFile();
        }

        it = made.erase (it);
    }
}

void FreezeFiles::noteUnfrozen (int trackId)
{
    unfrozen.push_back (trackId);
}

std::vector<int> FreezeFiles::takeUnfrozenTracks()
{
    return std::exchange (unfrozen, {});
}
