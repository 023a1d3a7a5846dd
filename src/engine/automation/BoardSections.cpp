#include "engine/automation/BoardSections.h"

void BoardSections::setMasterVolume (float db)
{
    static const int masterVolume = AnalogBoard::masterIndex ("masterVolume");
    masterValues.set (masterVolume, db);
}
