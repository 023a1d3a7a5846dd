#include "engine/media/AudioMedia.h"
#include "engine/media/AudioMediaPaths.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

namespace
{
// The pool's threads take this name while they decode. Linux keeps the first
// 15 bytes of a thread's name and refuses longer ones, so it is cut to fit.
void nameLoaderThread()
{
    juce::Thread::setCurrentThreadName (juce::String ("Velmor audio loader").substring (0, 15));
}

// The stop flag of the pool job running on this thread, for decodes that
// must give way when the cache shuts down.
std::function<bool()> currentJobStopFlag()
{
    return [] { return JobPool::currentJobShouldExit(); };
}

// True when `data` is at the rate asked for. A rate that isn't a positive
// finite number asks for the file's own rate.
bool isAtRate (const AudioData& data, double sampleRate) noexcept
{
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
        return sampleRatesMatch (data.sampleRate, data.sourceSampleRate);

    return sampleRatesMatch (data.sampleRate, sampleRate);
}
} // namespace

struct AudioMedia::PrefetchRecord
{
    juce::String path;
    std::shared_ptr<const AudioData> result;
};

std::vector<juce::String> idleFilesToDrop (std::vector<IdleCacheEntry> idle, int64_t limitBytes)
{
    int64_t total = 0;
    for (const auto& entry : idle)
        total += entry.bytes;

    std::vector<juce::String> dropped;
    if (total <= limitBytes)
        return dropped;

    std::stable_sort (idle.begin(), idle.end(),
                      [] (const IdleCacheEntry& a, const IdleCacheEntry& b) { return a.lastUse < b.lastUse; });

    for (const auto& entry : idle)
    {
        if (total <= limitBytes)
            break;

        dropped.push_back (entry.key);
        total -= entry.bytes;
    }

    return dropped;
}

int AudioMedia::poolThreadsFor (int processors) noexcept
{
    return processors < 3 ? 2 : juce::jmin (processors - 1, 8);
}

AudioMedia::AudioMedia()
    : pool ("Velmor loader", poolThreadsFor (juce::SystemStats::getNumCpus()))
{
    formatManager.registerBasicFormats();
}

AudioMedia::~AudioMedia()
{
    // Completions still in flight find `alive` gone and do nothing; running
    // decodes see their stop flag and return within a chunk.
    alive.reset();
    // A decode that doesn't return within 30 s is waited for, never killed.
    pool.removeAllJobs (30000);
}

bool AudioMedia::isCachedAt (const juce::String& key, double sampleRate) const
{
    const auto found = cache.find (key);
    return found != cache.end() && found->second != nullptr && isAtRate (*found->second, sampleRate);
}

std::shared_ptr<const AudioData> AudioMedia::findCached (const juce::String& file, double sampleRate) const
{
    return isCachedAt (file, sampleRate) ? cache.at (file) : nullptr;
}

void AudioMedia::recordUse (const juce::String& key)
{
    lastUse[key] = ++useCounter;
}

void AudioMedia::store (const juce::String& key, std::shared_ptr<const AudioData> data)
{
    cache[key] = std::move (data);
    recordUse (key);
    newlyCached.add (key);
    trim();
}

void AudioMedia::trim()
{
    // Only files that nothing but the cache holds count and may go, so what
    // the song plays is never dropped.
    std::vector<IdleCacheEntry> idle;
    for (const auto& [key, data] : cache)
        if (data.use_count() == 1)
            idle.push_back ({ key, data->byteSize(), lastUse[key] });

    for (const auto& key : idleFilesToDrop (std::move (idle), idleLimitBytes))
    {
        cache.erase (key);
        lastUse.erase (key);
    }
}

std::shared_ptr<const AudioData> AudioMedia::read (const juce::String& file, double sampleRate, juce::String& error)
{
    error.clear();

    if (isCachedAt (file, sampleRate))
    {
        recordUse (file);
        return cache.at (file);
    }

    auto data = decodeAudioFile (formatManager, file, sampleRate, error);
    if (data != nullptr)
        store (file, data);

    return data;
}

