#pragma once

#include "engine/choir/Choir.h"
#include "support/TestSignals.h"
#include "support/engine/AudioPlaylistFixtures.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// A choir singing over a generated vocal: the tone as one audio clip of a
// playlist, a playing transport, and blocks rendered the way a track's
// render calls the choir (its buffer holding the lead, the choir added).
namespace choir_test
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A sung vowel on one pitch at the choir's rate, `level` 1 a comfortable
// lead, with a 10 ms onset so it starts without a click.
inline std::vector<float> vowel (double frequency, int frames, float level = 1.0f)
{
    return testing_support::vowel (frequency, rate, frames, 0.2 * level, 480);
}

// A playlist of one mono item placed at `start` song samples.
inline std::unique_ptr<AudioPlaylist> playlistOf (const std::vector<float>& vocal, int64_t start = 0)
{
    static_assert (rate == 48000.0, "the playlist fixtures' data is at 48 kHz");
    auto data = playlist_fixtures::makeData ((int) vocal.size(), 1, [&] (int, int i) { return vocal[(size_t) i]; });

    auto playlist = std::make_unique<AudioPlaylist>();
    playlist->items.push_back (playlist_fixtures::item (std::move (data), start, (int64_t) vocal.size()));
    return playlist;
}

// Settings for measuring pitch: no humanising of pitch, no vibrato, no hall.
inline ChoirSettings steady (std::initializer_list<ChoirSettings::Voice> voices)
{
    ChoirSettings settings;
    settings.pitch = 0.0f;
    settings.vibrato = 0.0f;
    settings.hall = 0.0f;
    settings.lead = -60.0f;

    for (const auto& voice : voices)
        settings.voices[(size_t) settings.voiceCount++] = voice;

    return settings;
}

inline ChoirSettings::Voice voice (int mode, int interval, int octave = 0)
{
    ChoirSettings::Voice v;
    v.mode = mode;
    v.interval = interval;
    v.octave = octave;
    return v;
}

// Gives the choir its settings as the engine does: voices built outside,
// taken in afterwards.
inline void apply (Choir& choir, const ChoirSettings& settings)
{
    auto pending = choir.makePending (settings);
    choir.takeSettings (*pending);
}

struct Singer
{
    Singer()
    {
        choir.prepare (rate);
        transport.prepare (rate);
        transport.setPlaying (true);
    }

    // One block: the buffer holds `lead` in both channels before the choir adds in.
    void block (int numSamples = blockSize, float lead = 0.0f)
    {
        left.assign ((size_t) numSamples, lead);
        right.assign ((size_t) numSamples, lead);

        clap_event_transport event {};
        transport.advance (event, numSamples);
        choir.process (playlist.get(), transport, left.data(), right.data(), numSamples);
        transport.finishBlock (nullptr, nullptr, numSamples);

        heardLeft.insert (heardLeft.end(), left.begin(), left.end());
        heardRight.insert (heardRight.end(), right.begin(), right.end());
    }

    void sing (double seconds)
    {
        const auto blocks = (int) std::ceil (seconds * rate / blockSize);
        for (int b = 0; b < blocks; ++b)
            block();
    }

    // The median note the tracker hears in the mix of both channels from
    // `fromSeconds` to `toSeconds` (or the end); -2 when it hears none.
    float heardNote (double fromSeconds, double toSeconds = 1.0e9) const
    {
        PitchTracker tracker;
        tracker.prepare (rate);

        const auto from = (size_t) (fromSeconds * rate);
        const auto to = std::min (heardLeft.size(), (size_t) (std::min (toSeconds, 1.0e6) * rate));
        std::vector<float> mono;
        for (size_t i = from; i < to; ++i)
            mono.push_back (0.5f * (heardLeft[i] + heardRight[i]));

        tracker.push (mono.data(), (int) mono.size(), 0);

        std::vector<float> notes;
        for (int i = 0; i < tracker.resultCount(); ++i)
            if (tracker.result (i).note > 0.0f)
                notes.push_back (tracker.result (i).note);

        if (notes.size() < (size_t) tracker.resultCount() / 2 || notes.empty())
            return -2.0f;

        std::sort (notes.begin(), notes.end());
        return notes[notes.size() / 2];
    }

    float peak (double fromSeconds) const
    {
        float result = 0.0f;
        for (size_t i = (size_t) (fromSeconds * rate); i < heardLeft.size(); ++i)
            result = std::max ({ result, std::abs (heardLeft[i]), std::abs (heardRight[i]) });
        return result;
    }

    Choir choir;
    Transport transport;
    std::unique_ptr<AudioPlaylist> playlist;
    std::vector<float> left, right;
    std::vector<float> heardLeft, heardRight;
};
} // namespace choir_test
