#pragma once

#include <juce_core/juce_core.h>

// The program's one way of handing a file, folder or web address to the
// desktop: `xdg-open` started directly with the target as its single
// argument, never through a shell. Only an existing absolute path or an
// http(s) address is handed over.
namespace Platform
{
// Why `target` would be refused ("" when it may be opened).
juce::String launchRefusal (const juce::String& target);

// Opens the target with the desktop's default application. Answers "" when
// xdg-open was started, else the sentence saying why not.
juce::String openWithDesktop (const juce::String& target);
} // namespace Platform
