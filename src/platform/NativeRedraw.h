#pragma once

// Has the window system paint a native window again at once, with every
// native window inside it: also those that other code (a plugin's editor)
// made and paints itself, which the toolkit's own repaint never reaches.
// Nothing happens for a null window or without a window system.
namespace Platform
{
void redrawNativeWindowTree (void* nativeWindow);
}
