#pragma once

#include <cstdint>

// Mixing on the board or on the console, as the render applies it. Live, a
// change takes two blocks: the block that notices it fades the outputs out,
// the next applies it and fades them back in. Offline it applies at once.
// When the board comes on, the console inserts keep running on silence for
// ten seconds, so their tails and meters settle instead of freezing.
class BoardSwitch
{
public:
    struct Step
    {
        bool noticed = false;  // this block fades out for a switch
        bool applied = false;  // this block applies a switch and fades back in
        bool cameOn = false;   // the board came on in this block: it starts from rest
    };

    // Audio thread, once per block. showBusy: a Live Show switch is under
    // way or the show has the outputs, which holds a live switch back.
    Step step (bool requested, bool live, bool showBusy, double sampleRate) noexcept;

    bool isOn() const noexcept { return on; }
    bool isSettling() const noexcept { return on && settleLeft > 0; }
    int64_t settleSamples() const noexcept { return settleLeft; }
    // Audio thread: numSamples more of the settling ran.
    void settled (int numSamples) noexcept;

private:
    bool on = false;
    bool pending = false;
    int64_t settleLeft = 0;
};