std::shared_ptr<const AudioData> AudioMedia::read (const juce::String& file, double sampleRate)
{
    juce::String ignored;
    return read (file, sampleRate, ignored);
}

void AudioMedia::load (const juce::String& file, double sampleRate, Completion completion)
{
    if (isCachedAt (file, sampleRate))
    {
        recordUse (file);
        if (completion)
            completion (cache.at (file), {});
        return;
    }

    std::weak_ptr<bool> weakAlive = alive;

    pool.addJob ([this, weakAlive, file, sampleRate, completion = std::move (completion)]() mutable
    {
        nameLoaderThread();
        const auto stop = currentJobStopFlag();

        juce::String error;
        auto data = decodeAudioFile (formatManager, file, sampleRate, error, stop);
        if (stop())
            return;

        // `this` is touched only after `alive` proves the cache still exists,
        // and only on the message thread, where the cache is destroyed.
        juce::MessageManager::callAsync ([this, weakAlive, file, sampleRate, completion = std::move (completion),
                                          data = std::move (data), error]
        {
            if (weakAlive.lock() == nullptr)
                return;

            finishLoad (file, sampleRate, data, error, completion);
        });
    });
}

void AudioMedia::finishLoad (const juce::String& key, double sampleRate, std::shared_ptr<const AudioData> data,
                             const juce::String& error, const Completion& completion)
{
    juce::String errorText = error;

    if (isCachedAt (key, sampleRate))
    {
        // Another load of the same file finished first: everyone shares its copy.
        data = cache.at (key);
        errorText.clear();
        recordUse (key);
    }
    else if (data != nullptr)
    {
        store (key, data);
    }

    if (completion)
        completion (data, errorText);
}

void AudioMedia::prefetch (const juce::StringArray& files, double sampleRate)
{
    std::set<juce::String> seen;
    std::vector<std::shared_ptr<PrefetchRecord>> records;

    for (const auto& path : files)
    {
        if (path.isEmpty() || ! seen.insert (path).second)
            continue;

        if (isCachedAt (path, sampleRate) || ! AudioMediaPaths::fileAt (path).existsAsFile())
            continue;

        records.push_back (std::make_shared<PrefetchRecord> (PrefetchRecord { path, nullptr }));
    }

    // A single file gains nothing from the pool; a later read decodes it.
    if (records.size() < 2)
        return;

    struct Progress
    {
        std::atomic<int> remaining { 0 };
        juce::WaitableEvent allDone;
    };

    auto progress = std::make_shared<Progress>();
    progress->remaining = (int) records.size();

    for (auto& record : records)
    {
        pool.addJob ([this, record, progress, sampleRate]
        {
            nameLoaderThread();

            juce::String error;
            record->result = decodeAudioFile (formatManager, record->path, sampleRate, error, currentJobStopFlag());

            if (--progress->remaining == 0)
                progress->allDone.signal();
        });
    }

    progress->allDone.wait();

    for (auto& record : records)
        if (record->result != nullptr)
            store (record->path, std::move (record->result));
}

double AudioMedia::lengthInSeconds (const juce::String& file, double sampleRate)
{
    const auto data = read (file, sampleRate);
    return data != nullptr ? data->lengthSeconds : 0.0;
}

bool AudioMedia::isAudioFile (const juce::String& file) const
{
    if (file.isEmpty() || ! AudioMediaPaths::fileAt (file).existsAsFile())
        return false;

    const auto extension = AudioMediaPaths::extensionOf (file);
    if (extension.isEmpty())
        return false;

    for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
        if (formatManager.getKnownFormat (i)->getFileExtensions().contains (extension, true))
            return true;

    return false;
}

void AudioMedia::forget (const juce::String& file)
{
    cache.erase (file);
    lastUse.erase (file);
}

void AudioMedia::clear()
{
    cache.clear();
    lastUse.clear();
}

juce::StringArray AudioMedia::takeNewlyCached()
{
    juce::StringArray taken;
    taken.swapWith (newlyCached);
    return taken;
}
