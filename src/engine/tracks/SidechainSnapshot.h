#pragma once

#include <vector>

// What a frozen track's render took from one track that feeds a sidechain on
// the render's way: the feeding track's mute, fader and pan as they were when
// the track froze. The render is stale once any of them differs; a value that
// automation moves is only recorded as automated, since the render followed
// the automation rather than the fader.
struct SidechainSnapshot
{
    int id = 0;                    // the feeding track
    bool mute = false;
    bool volumeAutomated = false;  // its automation was on and it had a volume lane with points
    bool panAutomated = false;     // the same for a pan lane
    float volume = 0.0f;           // dB; 0 when automated
    float pan = 0.0f;              // -1..1; 0 when automated

    // Same length and, entry by entry, the same id, mute and automated flags,
    // the same volume unless automated and the same pan unless automated.
    static bool same (const std::vector<SidechainSnapshot>& a, const std::vector<SidechainSnapshot>& b) noexcept;
};
