#include "engine/automation/BoardSections.h"

void BoardSections::setMasterVolume (float db)
{
    static const int masterVolume = AnalogBoard::masterIndex ("masterVolume");
    boardMaster.settings.set (masterVolume, db);
}
