#pragma once

#include "services/analysis/BeatTracking.h"

#include <array>
#include <vector>

// The harmonic side of listening to a recording: per 1024 samples at
// 22050 Hz, a 12-bin chroma of the notes that sound, a 12-bin bass chroma of
// the lowest strong note, and the frame's loudness. Pure computation.
namespace Analysis
{
using Chroma = std::array<float, 12>;

constexpr double pitchBinHz = 22050.0 / 8192.0;

// Pitch frames (8192 samples every 1024) in a buffer of that many samples.
int pitchFrameCount (size_t samples) noexcept;

struct SpectralPeak
{
    float frequency = 0.0f;  // Hz
    float amplitude = 0.0f;
};

struct NoteEstimate
{
    int note = 0;          // MIDI 28..96
    float salience = 0.0f;
};

struct PitchFeatures
{
    std::vector<Chroma> chroma;
    std::vector<Chroma> bass;
    std::vector<float> rms;
};

// Fills the features; false when progress asked to stop (they are then incomplete).
bool pitchFeatures (const std::vector<float>& samples, const Progress& progress, double start, double end,
                    PitchFeatures& out);

// The peaks of one 8192-point spectrum (4097 magnitudes), at most 60, lowest frequency first.
std::vector<SpectralPeak> spectralPeaks (const std::vector<float>& magnitudes);
// The recording's tuning offset in cents (−50..50) from every frame's peaks.
double estimateTuning (const std::vector<std::vector<SpectralPeak>>& frames);
// Up to six notes, most salient first; lowers the amplitudes of the peaks it explains.
std::vector<NoteEstimate> estimateNotes (std::vector<SpectralPeak>& peaks, double a4);

struct SpanFeatures
{
    Chroma chroma {};
    Chroma bass {};
    float rms = 0.0f;
};

// The sums over the pitch frames inside from..to seconds (a margin in from both ends).
SpanFeatures spanFeatures (const PitchFeatures& features, double from, double to);
} // namespace Analysis
