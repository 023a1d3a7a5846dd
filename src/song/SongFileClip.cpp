// The clip object of the song file, its stretch map and its effect.

#include "song/MidiClip.h"
#include "song/SongFile.h"

#include <cmath>

namespace
{
namespace Keys
{
const juce::Identifier start { "start" };
const juce::Identifier length { "length" };
const juce::Identifier offset { "offset" };
const juce::Identifier notes { "notes" };
const juce::Identifier muted { "muted" };
const juce::Identifier seed { "seed" };
const juce::Identifier pitchBend { "pitchBend" };
const juce::Identifier aftertouch { "aftertouch" };
const juce::Identifier envelopes { "envelopes" };
const juce::Identifier audioFile { "audioFile" };
const juce::Identifier audioOffset { "audioOffset" };
const juce::Identifier audioLength { "audioLength" };
const juce::Identifier gain { "gain" };
const juce::Identifier fadeIn { "fadeIn" };
const juce::Identifier fadeOut { "fadeOut" };
const juce::Identifier sourceFile { "sourceFile" };
const juce::Identifier sourceOffset { "sourceOffset" };
const juce::Identifier sourceLength { "sourceLength" };
const juce::Identifier sourceTempo { "sourceTempo" };
const juce::Identifier pitch { "pitch" };
const juce::Identifier reversed { "reversed" };
const juce::Identifier followTempo { "followTempo" };
const juce::Identifier warp { "warp" };
const juce::Identifier silence { "silence" };
const juce::Identifier effect { "effect" };
const juce::Identifier file { "file" };
const juce::Identifier pluginId { "pluginId" };
const juce::Identifier name { "name" };
const juce::Identifier format { "format" };
const juce::Identifier state { "state" };
} // namespace Keys

constexpr int pitchBendLow = -8192;
constexpr int pitchBendHigh = 8191;
constexpr int aftertouchLow = 0;
constexpr int aftertouchHigh = 127;

double numberAt (const juce::var& object, const juce::Identifier& key, double fallback)
{
    return SongFile::numberOr (object.getProperty (key, {}), fallback);
}

// A JSON bool; any other type is the wrong type and gives the fallback.
bool boolAt (const juce::var& object, const juce::Identifier& key, bool fallback)
{
    const auto value = object.getProperty (key, {});
    return value.isBool() ? static_cast<bool> (value) : fallback;
}

// The text of a key only when it holds a string; "audioFile": 5 names no file.
juce::String stringAt (const juce::var& object, const juce::Identifier& key)
{
    const auto value = object.getProperty (key, {});
    return value.isString() ? value.toString() : juce::String();
}

// The low 32 bits of a whole number, as a two's-complement integer would
// hold them (-1 gives 0xffffffff), without overflow for any finite value.
juce::uint32 low32Bits (double value)
{
    constexpr double span = 4294967296.0;
    auto rest = std::fmod (SongFile::roundHalfEven (value), span);

    if (rest < 0.0)
        rest += span;

    return static_cast<juce::uint32> (rest);
}

// JSON never gets a non-finite number: a value set to one by code is written
// as the key's default.
juce::var finite (double value, double fallback)
{
    return std::isfinite (value) ? value : fallback;
}

std::shared_ptr<const ClipEffect> readEffect (const juce::var& value)
{
    if (value.getDynamicObject() == nullptr) // a JSON array is no object here
        return nullptr;

    const auto id = value.getProperty (Keys::pluginId, {});

    if (! id.isString() || id.toString().isEmpty())
        return nullptr;

    auto effect = std::make_shared<ClipEffect>();
    effect->file = value.getProperty (Keys::file, {}).toString();
    effect->pluginId = id.toString();
    effect->name = value.getProperty (Keys::name, {}).toString();
    effect->format = value.getProperty (Keys::format, {}).toString();

    if (const auto text = value.getProperty (Keys::state, {}).toString(); text.isNotEmpty())
    {
        juce::MemoryBlock bytes;

        // A state that doesn't decode is dropped: the plugin starts from its
        // own defaults rather than from garbage.
        if (SongFile::fromBase64 (text, bytes))
            effect->state = std::move (bytes);
    }

    return effect;
}

juce::var writeEffect (const ClipEffect& effect)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (Keys::file, effect.file);
    object->setProperty (Keys::pluginId, effect.pluginId);
    object->setProperty (Keys::name, effect.name);
    object->setProperty (Keys::format, effect.format);

