#include "services/remote/PadControllers.h"

PadControllers::PadControllers (PressCallback callback) : onPress (std::move (callback))
{
}

bool PadControllers::handleMessage (const juce::String& deviceName, const juce::MidiMessage& message)
{
    if (deviceName.isEmpty())
        return false;

    bool belongs = false;

    for (const auto& controller : controllers)
        belongs = belongs || controller.inputName == deviceName;

    if (! belongs)
        return false;

    const auto* bytes = message.getRawData();
    const int size = message.getRawDataSize();

    if (size < 3)
        return true;

    const int status = bytes[0] & 0xf0;
    const int number = bytes[1] & 0x7f;
    const int value = bytes[2] & 0x7f;

    // A copy: a press may change the controllers through the callback.
    const auto listening = controllers;

    for (const auto& controller : listening)
    {
        if (controller.inputName != deviceName)
            continue;

        if (status == 0x90 && value > 0)
            press (controller, number, false);
        else if (status == 0xb0 && value > 0)
            press (controller, number, true);
    }

    return true;
}

void PadControllers::press (const Controller& controller, int number, bool isController)
{
    if (! onPress)
        return;

    if (controller.model == Model::launchpad)
    {
        // Programmer layout: pads 11..88 (tens the row from the bottom, units
        // the column), the right column's buttons x9 launch rows, the top
        // row's 91..98 stop columns, 19 (bottom right) stops all.
        const int tens = number / 10, units = number % 10;

        if (isController && number == 19)
            onPress ("stopAll", 0, 0);
        else if (isController && tens == 9 && units >= 1 && units <= 8)
            onPress ("stop", 0, units);
        else if (isController && units == 9 && tens >= 2 && tens <= 8)
            onPress ("row", 9 - tens, 0);
        else if (! isController && tens >= 1 && tens <= 8 && units >= 1 && units <= 8)
            onPress ("cell", 9 - tens, units);

        return;
    }

    // APC mini and MK2: notes 0..63 bottom-left first, 64..71 the buttons
    // under the columns (stop), 82..89 the scene buttons (rows), 98 (shift)
    // stops all.
    if (isController)
        return;

    if (number >= 0 && number <= 63)
        onPress ("cell", 8 - number / 8, number % 8 + 1);
    else if (number >= 64 && number <= 71)
        onPress ("stop", 0, number - 63);
    else if (number >= 82 && number <= 89)
        onPress ("row", number - 81, 0);
    else if (number == 98)
        onPress ("stopAll", 0, 0);
}
