// Makes one podcast the way the program does, in a process without LAME
// beside it, and prints what came of it: "ok", "wav" or "mp3", and the file
// written, one a line; or "failed" and the sentence.
// Arguments: the source, the output asked for.
#include "services/podcast/PodcastExport.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;

    PodcastExport::Settings settings;
    settings.source = juce::File (juce::String::fromUTF8 (argv[1]));
    settings.output = juce::File (juce::String::fromUTF8 (argv[2]));
    const auto result = PodcastExport::make (settings, [] (double) { return true; });

    if (! result.ok)
        std::printf ("failed\n%s\n", result.error.toRawUTF8());
    else
        std::printf ("ok\n%s\n%s\n", result.wav ? "wav" : "mp3", result.file.getFullPathName().toRawUTF8());
    return 0;
}
