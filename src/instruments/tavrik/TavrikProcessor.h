#pragma once

#include "instruments/shell/InstrumentShellProcessor.h"

// The groove box as a toolkit audio processor. For now it is the instrument's
// shell; its channels, patterns and node graphs come with the instrument itself.
class TavrikProcessor : public InstrumentShellProcessor
{
public:
    TavrikProcessor() : InstrumentShellProcessor ("Tavrik") {}
};
