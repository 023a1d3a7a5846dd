#pragma once

#include "dsp/AnalogBoardParams.h"
#include "live/core/LiveShowParams.h"
#include "live/core/LiveShowRecordingSink.h"

#include <atomic>

// A song track's own record on the Live Show mixer: its channel values over
// the channel table, its meter, the channel's recording writer (not owned)
// and the previous block's gains, which the mixer ramps from.
namespace LiveShow
{
struct Channel
{
    Channel() : values (channelParams()) {}

    Channel (const Channel&) = delete;
    Channel& operator= (const Channel&) = delete;

    // Meters back to -100 dB and the gains to 0, as when the channel joins the show.
    void resetMeters() noexcept
    {
        meterLeftDb.store (-100.0f);
        meterRightDb.store (-100.0f);
        previousLeftGain = previousRightGain = previousDuckGain = 0.0f;
    }

    AnalogBoard::Settings<channelRows> values;
    std::atomic<float> meterLeftDb { -100.0f };
    std::atomic<float> meterRightDb { -100.0f };
    RecordingSink* recorder = nullptr;  // the show's recording of this channel, owned by the engine
    float previousLeftGain = 0.0f;
    float previousRightGain = 0.0f;
    float previousDuckGain = 0.0f;
};
} // namespace LiveShow