    if (effect.state.getSize() > 0)
        object->setProperty (Keys::state, SongFile::toBase64 (effect.state));

    return juce::var (object);
}

void readAudioKeys (const juce::var& object, MidiClip& clip, const juce::String& songFile)
{
    clip.audioOffset = numberAt (object, Keys::audioOffset, 0.0);
    clip.audioLength = numberAt (object, Keys::audioLength, 0.0);
    clip.gain = juce::jlimit (-60.0, 12.0, numberAt (object, Keys::gain, 0.0));
    clip.fadeIn = juce::jmax (0.0, numberAt (object, Keys::fadeIn, 0.0));
    clip.fadeOut = juce::jmax (0.0, numberAt (object, Keys::fadeOut, 0.0));

    if (const auto source = stringAt (object, Keys::sourceFile); source.isNotEmpty())
    {
        clip.sourceFile = SongFile::resolvePath (source, songFile);
        clip.sourceOffset = juce::jmax (0.0, numberAt (object, Keys::sourceOffset, 0.0));
        clip.sourceLength = juce::jmax (0.0, numberAt (object, Keys::sourceLength, 0.0));
        clip.sourceTempo = juce::jlimit (0.0, 400.0, numberAt (object, Keys::sourceTempo, 0.0));
        clip.pitch = juce::jlimit (-24.0, 24.0, numberAt (object, Keys::pitch, 0.0));
        clip.reversed = boolAt (object, Keys::reversed, false);
        clip.followTempo = boolAt (object, Keys::followTempo, false) && clip.sourceTempo > 0.0;
    }

    clip.warp = SongFile::readWarp (object.getProperty (Keys::warp, {}));
    clip.silence = SilenceSettings::fromVar (object.getProperty (Keys::silence, {}));
    clip.effect = readEffect (object.getProperty (Keys::effect, {}));
}

void writeAudioKeys (juce::DynamicObject& object, const MidiClip& clip, const juce::String& songFile)
{
    object.setProperty (Keys::audioFile, SongFile::storedPath (clip.audioFile, songFile));
    object.setProperty (Keys::audioOffset, finite (clip.audioOffset, 0.0));
    object.setProperty (Keys::audioLength, finite (clip.audioLength, 0.0));
    object.setProperty (Keys::gain, finite (clip.gain, 0.0));
    object.setProperty (Keys::fadeIn, finite (clip.fadeIn, 0.0));
    object.setProperty (Keys::fadeOut, finite (clip.fadeOut, 0.0));

    if (clip.sourceFile.isNotEmpty())
    {
        object.setProperty (Keys::sourceFile, SongFile::storedPath (clip.sourceFile, songFile));
        object.setProperty (Keys::sourceOffset, finite (clip.sourceOffset, 0.0));
        object.setProperty (Keys::sourceLength, finite (clip.sourceLength, 0.0));
        object.setProperty (Keys::sourceTempo, finite (clip.sourceTempo, 0.0));
        object.setProperty (Keys::pitch, finite (clip.pitch, 0.0));
        object.setProperty (Keys::reversed, clip.reversed);
        object.setProperty (Keys::followTempo, clip.followTempo);
    }

    if (! clip.warp.empty())
    {
        juce::Array<juce::var> points;

        for (const auto& p : clip.warp)
            if (std::isfinite (p.x) && std::isfinite (p.y))
                points.add (juce::Array<juce::var> { juce::var (p.x), juce::var (p.y) });

        object.setProperty (Keys::warp, points);
    }

    if (clip.silence.on)
        object.setProperty (Keys::silence, clip.silence.toVar());

    if (clip.effect != nullptr)
        object.setProperty (Keys::effect, writeEffect (*clip.effect));
}
} // namespace

