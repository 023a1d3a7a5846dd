#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The studio's look: the toolkit's fourth look with Velmor's own drawing
// added by Creator Studio. The application owns one and installs it as the
// default for every window of the studio.
class LunvexLookAndFeel : public juce::LookAndFeel_V4
{
public:
    LunvexLookAndFeel();
    ~LunvexLookAndFeel() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LunvexLookAndFeel)
};
