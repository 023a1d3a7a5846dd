#include "engine/mixdown/MixdownOutputs.h"

#include <cstdio>

void MixdownOutputs::add (const juce::File& file, int index)
{
    MixdownTarget target;
    target.file = file;
    target.index = index;
    target.pendingFile = MixdownFiles::pendingFileFor (file);
    target.writeFile = direct ? target.pendingFile : MixdownFiles::renderingFileFor (file);
    targets.push_back (std::move (target));
}

juce::String MixdownOutputs::open (double rate, int bits)
{
    for (auto& target : targets)
    {
        target.writer = MixdownFiles::writeWav (target.writeFile, rate, direct ? bits : 32);
        if (target.writer == nullptr)
            return "Couldn't write " + target.file.getFullPathName();
    }
    return {};
}

bool MixdownOutputs::write (int i, const float* left, const float* right, int n)
{
    auto& target = targets[(size_t) i];
    if (target.writer == nullptr)
        return false;

    const float* channels[] { left, right };
    if (! target.writer->writeFromFloatArrays (channels, 2, n))
        return false;

    target.written += n;
    return true;
}

juce::String MixdownOutputs::close()
{
    juce::String failure;
    for (auto& target : targets)
    {
        if (target.writer == nullptr)
            continue;

        const bool whole = MixdownFiles::closeWriter (target.writer, target.writeFile, target.written);
        if (! whole && failure.isEmpty())
            failure = "Couldn't write " + target.file.getFullPathName();
        target.converted = whole && direct;
    }
    return failure;
}

juce::String MixdownOutputs::convertAll (const MixdownSettings& settings, int blockSize,
                                         const std::function<bool()>& shouldExit,
                                         const std::function<void (int, double)>& progress)
{
    for (int i = 0; i < size(); ++i)
    {
        auto& target = targets[(size_t) i];
        const auto error = MixdownFiles::convert (target.writeFile, target.file, target.pendingFile, settings,
                                                  blockSize, shouldExit,
                                                  [&progress, i] (double p) { if (progress != nullptr) progress (i, p); });
        target.writeFile.deleteFile();
        if (error.isNotEmpty())
            return error;
        target.converted = true;
    }
    return {};
}

juce::String MixdownOutputs::commit()
{
    for (auto& target : targets)
    {
        if (! target.converted
            || std::rename (target.pendingFile.getFullPathName().toRawUTF8(), target.file.getFullPathName().toRawUTF8()) != 0)
            return "Couldn't write " + target.file.getFullPathName();
        target.converted = false;  // it is the final file now, no longer the render's to delete
    }
    return {};
}

void MixdownOutputs::discard()
{
    for (auto& target : targets)
    {
        target.writer.reset();
        target.writeFile.deleteFile();
        target.pendingFile.deleteFile();
        target.converted = false;
    }
}
