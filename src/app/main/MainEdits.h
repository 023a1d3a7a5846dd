#pragma once

#include "document/Edits.h"

class AudioEngine;

namespace velmor
{
// Main's fader moved by a handler: redo stores after, undo before, each
// clamped to -72..+10 dB, into the engine's Main volume.
class MainFaderChanged final : public Edits::Action
{
public:
    MainFaderChanged (AudioEngine& engine, float beforeDb, float afterDb);
    int getSizeInUnits() override { return 1; }

private:
    void redoChange() override;
    void undoChange() override;

    AudioEngine& engine;
    const float before, after;
};
} // namespace velmor
