#pragma once

#include <juce_graphics/juce_graphics.h>

namespace velmor
{
// One of the hub's embedded files, read in place.
struct HubFile
{
    const char* data = nullptr;
    int size = 0;

    explicit operator bool() const noexcept { return data != nullptr; }
};

// The embedded file with exactly this file name (case matters), or none.
HubFile findHubFile (const juce::String& fileName);

// The Magenta.js browser build the MIDI tools run their models with.
HubFile magentaBundle();

// The picture in the embedded file of this name, or a null image.
juce::Image hubPicture (const juce::String& fileName);

// The content type a page file is served with, by the extension of the path
// (lower-cased): html, css, js, svg, png, json and md have their own,
// anything else is "application/octet-stream".
juce::String mimeTypeOf (const juce::String& pathOrName);
} // namespace velmor
