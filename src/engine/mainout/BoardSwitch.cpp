#include "engine/mainout/BoardSwitch.h"

#include <algorithm>

BoardSwitch::Step BoardSwitch::step (bool requested, bool live, bool showBusy, double sampleRate) noexcept
{
    Step result;

    const auto take = [&] {
        if (requested == on)
            return;
        on = requested;
        if (on)
        {
            result.cameOn = true;
            settleLeft = (int64_t) (10.0 * std::max (1.0, sampleRate));
        }
    };

    if (! live)
    {
        take();
        pending = false;
    }
    else if (showBusy)
    {
    }
    else if (pending)
    {
        pending = false;
        result.applied = true;
        take();
    }
    else if (requested != on)
    {
        pending = true;
        result.noticed = true;
    }

    return result;
}

void BoardSwitch::settled (int numSamples) noexcept
{
    settleLeft = std::max<int64_t> (0, settleLeft - std::max (0, numSamples));
}
