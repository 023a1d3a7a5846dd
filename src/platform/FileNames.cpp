#include "platform/FileNames.h"

#include <climits>
#include <cstdlib>

namespace Platform
{
namespace
{
bool isDeviceName (const juce::String& name)
{
    // The device names count with any extension ("con.txt" is the console too).
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();

    static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" };
    if (devices.contains (stem))
        return true;

    if (stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT")))
    {
        const auto last = stem.getLastCharacter();
        return last >= '0' && last <= '9';
    }

    return false;
}

juce::String withoutControlCharacters (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7f && ! (c >= 0x80 && c < 0xa0))
            out += juce::String::charToString (c);
    }

    return out;
}

// The cleaned name, or empty when it is refused.
juce::String cleaned (const juce::String& name)
{
    auto text = juce::File::createLegalFileName (withoutControlCharacters (name)).trim();

    while (text.startsWithChar ('~'))
        text = text.substring (1).trimStart();

    while (text.isNotEmpty() && (text.endsWithChar ('.') || juce::CharacterFunctions::isWhitespace (text.getLastCharacter())))
        text = text.dropLastCharacters (1);

    if (text.isEmpty() || text.containsOnly (".") || isDeviceName (text))
        return {};

    return text;
}

juce::String resolved (const juce::File& file)
{
    char buffer[PATH_MAX];
    if (::realpath (file.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};
    return juce::String::fromUTF8 (buffer);
}
} // namespace

juce::String legalFileName (const juce::String& name, const juce::String& fallback)
{
    if (auto text = cleaned (name); text.isNotEmpty())
        return text;

    if (auto text = cleaned (fallback); text.isNotEmpty())
        return text;

    return "Untitled";
}

juce::File freeFileIn (const juce::File& folder, const juce::String& legalName, const juce::String& extension)
{
    const bool endsInDigit = juce::CharacterFunctions::isDigit (legalName.getLastCharacter());

    for (int number = 1; number <= 10000; ++number)
    {
        auto name = legalName;
        if (number > 1)
            name << (endsInDigit ? "_" : "") << number;

        const auto file = folder.getChildFile (name + extension);
        if (! file.exists() && ! file.isSymbolicLink())
            return file;
    }

    return {};
}

bool staysInside (const juce::File& file, const juce::File& folder)
{
    if (file.isSymbolicLink() || file.getFileName().isEmpty() || file.getFileName().containsOnly ("."))
        return false;

    const auto base = resolved (folder);
    const auto parent = resolved (file.getParentDirectory());

    if (base.isEmpty() || parent.isEmpty())
        return false;

    return parent == base || parent.startsWith (base.endsWithChar ('/') ? base : base + "/");
}
} // namespace Platform
