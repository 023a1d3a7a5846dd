#include "app/main/BoardPayloads.h"

#include "dsp/BoardMastering.h"
#include "engine/AudioEngine.h"
#include "engine/tracks/Track.h"

#include <cmath>

namespace velmor
{
namespace
{
const char* kindName (int kind) noexcept
{
    switch (kind)
    {
        case BoardParam::toggle: return "toggle";
        case BoardParam::choice: return "choice";
        case BoardParam::fader: return "fader";
        case BoardParam::track: return "track";
        default: return "knob";
    }
}

double tenth (double value) noexcept { return std::round (value * 10.0) / 10.0; }
} // namespace

juce::var boardSpecsToVar (const BoardParam* table, int rows)
{
    juce::Array<juce::var> specs;
    for (int i = 0; table != nullptr && i < rows; ++i)
    {
        const auto& row = table[i];
        auto* spec = new juce::DynamicObject();
        spec->setProperty ("id", juce::String (row.name));
        spec->setProperty ("name", juce::String (row.label));
        spec->setProperty ("section", juce::String (row.section));
        spec->setProperty ("kind", juce::String (kindName (row.kind)));
        spec->setProperty ("min", (double) row.min);
        spec->setProperty ("max", (double) row.max);
        spec->setProperty ("default", (double) row.defaultValue);
        spec->setProperty ("unit", juce::String (row.unit));
        if (row.kind == BoardParam::choice)
        {
            juce::Array<juce::var> captions;
            for (const auto& caption : row.choiceList())
                captions.add (caption);
            spec->setProperty ("choices", captions);
        }
        specs.add (juce::var (spec));
    }
    return specs;
}

juce::var boardStateToVar (AudioEngine& engine)
{
    auto* strips = new juce::DynamicObject();
    for (const auto& track : engine.tracks())
        if (track != nullptr && (track->isInstrumentTrack() || track->isAudioTrack()))
            strips->setProperty (juce::String (track->id), track->board.meter.toVar());

    auto* state = new juce::DynamicObject();
    state->setProperty ("strips", juce::var (strips));
    state->setProperty ("master", engine.boardSections().masterSection().meter.toVar());
    return juce::var (state);
}

juce::var masteringMetersToVar (const BoardMastering& mastering)
{
    auto* meters = new juce::DynamicObject();
    meters->setProperty ("momentary", tenth (mastering.momentary()));
    meters->setProperty ("shortTerm", tenth (mastering.shortTerm()));
    meters->setProperty ("integrated", tenth (mastering.integrated()));
    meters->setProperty ("truePeak", tenth (mastering.truePeak()));
    meters->setProperty ("limiter", tenth (mastering.limiterReduction()));
    juce::Array<juce::var> bands;
    for (int b = 0; b < BoardMasteringCore::bands; ++b)
        bands.add (tenth (mastering.bandReduction (b)));
    meters->setProperty ("bands", bands);
    meters->setProperty ("active", mastering.isActive());
    return juce::var (meters);
}
} // namespace velmor
