#include "services/midisync/MidiSync.h"

MidiSync::MidiSync() : juce::Thread ("Velmor MIDI sync")
{
    startThread();
}

MidiSync::~MidiSync()
{
    stopThread (2000);
}

void MidiSync::run()
{
    // Nothing is queued until sync outputs are chosen; the thread sleeps
    // until it is told to stop.
    while (! threadShouldExit())
        wait (-1);
}
