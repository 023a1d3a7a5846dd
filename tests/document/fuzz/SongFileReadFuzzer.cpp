// libFuzzer target: any bytes, parsed as JSON, read as a song into the
// engine and written back. Built only with a compiler that knows
// -fsanitize=fuzzer (clang); what it finds becomes a case in the document
// tests. For coverage of the reader itself, build everything instrumented:
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
//       -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link,address
//   cmake --build build-fuzz -j3 --target velmor_songfile_fuzzer
//   ASAN_OPTIONS=detect_leaks=0 xvfb-run -a build-fuzz/tests/velmor_songfile_fuzzer -max_total_time=240 CORPUS
#include "document/SongDocument.h"
#include "engine/AudioEngine.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::ScopedJuceInitialiser_GUI* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
    static auto engine = std::make_unique<AudioEngine>();

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto root = juce::JSON::parse (text);
    juce::StringArray problems;

    if (SongFile::read (*engine, root, problems, "/tmp/velmor-fuzz/Song.tksong").isEmpty())
        juce::ignoreUnused (juce::JSON::toString (SongFile::write (*engine, "Fuzz", {}, {}, true)));

    return 0;
}
