#pragma once

#include <juce_core/juce_core.h>

// Sends MIDI clock and timecode to the external devices that follow the
// studio's tempo. The audio thread works out what falls in each block; this
// object's own thread sends it when due, so no MIDI output is touched on the
// audio thread. The engine owns one for its whole life.
class MidiSync : public juce::Thread
{
public:
    // Starts the thread "Velmor MIDI sync".
    MidiSync();
    // Stops the thread.
    ~MidiSync() override;

    void run() override;

private:
    JUCE_DECLARE_NON_COPYABLE (MidiSync)
};
