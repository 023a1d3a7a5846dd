#pragma once

#include "instruments/shell/InstrumentShellProcessor.h"

// The physical-modelling instrument as a toolkit audio processor. For now it is the instrument's
// shell; its models and voices come with the instrument itself.
class OndrelProcessor : public InstrumentShellProcessor
{
public:
    OndrelProcessor() : InstrumentShellProcessor ("Ondrel") {}
};
