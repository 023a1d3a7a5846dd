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
    written.insert (file);
    made.insert (file);
}

bool FreezeFiles::madeThisRun (const juce::String& file) const
{
    return written.count (file) > 0;
}

void FreezeFiles::keep (const juce::String& file)
{
    if (file.isNotEmpty())
        kept.insert (file);
}

void FreezeFiles::noteDropped (const juce::String& file)
{
    // A file a song named and this run didn't write is never deleted.
    if (written.count (file) > 0)
        dropped.insert (file);
}

void FreezeFiles::deleteFile (const juce::String& file, AudioMedia& media)
{
    if (! juce::File::isAbsolutePath (file))
        return;

    media.forget (file);
    juce::File (file).deleteFile();
}

void FreezeFiles::deleteUnused (AudioMedia& media, bool all)
{
    for (const auto& file : made)
        if (kept.count (file) == 0 && (all || inUse.count (file) == 0))
            deleteFile (file, media);

    made.clear();
    kept.clear();

    for (auto it = dropped.begin(); it != dropped.end();)
    {
        if (! all && inUse.count (*it) > 0)
        {
            ++it;
            continue;
        }

        deleteFile (*it, media);
        it = dropped.erase (it);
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
