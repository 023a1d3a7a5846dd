#pragma once

#include "engine/core/AudioData.h"
#include "engine/core/Transport.h"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class Plugin;

// The ready-to-play form of an audio track's clips. The message thread builds
// a whole new playlist whenever the clips, the sample rate or the song channel
// change, and the engine swaps the track's pointer to it under its spin lock;
// a playlist is never edited in place after that. Everything in it is already
// in samples and linear gain, so the audio thread only reads and multiplies.
//
// mixInto and applyParamCurves run on the audio thread: they allocate nothing,
// lock nothing and read sampled curves and silent areas through cursors, so a
// block costs time in proportion to the samples it plays.
struct AudioPlaylist
{
    // A clip envelope sampled into positions in the audio data (samples from
    // its first frame) with a value at each; the two lists run in parallel and
    // positions ascend.
    struct Curve
    {
        std::vector<int64_t> positions;
        std::vector<float> values;

        // The last point at or before the position; 0 when the position lies
        // before the first point or there are no points.
        int indexAt (int64_t position) const noexcept;

        // The value at the position, joining points with straight lines and
        // holding the end values beyond them. cursor is a point index that the
        // call starts from and leaves at the point it found, so reading sample
        // after sample costs a step or two per read.
        float valueAt (int64_t position, int& cursor) const noexcept
        {
            // Sample-by-sample reads nearly always stay between the cursor's
            // point and the next: answer those here without a search.
            const auto i = static_cast<size_t> (cursor);

            if (cursor >= 0 && i + 1 < positions.size() && i + 1 < values.size()
                && positions[i] <= position && position < positions[i + 1])
                return interpolate (i, position);

            return search (position, cursor);
        }

    private:
        float search (int64_t position, int& cursor) const noexcept;

        // Between point i and the next, whose position lies after it.
        float interpolate (size_t i, int64_t position) const noexcept
        {
            return values[i] + static_cast<float> (position - positions[i]) * (values[i + 1] - values[i])
                                   / static_cast<float> (positions[i + 1] - positions[i]);
        }
    };

    // The automation of a clip's own effect: one entry per curve, in parallel
    // lists. lastValues and hints belong to the audio thread, which keeps in
    // them what it last sent and where the plugin found the parameter.
    struct ParamCurves
    {
        std::vector<uint32_t> params;   // the plugin's parameter ids
        std::vector<Curve> curves;
        std::vector<double> lastValues; // NaN until first sent
        std::vector<int> hints;         // -1 until the plugin tells
    };

    // (start, end) sample ranges of the audio data, ascending and apart.
    using SilentAreas = std::vector<std::pair<int64_t, int64_t>>;

    // One playable audio clip.
    struct Item
    {
        int64_t start = 0;   // in the song, in samples
        int64_t offset = 0;  // where in the audio data the clip begins
        int64_t length = 0;  // samples
        float gain = 1.0f;   // linear
        int64_t fadeIn = 0;  // samples, at most length
        int64_t fadeOut = 0;
        std::shared_ptr<const AudioData> data;
        int slot = 0;        // 0: plays on the track; else the clip-effect slot's id
        std::shared_ptr<const SilentAreas> silence; // null: no silent areas
        int64_t silenceFade = 0;                    // samples of ramp at each edge of an area
        std::shared_ptr<const Curve> gainCurve;     // dB
        std::shared_ptr<const Curve> panCurve;      // -1 left .. 1 right
        std::shared_ptr<ParamCurves> paramCurves;   // only with a clip effect
    };

    // Samples of the linear ramp that keeps clip edges from clicking.
    static constexpr int declickSamples = 64;

    std::vector<Item> items;

    // Adds the sound of every item of the lane (0, or a clip-effect slot's id)
    // into left and right for the block's segments of song time; never clears
    // them. startDeclick ramps each item's first 64 samples in; the last 64
    // are always ramped out. A null playlist adds nothing.
    static void mixInto (const AudioPlaylist* playlist, std::span<const Transport::Segment> segments,
                         float* left, float* right, bool startDeclick, int lane) noexcept;

    // Once per block, before the lane's clip effect runs: sends the plugin the
    // value each parameter curve of the item under the block's first sample
    // has there, for the curves whose value changed since last sent.
    static void applyParamCurves (const AudioPlaylist* playlist, std::span<const Transport::Segment> segments,
                                  int lane, Plugin* plugin);
};
