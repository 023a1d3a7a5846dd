#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

// The pad-grid controllers (Launchpad, APC mini, APC mini MK2) that serve as
// the clip launcher's grid. Presses become launcher presses through onPress:
// its kind ("cell", "row", "stop" or "stopAll") with a 1-based row and
// column (0 where the kind has none). Message thread only.
//
// Only the press side so far: the controllers are handed in by whoever set
// them up; no ports are opened here.
class PadControllers
{
public:
    enum class Model
    {
        launchpad,
        apcMini,
        apcMiniMk2
    };

    struct Controller
    {
        Model model = Model::launchpad;
        juce::String inputName;  // the MIDI input device it sends on
    };

    using PressCallback = std::function<void (const juce::String& kind, int row, int column)>;

    explicit PadControllers (PressCallback onPress);

    void setControllers (std::vector<Controller> list) { controllers = std::move (list); }
    const std::vector<Controller>& getControllers() const noexcept { return controllers; }

    // A message from a MIDI input. False when no controller listens on that
    // device (an empty name belongs to none): the message is someone else's.
    // Otherwise it is the grid's: a note-on with a velocity above 0 or a
    // control change with a value above 0 is a press on every controller of
    // that input; anything else (releases, clock, bends) is dropped.
    bool handleMessage (const juce::String& deviceName, const juce::MidiMessage& message);

    // One press by the controller's layout; presses outside it do nothing.
    void press (const Controller& controller, int number, bool isController);

private:
    PressCallback onPress;
    std::vector<Controller> controllers;
};