namespace SongFile
{
std::vector<WarpPoint> readWarp (const juce::var& value)
{
    std::vector<WarpPoint> map;
    const auto* elements = value.getArray();

    if (elements == nullptr)
        return map;

    for (const auto& element : *elements)
    {
        const auto* pair = element.getArray();

        if (pair == nullptr || pair->size() < 2)
            continue;

        const WarpPoint point { numberOr ((*pair)[0], -1.0), numberOr ((*pair)[1], -1.0) };

        if (point.x < 0.0 || point.y < 0.0
            || (! map.empty() && (point.x <= map.back().x || point.y < map.back().y)))
            return {};

        map.push_back (point);
    }

    return map;
}

MidiClip readClip (const juce::var& object, const juce::String& songFile)
{
    MidiClip clip;

    if (const auto audio = stringAt (object, Keys::audioFile); audio.isNotEmpty())
    {
        clip.audioFile = resolvePath (audio, songFile);
        readAudioKeys (object, clip, songFile);
    }

    clip.start = juce::jmax (0.0, numberAt (object, Keys::start, 0.0));
    clip.length = numberAt (object, Keys::length, 4.0);
    clip.offset = numberAt (object, Keys::offset, 0.0);
    clip.muted = boolAt (object, Keys::muted, false);
    clip.seed = low32Bits (numberAt (object, Keys::seed, 0.0));

    if (const auto* notes = object.getProperty (Keys::notes, {}).getArray())
    {
        clip.notes.reserve (static_cast<size_t> (notes->size()));

        for (const auto& element : *notes)
            if (MidiNote note; MidiNote::fromVar (element, note))
                clip.notes.push_back (note);
    }

    clip.pitchBend = readControlPoints (object.getProperty (Keys::pitchBend, {}), pitchBendLow, pitchBendHigh);
    clip.aftertouch = readControlPoints (object.getProperty (Keys::aftertouch, {}), aftertouchLow, aftertouchHigh);
    clip.envelopes = envelopesFromVar (object.getProperty (Keys::envelopes, {}), clip.isAudio());
    return clip;
}

juce::var writeClip (const MidiClip& clip, const juce::String& songFile)
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);

    object->setProperty (Keys::start, finite (clip.start, 0.0));
    object->setProperty (Keys::length, finite (clip.length, 4.0));
    object->setProperty (Keys::offset, finite (clip.offset, 0.0));

    juce::Array<juce::var> notes;
    notes.ensureStorageAllocated (static_cast<int> (clip.notes.size()));

    for (const auto& note : clip.notes)
        notes.add (note.toVar());

    object->setProperty (Keys::notes, notes);

    if (clip.muted)
        object->setProperty (Keys::muted, true);

    if (clip.seed != 0)
        object->setProperty (Keys::seed, static_cast<juce::int64> (clip.seed));

    if (! clip.pitchBend.empty())
        object->setProperty (Keys::pitchBend, writeControlPoints (clip.pitchBend));

    if (! clip.aftertouch.empty())
        object->setProperty (Keys::aftertouch, writeControlPoints (clip.aftertouch));

    if (! clip.envelopes.empty())
        object->setProperty (Keys::envelopes, envelopesToVar (clip.envelopes));

    if (clip.isAudio())
        writeAudioKeys (*object, clip, songFile);

    return result;
}
} // namespace SongFile

namespace SongFile
{
juce::String toBase64 (const juce::MemoryBlock& bytes)
{
    return juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
}

bool fromBase64 (const juce::String& text, juce::MemoryBlock& bytes)
{
    const auto length = text.length();

    if (length % 4 != 0)
        return false;

    const auto firstPad = text.indexOfChar ('=');

    if (firstPad >= 0 && (firstPad < length - 2 || ! text.substring (firstPad).containsOnly ("=")))
        return false;

    juce::MemoryBlock decoded;
    juce::MemoryOutputStream out (decoded, false);

    if (! juce::Base64::convertFromBase64 (out, text))
        return false;

    out.flush();
    bytes = std::move (decoded);
    return true;
}
} // namespace SongFile
