#pragma once

// A fresh folder of its own under the system's temporary folder, removed when
// the holder goes. The name is made unique by mkdtemp, so test processes
// running side by side never share (or delete) one another's folders.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace testing_support
{
class TempFolder
{
public:
    explicit TempFolder (const char* prefix = "velmor-test")
        : folder (makeUniqueFolder (prefix))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    const juce::File folder;

private:
    static juce::File makeUniqueFolder (const char* prefix)
    {
        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
        base.createDirectory();
        std::string pattern = (base.getFullPathName() + "/" + prefix + "-XXXXXX").toStdString();
        if (::mkdtemp (pattern.data()) == nullptr)
            return base.getNonexistentChildFile (prefix, "");
        return juce::File (juce::String (pattern));
    }
};
} // namespace testing_support
