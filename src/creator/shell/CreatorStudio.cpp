#include "creator/shell/CreatorStudio.h"

#include "services/lifetime/ServiceLife.h"

std::atomic<bool> CreatorStudio::internetBlocked { false };

CreatorStudio::CreatorStudio() { ServiceLife::record ("made CreatorStudio"); }

CreatorStudio::~CreatorStudio() { ServiceLife::record ("stopped CreatorStudio"); }
