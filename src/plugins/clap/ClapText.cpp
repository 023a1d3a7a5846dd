#include "plugins/clap/ClapText.h"

#include <cstring>

juce::String clapText (const char* buffer, size_t limit)
{
    if (buffer == nullptr || limit == 0)
        return {};

    const auto* end = static_cast<const char*> (std::memchr (buffer, 0, limit));
    const auto length = end != nullptr ? (size_t) (end - buffer) : limit;

    if (juce::CharPointer_UTF8::isValidString (buffer, (int) length))
        return juce::String::fromUTF8 (buffer, (int) length);

    juce::String text;
    text.preallocateBytes (length + 1);
    for (size_t i = 0; i < length; ++i)
    {
        const auto byte = (unsigned char) buffer[i];
        text += (juce::juce_wchar) (byte > 127 ? '?' : byte);
    }
    return text;
}

juce::String displayFileName (const juce::String& path)
{
    const auto slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (slash + 1);
}
