#include "engine/mainout/ShowSwitch.h"

ShowSwitch::Step ShowSwitch::step (bool requested, bool pageHidden, bool live, float& mainGain) noexcept
{
    Step result;
    if (! live)
        return result;

    if (pending)
    {
        pending = false;
        result.applied = true;
        result.fade = pendingFade;

        if (requested != on)
        {
            on = requested;
            result.cameOn = on;

            if (result.fade)
            {
                if (on)
                {
                    songGainInShow = mainGain;
                    mainGain = 1.0f;
                    songWasInShow = true;
                }
                else
                {
                    mainGain = songGainInShow;
                    songWasInShow = false;
                }
            }
        }
    }
    else if (requested != on)
    {
        pending = true;
        result.noticed = true;
        result.fade = pendingFade = pageHidden;
    }

    return result;
}
