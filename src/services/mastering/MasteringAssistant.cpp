#include "services/mastering/MasteringAssistant.h"

MasteringAssistant::MasteringAssistant (juce::File renderedFile, int loudnessChoice, int characterChoice,
                                        bool gainCompensation)
    : ServiceThread ("Velmor mastering", 10000), rendered (std::move (renderedFile)), loudness (loudnessChoice),
      character (characterChoice), compensate (gainCompensation)
{
    ServiceLife::record ("made MasteringAssistant");
}

MasteringAssistant::~MasteringAssistant()
{
    stop();
    ServiceLife::record ("stopped MasteringAssistant");
}

void MasteringAssistant::run()
{
    ServiceThread::run();
    finished = true;
}
