#include "engine/choir/Choir.h"

#include "song/SongFile.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <limits>

namespace
{
const char* const modeNames[] { "scale", "chord", "semitones" };

float readFloat (const juce::var& object, const char* key, float fallback, float low, float high)
{
    const auto value = SongFile::numberOr (object.getProperty (key, {}), fallback);
    return (float) juce::jlimit ((double) low, (double) high, value);
}

int readInt (const juce::var& object, const char* key, int fallback, int low, int high)
{
    return SongFile::roundedInt (SongFile::numberOr (object.getProperty (key, {}), fallback), low, high);
}

// A switch: true or false, or a number (not 0 = on).
bool readBool (const juce::var& object, const char* key, bool fallback)
{
    const auto value = object.getProperty (key, {});

    if (value.isBool())
        return (bool) value;

    const auto number = SongFile::numberOr (value, std::numeric_limits<double>::quiet_NaN());
    return std::isnan (number) ? fallback : number != 0.0;
}

// "chord" and "semitones" by name (or 1 and 2); anything else counts in scale steps.
int readMode (const juce::var& value)
{
    if (value.isString())
    {
        const auto name = value.toString();
        if (name == modeNames[ChoirSettings::chordMode])
            return ChoirSettings::chordMode;
        if (name == modeNames[ChoirSettings::semitonesMode])
            return ChoirSettings::semitonesMode;
        return ChoirSettings::scaleMode;
    }

    return SongFile::roundedInt (SongFile::numberOr (value, 0.0), ChoirSettings::scaleMode,
                                 ChoirSettings::semitonesMode);
}

ChoirSettings::Voice readVoice (const juce::var& object)
{
    ChoirSettings::Voice voice;
    voice.female = readBool (object, "female", false);
    voice.character = readFloat (object, "character", 0.0f, -1.0f, 1.0f);
    voice.mode = readMode (object.getProperty ("mode", {}));

    const auto limit = ChoirSettings::intervalLimit (voice.mode);
    voice.interval = readInt (object, "interval", 0, -limit, limit);
    voice.octave = readInt (object, "octave", 0, -2, 2);
    voice.level = readFloat (object, "level", 0.0f, -36.0f, 6.0f);
    voice.pan = readFloat (object, "pan", 0.0f, -1.0f, 1.0f);
    voice.mute = readBool (object, "mute", false);
    voice.solo = readBool (object, "solo", false);
    return voice;
}

// JSON never carries a non-finite number: such a value is written as its
// default. The rest are written with the fewest digits that read back as the
// same float, so the file says 0.8 rather than 0.800000011920929.
double writtenNumber (float value, float fallback)
{
    if (! std::isfinite (value))
        value = fallback;

    char text[32] {};
    const auto written = std::to_chars (text, text + sizeof (text) - 1, value);
    *written.ptr = 0;
    return std::strtod (text, nullptr);
}

juce::var writeVoice (const ChoirSettings::Voice& voice)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("female", voice.female);
    object->setProperty ("character", writtenNumber (voice.character, 0.0f));
    object->setProperty ("mode", modeNames[juce::jlimit (0, 2, voice.mode)]);
    object->setProperty ("interval", voice.interval);
    object->setProperty ("octave", voice.octave);
    object->setProperty ("level", writtenNumber (voice.level, 0.0f));
    object->setProperty ("pan", writtenNumber (voice.pan, 0.0f));
    object->setProperty ("mute", voice.mute);
    object->setProperty ("solo", voice.solo);
    return juce::var (object);
}

// A new choir track: two high female voices above, two male voices around the lead.
ChoirSettings newChoirTrackSettings()
{
    struct Start
    {
        bool female;
        int interval, octave;
        float pan;
    };

    static constexpr Start starts[] { { true, 2, 1, -0.6f }, { true, 0, 1, 0.6f },
                                      { false, 2, 0, -0.25f }, { false, -3, 0, 0.25f } };
    ChoirSettings settings;

    for (const auto& start : starts)
    {
        auto& voice = settings.voices[(size_t) settings.voiceCount++];
        voice.female = start.female;
        voice.interval = start.interval;
        voice.octave = start.octave;
        voice.pan = start.pan;
    }

    return settings;
}
} // namespace

int ChoirSettings::intervalLimit (int mode) noexcept
{
    return mode == chordMode ? 4 : (mode == semitonesMode ? 24 : 7);
}

bool ChoirSettings::operator== (const ChoirSettings& other) const
{
    if (leadFemale != other.leadFemale || lead != other.lead || choir != other.choir || spread != other.spread
        || timing != other.timing || pitch != other.pitch || vibrato != other.vibrato || hall != other.hall
        || chordTrack != other.chordTrack || voiceCount != other.voiceCount)
        return false;

    const auto used = (size_t) juce::jlimit (0, maxVoices, voiceCount);
    return std::equal (voices.begin(), voices.begin() + (std::ptrdiff_t) used, other.voices.begin());
}

ChoirSettings ChoirSettings::fromVar (const juce::var& json)
{
    // An array counts as an object to the toolkit's var; not here.
    if (json.getDynamicObject() == nullptr)
        return newChoirTrackSettings();

    ChoirSettings settings;
    settings.leadFemale = readBool (json, "leadFemale", false);
    settings.lead = readFloat (json, "lead", 0.0f, -60.0f, 6.0f);
    settings.choir = readFloat (json, "choir", 0.0f, -36.0f, 12.0f);
    settings.spread = readFloat (json, "spread", 0.8f, 0.0f, 1.0f);
    settings.timing = readFloat (json, "timing", 0.5f, 0.0f, 1.0f);
    settings.pitch = readFloat (json, "pitch", 0.4f, 0.0f, 1.0f);
    settings.vibrato = readFloat (json, "vibrato", 0.2f, 0.0f, 1.0f);
    settings.hall = readFloat (json, "hall", 0.25f, 0.0f, 1.0f);
    settings.chordTrack = readInt (json, "chordTrack", 0, 0, std::numeric_limits<int>::max());

    if (const auto* list = json.getProperty ("voices", {}).getArray())
        for (const auto& entry : *list)
            if (entry.getDynamicObject() != nullptr && settings.voiceCount < maxVoices)
                settings.voices[(size_t) settings.voiceCount++] = readVoice (entry);

    return settings;
}

juce::var ChoirSettings::toVar() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("leadFemale", leadFemale);
    object->setProperty ("lead", writtenNumber (lead, 0.0f));
    object->setProperty ("choir", writtenNumber (choir, 0.0f));
    object->setProperty ("spread", writtenNumber (spread, 0.8f));
    object->setProperty ("timing", writtenNumber (timing, 0.5f));
    object->setProperty ("pitch", writtenNumber (pitch, 0.4f));
    object->setProperty ("vibrato", writtenNumber (vibrato, 0.2f));
    object->setProperty ("hall", writtenNumber (hall, 0.25f));
    object->setProperty ("chordTrack", chordTrack);

    const auto used = juce::jlimit (0, maxVoices, voiceCount);

    if (used > 0)
    {
        juce::Array<juce::var> list;
        for (int i = 0; i < used; ++i)
            list.add (writeVoice (voices[(size_t) i]));

        object->setProperty ("voices", list);
    }

    return juce::var (object);
}

ChoirSettings ChoirSettings::clamped() const
{
    // The JSON path already applies every rule a value from outside needs.
    return fromVar (toVar());
}

ChoirSettings ChoirSettings::forTrack (int trackId) const
{
    auto settings = clamped();

    if (settings.chordTrack == trackId)
        settings.chordTrack = 0;

    return settings;
}
