#include "services/cloud/Cloud.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int entryCount = 8;
constexpr size_t entryBytes = 25 * 1024 * 1024;

// A 200 MB song package: a song file and eight takes of noise-like bytes,
// deflated as a store's packages are.
juce::File makeSongPackage (const juce::File& folder)
{
    const auto zip = folder.getChildFile ("song.zip");
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock ("{}", 2), true), 6, "Song/My Song.tksong",
                      juce::Time::getCurrentTime());

    juce::Random random (42);
    for (int i = 0; i < entryCount; ++i)
    {
        juce::MemoryBlock take (entryBytes);
        auto* bytes = static_cast<juce::uint8*> (take.getData());
        for (size_t b = 0; b < entryBytes; b += 4)
        {
            const auto word = (juce::uint32) random.nextInt();
            std::memcpy (bytes + b, &word, 4);
        }
        builder.addEntry (new juce::MemoryInputStream (std::move (take)), 1,
                          "Song/Audio/take" + juce::String (i) + ".wav", juce::Time::getCurrentTime());
    }

    juce::FileOutputStream out (zip);
    builder.writeToStream (out, nullptr);
    return zip;
}

void unpackSongPackage (benchmark::State& state)
{
    testing_support::TempFolder temp ("velmor-cloud-bench");
    const auto zip = makeSongPackage (temp.folder);
    int round = 0;

    for (auto _ : state)
    {
        const auto destination = temp.file ("unpacked" + juce::String (round++));
        const auto result = Cloud::unpackPackage (zip, destination, {});
        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
        state.PauseTiming();
        destination.deleteRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) (entryCount * entryBytes));
}
BENCHMARK (unpackSongPackage)->Unit (benchmark::kMillisecond)->Iterations (3);

// The store's answer to a listing: 500 entities of every kind.
juce::String listingOf500()
{
    static const char* kinds[] = { "loop", "sample", "song", "plugin", "miditool" };
    juce::Array<juce::var> entities;
    for (int i = 0; i < 500; ++i)
    {
        auto* e = new juce::DynamicObject();
        e->setProperty ("id", "64f1c2d3e4b5a69788" + juce::String (100000 + i));
        e->setProperty ("kind", kinds[i % 5]);
        e->setProperty ("title", "Content item number " + juce::String (i));
        e->setProperty ("description", "A description of the item long enough to look like a real one " + juce::String (i));
        e->setProperty ("tags", juce::Array<juce::var> { "house", "drums", "120 bpm" });
        e->setProperty ("bpm", 120 + i % 40);
        e->setProperty ("key", "A minor");
        e->setProperty ("size_bytes", 1000000 + i);
        e->setProperty ("version", i % 3 + 1);
        e->setProperty ("file_url", "https://cdn.example/files/" + juce::String (i) + "/item.wav");
        e->setProperty ("preview_url", "https://cdn.example/previews/" + juce::String (i) + ".ogg");
        e->setProperty ("created_date", "2026-12-01T10:00:00.000000");
        entities.add (juce::var (e));
    }
    return juce::JSON::toString (entities, true);
}

void readListing (benchmark::State& state)
{
    const auto text = listingOf500();
    for (auto _ : state)
    {
        const auto items = Cloud::itemsFromEntities (juce::JSON::parse (text));
        benchmark::DoNotOptimize (items.size());
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * 500);
}
BENCHMARK (readListing)->Unit (benchmark::kMillisecond);
} // namespace
