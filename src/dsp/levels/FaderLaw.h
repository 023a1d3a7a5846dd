#pragma once

// The fader law: fader travel 0..1 against level in dB, shared by the control
// surfaces, the mixing board's fader rows and DOVA Zero's board targets. The
// points below are joined by straight lines.
//
//   position  0.05  0.14  0.24  0.36  0.52  0.64  0.78  0.91  1.00
//   dB         -72   -48   -36   -24   -12    -6     0    +6   +10

// The fader position for a level: 0 at or below -72 dB (the fader rests at
// the bottom), 1 above +10 dB; a level that isn't a number rests at 0.
float dbToFaderPosition (float db) noexcept;

// The level for a fader position (kept within 0..1; not a number counts as 0).
// Below 0.05 the first segment's line goes on downwards, so position 0 gives
// about -85.33 dB: callers that set a volume keep the result at -72 dB or above.
float faderPositionToDb (float position) noexcept;

// Levels are kept in dB and applied as gains. A fader or send at -72 dB or
// below is silent (so is a level that isn't a number); the top is +10 dB.
namespace Levels
{
inline constexpr float silentDb = -72.0f;
inline constexpr float maxDb = 10.0f;

// 10^(dB / 20), limited to +10 dB; 0 at or below -72 dB.
float faderGain (float db) noexcept;
} // namespace Levels
