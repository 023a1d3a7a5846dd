#include "plugins/midifx/MidiFxDevice.h"
#include "plugins/midifx/MidiFxMagentaDevice.h"
#include "plugins/midifx/MidiFxRemapDevices.h"
#include "plugins/midifx/MidiFxStepDevices.h"
#include "plugins/midifx/MidiFxTimingDevices.h"

#include <algorithm>
#include <cmath>

namespace MidiFx
{
namespace
{
std::atomic<FallbackFactory> fallbackFactory { nullptr };

constexpr int echoQueueCapacity = 4096;

template <typename DeviceClass, int queueCapacity = Device::defaultQueueCapacity>
std::unique_ptr<Device> make (const Kind& kind)
{
    return std::make_unique<DeviceClass> (kind, queueCapacity);
}

std::unique_ptr<Device> makeMagenta (const Kind& kind)
{
    return std::make_unique<MagentaDevice> (kind);
}

ParamInfo param (const char* id, const char* name, int unit, float min, float max, float defaultValue,
                 juce::StringArray choices = {})
{
    ParamInfo info;
    info.id = id;
    info.name = juce::String::fromUTF8 (name);
    info.unit = unit;
    info.min = min;
    info.max = max;
    info.defaultValue = defaultValue;
    info.choices = std::move (choices);
    return info;
}

ParamInfo choice (const char* id, const char* name, float defaultValue, const juce::StringArray& choices)
{
    return param (id, name, ParamUnit::choice, 0.0f, (float) (choices.size() - 1), defaultValue, choices);
}

ParamInfo rate (const char* id, const char* name, float defaultValue)
{
    return param (id, name, ParamUnit::rate, 0.0f, 15.0f, defaultValue, noteValues());
}

Kind kind (const char* id, const char* name, const char* description, std::vector<ParamInfo> params,
           std::unique_ptr<Device> (*factory) (const Kind&))
{
    Kind k;
    k.id = id;
    k.name = name;
    k.description = juce::String::fromUTF8 (description);
    k.params = std::move (params);
    k.factory = factory;
    return k;
}

std::vector<ParamInfo> transposeMapParams()
{
    static const juce::StringArray targets { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B",
                                             "Leave out" };
    std::vector<ParamInfo> params;

    for (int i = 0; i < 12; ++i)
    {
        auto info = choice ("", "", (float) i, targets);
        info.id = "n" + juce::String (i);
        info.name = targets[i] + juce::String::fromUTF8 (" \xe2\x86\x92");
        params.push_back (std::move (info));
    }

    return params;
}

std::vector<Kind> makeCatalogue()
{
    using U = ParamUnit;
    std::vector<Kind> kinds;

    kinds.push_back (kind ("arpeggiator", "Arpeggiator", "Plays the held notes one at a time on the song's grid.",
                           { choice ("style", "Style", 0,
                                     { "Up", "Down", "Up-Down", "Down-Up", "Up & Down", "Converge", "Diverge",
                                       "As Played", "Random", "Chord" }),
                             rate ("rate", "Rate", 10),
                             param ("gate", "Gate", U::percent, 5, 200, 80),
                             param ("octaves", "Octaves", U::number, 1, 4, 1),
                             param ("hold", "Hold", U::toggle, 0, 1, 0),
                             param ("swing", "Swing", U::percent, 0, 75, 0),
                             param ("velocity", "Velocity", U::number, 0, 127, 0) },
                           make<ArpDevice>));

    kinds.push_back (kind ("chord", "Chord", "Turns each note into a chord of the song's key.",
                           { choice ("shape", "Shape", 0,
                                     { "Triad", "Seventh", "Ninth", "Sus2", "Sus4", "Sixth", "Add9", "Power",
                                       "Octaves" }),
                             choice ("inversion", "Inversion", 0, { "Root", "First", "Second", "Third" }),
                             choice ("voicing", "Voicing", 0, { "Close", "Open", "Wide" }),
                             param ("added", "Added notes", U::percent, 10, 100, 85) },
                           make<ChordDevice>));

    kinds.push_back (kind ("scale", "Scale", "Keeps every note in the song's key.",
                           { choice ("mode", "Out-of-key notes", 0, { "Nearest", "Up", "Down", "Remove" }) },
                           make<ScaleDevice>));

    kinds.push_back (kind ("pitch", "Pitch", "Transposes by semitones and by steps of the song's key.",
                           { param ("semitones", "Semitones", U::semitones, -48, 48, 0),
                             param ("steps", "Steps in key", U::steps, -14, 14, 0) },
                           make<PitchDevice>));

    kinds.push_back (kind ("velocity", "Velocity", "Shapes how hard the notes play.",
                           { choice ("mode", "Mode", 0, { "Scale", "Fixed" }),
                             param ("low", "Lowest", U::number, 1, 127, 1),
                             param ("high", "Highest", U::number, 1, 127, 127),
                             param ("curve", "Curve", U::number, -100, 100, 0),
                             param ("random", "Random", U::number, 0, 64, 0) },
                           make<VelocityDevice>));

    kinds.push_back (kind ("velocityCurve", "Velocity Curve",
                           "Quilby's curve: plays softer (drag down) or harder (drag up), the loudest and softest "
                           "notes kept where they are.",
                           { param ("curve", "Curve", U::number, -100, 100, 0),
                             param ("low", "Lowest", U::number, 1, 127, 1),
                             param ("high", "Highest", U::number, 1, 127, 127) },
                           make<VelocityCurveDevice>));

    kinds.push_back (kind ("length", "Note Length", "Fixed lengths, longer notes, or legato.",
                           { choice ("mode", "Mode", 0, { "Fixed", "Stretch", "Legato" }),
                             rate ("length", "Length", 7),
                             param ("gate", "Gate", U::percent, 10, 200, 100),
                             param ("stretch", "Stretch", U::percent, 100, 800, 200) },
                           make<LengthDevice>));

    kinds.push_back (kind ("echo", "Echo", "Repeats each note, softer each time, stepping through the key.",
                           { rate ("time", "Time", 8),
                             param ("repeats", "Repeats", U::number, 1, 16, 3),
                             param ("decay", "Each repeat", U::percent, 10, 100, 70),
                             param ("steps", "Steps in key", U::steps, -12, 12, 0),
                             param ("dry", "Original", U::toggle, 0, 1, 1) },
                           make<EchoDevice, echoQueueCapacity>));

    kinds.push_back (kind ("repeat", "Note Repeat", "Repeats held notes on the grid, like a drum machine's note repeat.",
                           { rate ("rate", "Rate", 10),
                             param ("gate", "Gate", U::percent, 10, 100, 50),
                             param ("fade", "Fade", U::percent, 0, 50, 0) },
                           make<RepeatDevice>));

    kinds.push_back (kind ("strum", "Strum", "Spreads the notes of a chord like a strum.",
                           { param ("time", "Time", U::ms, 0, 200, 30),
                             choice ("direction", "Direction", 0, { "Up", "Down", "Alternate", "Random" }),
                             param ("tilt", "Velocity tilt", U::percent, -100, 100, 0) },
                           make<StrumDevice>));

    kinds.push_back (kind ("humanize", "Humanize", "Small random changes in timing, velocity and length.",
                           { param ("timing", "Timing", U::ms, 0, 60, 12),
                             param ("velocity", "Velocity", U::number, 0, 40, 8),
                             param ("length", "Length", U::percent, 0, 50, 10) },
                           make<HumanizeDevice>));

    kinds.push_back (kind ("random", "Random", "Moves some notes to other notes of the key, or leaves them out.",
                           { param ("chance", "Chance", U::percent, 0, 100, 50),
                             param ("range", "Range", U::steps, 1, 12, 2),
                             choice ("direction", "Direction", 0, { "Both", "Up", "Down" }),
                             param ("skip", "Leave out", U::percent, 0, 100, 0) },
                           make<RandomDevice>));

    kinds.push_back (kind ("range", "Range", "Keeps notes between two pitches: leaves the rest out or folds them in.",
                           { param ("low", "Lowest", U::pitch, 0, 127, 36),
                             param ("high", "Highest", U::pitch, 0, 127, 96),
                             choice ("mode", "Outside", 1, { "Remove", "Fold in" }) },
                           make<RangeDevice>));

    kinds.push_back (kind ("euclidean", "Euclidean",
                           "Euclidean rhythms: plays the held notes, or one note, in evenly spread hits.",
                           { param ("steps", "Steps", U::number, 2, 32, 16),
                             param ("pulses", "Hits", U::number, 0, 32, 5),
                             param ("rotate", "Rotate", U::number, 0, 31, 0),
                             rate ("rate", "Rate", 10),
                             param ("gate", "Gate", U::percent, 10, 100, 50),
                             choice ("source", "Plays", 2, { "Held notes", "Held chord", "One note" }),
                             param ("note", "Note", U::pitch, 0, 127, 36),
                             param ("velocity", "Velocity", U::number, 1, 127, 100),
                             param ("accent", "Accent", U::number, 0, 40, 15) },
                           make<EuclidDevice>));

    kinds.push_back (kind ("followChords", "Follow Chords",
                           "Moves each note to the chord track's chord where it plays (Master Song Channel > Chords).",
                           { choice ("fit", "Fit", 0, { "Nearest", "Up", "Down" }),
                             choice ("part", "Part", 0,
                                     { "Any part: the nearest chord note", "Bass: the chord's root (or its bass)" }) },
                           make<FollowChordsDevice>));

    kinds.push_back (kind ("harmonize", "Harmonize", "Moves each note to the chord another track is playing.",
                           { param ("track", "Follows", U::track, 0, 10000000, 0),
                             choice ("fit", "Fit", 0, { "Nearest", "Up", "Down" }),
                             choice ("silent", "No chord there", 0, { "Last chord", "As played", "Leave out" }) },
                           make<HarmonizeDevice>));

    kinds.push_back (kind ("transposeMap", "Transpose Map",
                           "Turns each note into another: every D an F#, say, or leaves it out.", transposeMapParams(),
                           make<TransposeMapDevice>));

    auto magenta = kind ("magenta", "Magenta", "A Magenta model plays along: it hears what you play and answers.",
                         { choice ("bars", "Window", 1, { "1 bar", "2 bars", "4 bars", "8 bars" }),
                           choice ("mode", "Mode", 0, { "Answer", "Follow", "Loop" }),
                           param ("temperature", "Surprise", U::decimal, 0.1f, 2, 1),
                           param ("inKey", "In key", U::toggle, 0, 1, 1),
                           param ("thru", "Hear what I play", U::toggle, 0, 1, 1) },
                         makeMagenta);
    magenta.magenta = true;
    kinds.push_back (std::move (magenta));

    return kinds;
}

// Saved text, cut to its first 200 characters.
juce::String savedText (const juce::var& value)
{
    return value.toString().substring (0, 200);
}
} // namespace

juce::String ParamUnit::name (int unit)
{
    static const char* const names[] { "number", "percent", "semitones", "steps", "pitch", "rate",
                                       "choice", "toggle",  "ms",        "bars",  "decimal", "track" };
    return unit >= 0 && unit < (int) std::size (names) ? names[unit] : "number";
}

const std::vector<Kind>& catalogue()
{
    static const std::vector<Kind> kinds = makeCatalogue();
    return kinds;
}

const Kind* findKind (const juce::String& id)
{
    for (const auto& kind : catalogue())
        if (kind.id == id)
            return &kind;

    return nullptr;
}

const Kind* findToolKind (const juce::String& id)
{
    const auto* kind = findKind (id);
    return kind != nullptr && ! kind->magenta ? kind : nullptr;
}

const juce::StringArray& noteValues()
{
    static const juce::StringArray values { "1/1",         "1/2",  "1/2 dotted",  "1/2 triplet", "1/4",
                                            "1/4 dotted",  "1/4 triplet", "1/8", "1/8 dotted", "1/8 triplet",
                                            "1/16",        "1/16 dotted", "1/16 triplet", "1/32", "1/32 triplet",
                                            "1/64" };
    return values;
}

double noteValueLength (float index) noexcept
{
    static constexpr double lengths[] { 4.0,       2.0,   3.0,   4.0 / 3.0, 1.0,   1.5,        2.0 / 3.0, 0.5,
                                        0.75,      1.0 / 3.0, 0.25, 0.375,   1.0 / 6.0, 0.125, 1.0 / 12.0, 0.0625 };

    if (std::isnan (index) || index < 0.0f)
        return lengths[0];

    const double rounded = std::nearbyint ((double) index);
    return rounded > 15.0 ? lengths[15] : lengths[(size_t) rounded];
}

void setFallbackFactory (FallbackFactory factory) noexcept
{
    fallbackFactory.store (factory);
}

std::unique_ptr<Device> restoreDevice (const juce::String& typeId, const juce::var& state)
{
    const auto* kind = findKind (typeId);

    if (kind == nullptr)
    {
        const auto fallback = fallbackFactory.load();
        return fallback != nullptr ? fallback (typeId, state) : nullptr;
    }

    if (kind->factory == nullptr)
        return nullptr;

    auto device = kind->factory (*kind);

    if (device == nullptr)
        return nullptr;

    // Only numbers (and switches) count; a missing value keeps the default.
    if (const auto* saved = state["params"].getDynamicObject())
    {
        for (int i = 0; i < (int) kind->params.size() && i < Device::maxParams; ++i)
        {
            const auto& value = saved->getProperty (kind->params[(size_t) i].id);

            if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
                device->setParam (i, (float) (double) value);
        }
    }

    if (auto* magenta = dynamic_cast<MagentaDevice*> (device.get()))
    {
        magenta->tool = savedText (state["tool"]);
        magenta->toolName = savedText (state["toolName"]);
        magenta->generator.store ((bool) state["generator"]);
    }

    return device;
}
} // namespace MidiFx
