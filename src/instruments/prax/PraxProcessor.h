#pragma once

#include "instruments/shell/InstrumentShellProcessor.h"

// The drum-kit instrument as a toolkit audio processor. For now it is the
// instrument's shell; its voices and kits come with the instrument itself.
class PraxProcessor : public InstrumentShellProcessor
{
public:
    PraxProcessor() : InstrumentShellProcessor ("Prax") {}
};
