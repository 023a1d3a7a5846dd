#pragma once

// Whether the Live Show has the outputs, as the render applies it. Live, a
// change takes two blocks, like the board's: the block that notices it and
// the next, which applies it. A switch made while the show's page is hidden
// (the show plays behind the song's pages) fades the show's sound instead of
// the whole output, and carries Main's fader over into the show: the song
// then goes on playing into the show.
class ShowSwitch
{
public:
    struct Step
    {
        bool noticed = false;  // this block fades out for a switch
        bool applied = false;  // this block applies a switch and fades back in
        bool fade = false;     // the switch fades the show, not the outputs
        bool cameOn = false;   // the show came on in this block: its mixer starts from rest
    };

    // Audio thread, once per block. Offline renders never switch. mainGain is
    // Main's fader gain reached so far, which a fading switch hands over.
    Step step (bool requested, bool pageHidden, bool live, float& mainGain) noexcept;

    bool isOn() const noexcept { return on; }

    // The song's part in the show: whether it played into the show in the
    // last block, and its gain there at the end of that block.
    bool songWasInShow = false;
    float songGainInShow = 0.0f;

private:
    bool on = false;
    bool pending = false;
    bool pendingFade = false;
};
