#pragma once

#include "engine/core/AudioData.h"
#include "jobs/JobPool.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Decodes a file into a fresh AudioData at `sampleRate` (the file's own rate
// when that isn't a positive finite number). Callable on any thread; it
// touches nothing but its arguments. On failure returns null and sets `error`
// to a sentence for the user. `shouldStop` is polled between chunks of the
// decode so that a long file gives way promptly when its owner shuts down.
//
// Sizes in a file's header are checked against the file before anything is
// allocated: an uncompressed file is cut to the frames it really holds (a
// truncated take plays what it has), a compressed one whose header claims far
// more than its bytes could hold is refused, and every file is cut at
// AudioMedia::maxFrames.
std::shared_ptr<const AudioData> decodeAudioFile (juce::AudioFormatManager& formats,
                                                  const juce::String& file,
                                                  double sampleRate,
                                                  juce::String& error,
                                                  const std::function<bool()>& shouldStop = {});

// The fine waveform of a buffer that the page draws when zoomed in: two
// values per 64 frames, as AudioData::overview.
std::vector<int8_t> makeOverview (const juce::AudioBuffer<float>& buffer);

// The max-then-min pairs of `frames` frames of `buffer` from `startFrame`,
// `framesPerPair` frames to a pair (the last run shorter), appended to `out`.
void appendPeakPairs (const juce::AudioBuffer<float>& buffer, int startFrame, int frames,
                      int framesPerPair, std::vector<int8_t>& out);

// True when two sample rates name the same rate: exactly equal when either
// isn't finite, else equal within a double's relative precision.
bool sampleRatesMatch (double a, double b) noexcept;

// A cached file that only the cache holds, as the trimming rule sees it.
struct IdleCacheEntry
{
    juce::String key;
    int64_t bytes = 0;
    int64_t lastUse = 0;
};

// The least recently used idle files to drop, oldest first, until the idle
// files left take at most `limitBytes`.
std::vector<juce::String> idleFilesToDrop (std::vector<IdleCacheEntry> idle, int64_t limitBytes);

// The engine's cache of decoded audio files (a member of the engine). Every
// clip of the same file shares one decoded copy; files that nothing but the
// cache holds are dropped, least recently used first, once they take more than
// 768 MiB. Single files load on a worker pool and report back on the message
// thread; a song's files decode in parallel when it opens.
//
// Everything here runs on the message thread unless said otherwise. The
// cache's maps are only ever touched there, so they need no lock; the pool's
// threads only decode into values of their own. The audio thread never calls
// in: it reads the AudioData that clips and previews hold.
//
// Its owner passes the rate to decode at (the engine's device rate, 48000
// without a device) with every call.
class AudioMedia
{
public:
    using Completion = std::function<void (std::shared_ptr<const AudioData>, const juce::String& error)>;

    static constexpr int64_t idleLimitBytes = 805306368; // 768 MiB
    static constexpr int maxFrames = 536870911;          // 2^29 − 1

    AudioMedia();
    ~AudioMedia();

    // The cached data when the file is cached at that rate (recording the
    // use), else decodes the file on the calling thread and caches it. Null,
    // with the reason in `error`, when the file can't be read.
    std::shared_ptr<const AudioData> read (const juce::String& file, double sampleRate, juce::String& error);
    std::shared_ptr<const AudioData> read (const juce::String& file, double sampleRate);

    // Reads the file on the pool. The completion (optional) runs on the
    // message thread with the data (null on failure) and the error text, or
    // at once when the file is already cached at that rate. A completion that
    // would arrive after the cache is gone is dropped.
    void load (const juce::String& file, double sampleRate, Completion completion);

    // When at least two of the listed files exist and aren't cached at that
    // rate, decodes them in parallel on the pool, waits for all of them and
    // caches those that decoded (in list order). Failures are dropped; a
    // single uncached file is left for a later read.
    void prefetch (const juce::StringArray& files, double sampleRate);

    // The file's length in seconds (read through read), 0 when it can't be read.
    double lengthInSeconds (const juce::String& file, double sampleRate);

    // True when the path names an existing file (not a folder) whose
    // extension (any case) belongs to a registered format.
    bool isAudioFile (const juce::String& file) const;

    // Drops the file's cached copy so that the next read decodes it again
    // (a freeze may have rewritten it). Holders of the old copy keep it.
    void forget (const juce::String& file);
    // Drops every cached copy (the device's rate changed: none serves any
    // more). Holders of the old copies keep them.
    void clear();

    // The cached copy at that rate, or null; doesn't count as a use.
    std::shared_ptr<const AudioData> findCached (const juce::String& file, double sampleRate) const;
    int numCached() const noexcept { return (int) cache.size(); }

    // Every path cached since the last call, in order (the main window sends
    // their peaks to the page); leaves the list empty.
    juce::StringArray takeNewlyCached();

    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

    // Threads of the loading pool for a machine with that many processors.
    static int poolThreadsFor (int processors) noexcept;

private:
    struct PrefetchRecord;

    bool isCachedAt (const juce::String& key, double sampleRate) const;
    void recordUse (const juce::String& key);
    void store (const juce::String& key, std::shared_ptr<const AudioData> data);
    void trim();
    void finishLoad (const juce::String& key, double sampleRate, std::shared_ptr<const AudioData> data,
                     const juce::String& error, const Completion& completion);

    juce::AudioFormatManager formatManager;
    std::map<juce::String, std::shared_ptr<const AudioData>> cache;
    std::map<juce::String, int64_t> lastUse;
    int64_t useCounter = 0;
    juce::StringArray newlyCached;

    // Cleared first by the destructor; completions in flight hold it weakly.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    // Last, so that it goes first: no job outlives the format manager.
    JobPool pool;

    JUCE_DECLARE_NON_COPYABLE (AudioMedia)
};
