#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// Skips a test that opens the page in a real window when that can't happen
// here: there is no display, or the test runs under ThreadSanitizer, which
// can't follow the browser process that WebKitGTK forks from this
// multi-threaded test.
#if VELMOR_THREAD_SANITIZED
#define SKIP_UNLESS_A_BROWSER_WINDOW_CAN_OPEN() \
    GTEST_SKIP() << "the page's browser process is forked from this multi-threaded test, which ThreadSanitizer can't follow"
#else
#define SKIP_UNLESS_A_BROWSER_WINDOW_CAN_OPEN()                                      \
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())        \
        GTEST_SKIP() << "needs a display (the suite runs under Xvfb)"
#endif
