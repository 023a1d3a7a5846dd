#include "song/MidiClip.h"

#include "song/SongFile.h"

#include <cmath>

namespace
{
const juce::Identifier thresholdKey { "threshold" };
const juce::Identifier shortestKey { "shortest" };
const juce::Identifier fadeKey { "fade" };

double finiteOr (double value, double fallback)
{
    return std::isfinite (value) ? value : fallback;
}

int effectSerial (const MidiClip& clip)
{
    return clip.effect != nullptr ? clip.effect->serial : 0;
}
} // namespace

SilenceSettings SilenceSettings::fromVar (const juce::var& value)
{
    SilenceSettings settings;

    if (value.getDynamicObject() == nullptr) // a JSON array is no object here
        return settings;

    settings.on = true;
    settings.threshold = juce::jlimit (-120.0, 0.0, SongFile::numberOr (value.getProperty (thresholdKey, {}), -50.0));
    settings.shortest = juce::jlimit (0.01, 10.0, SongFile::numberOr (value.getProperty (shortestKey, {}), 0.15));
    settings.fade = juce::jlimit (0.001, 1.0, SongFile::numberOr (value.getProperty (fadeKey, {}), 0.01));
    return settings;
}

juce::var SilenceSettings::toVar() const
{
    const SilenceSettings defaults;
    auto* object = new juce::DynamicObject();
    object->setProperty (thresholdKey, finiteOr (threshold, defaults.threshold));
    object->setProperty (shortestKey, finiteOr (shortest, defaults.shortest));
    object->setProperty (fadeKey, finiteOr (fade, defaults.fade));
    return juce::var (object);
}

bool SilenceSettings::equals (const SilenceSettings& a, const SilenceSettings& b)
{
    if (a.on != b.on)
        return false;

    if (! a.on)
        return true;

    return a.threshold == b.threshold && a.shortest == b.shortest && a.fade == b.fade;
}

bool MidiClip::followsTempo() const noexcept
{
    return followTempo && sourceTempo > 0.0 && sourceFile.isNotEmpty();
}

bool MidiClip::operator== (const MidiClip& other) const
{
    return id == other.id
        && start == other.start
        && length == other.length
        && offset == other.offset
        && muted == other.muted
        && seed == other.seed
        && notes == other.notes
        && pitchBend == other.pitchBend
        && aftertouch == other.aftertouch
        && audioFile == other.audioFile
        && audioOffset == other.audioOffset
        && audioLength == other.audioLength
        && gain == other.gain
        && fadeIn == other.fadeIn
        && fadeOut == other.fadeOut
        && sourceFile == other.sourceFile
        && sourceOffset == other.sourceOffset
        && sourceLength == other.sourceLength
        && sourceTempo == other.sourceTempo
        && pitch == other.pitch
        && reversed == other.reversed
        && followTempo == other.followTempo
        && effectSerial (*this) == effectSerial (other)
        && warp == other.warp
        && SilenceSettings::equals (silence, other.silence)
        && envelopes == other.envelopes;
}
