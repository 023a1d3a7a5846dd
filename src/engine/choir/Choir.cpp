#include "engine/choir/Choir.h"

#include <algorithm>
#include <cmath>

namespace
{
// The hall as a choir starts: a large room, not yet mixed in.
juce::Reverb::Parameters hallAtRest()
{
    juce::Reverb::Parameters hall;
    hall.roomSize = 0.78f;
    hall.damping = 0.5f;
    hall.wetLevel = 0.0f;
    hall.dryLevel = 1.0f;
    hall.width = 1.0f;
    hall.freezeMode = 0.0f;
    return hall;
}
} // namespace

Choir::Choir()
{
    hallParameters = hallAtRest();
    hallReverb.setParameters (hallParameters);
}

Choir::~Choir() = default;

void Choir::prepare (double rate)
{
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 48000.0;

    // A probe configured like every voice tells how far capture must run ahead.
    Stretcher probe;
    probe.configure (1, ChoirVoice::blockSamplesFor (sampleRate), ChoirVoice::intervalSamplesFor (sampleRate), true);
    lookahead = probe.inputLatency() + probe.outputLatency();
    analysisDelay = probe.inputLatency();

    for (auto& engine : voiceEngines)
        if (engine != nullptr)
            engine->prepare (sampleRate, lookahead);

    tracker.prepare (sampleRate);

    captureBuffer.assign ((size_t) chunkSamples, 0.0f);
    choirLeft.assign ((size_t) chunkSamples, 0.0f);
    choirRight.assign ((size_t) chunkSamples, 0.0f);
    lookaheadBuffer.assign ((size_t) std::max (1, lookahead), 0.0f);

    hallReverb.setSampleRate (sampleRate);
    hallParameters = hallAtRest();
    hallReverb.setParameters (hallParameters);
    hallReverb.reset();

    running = false;
    windowCount = 0;
}

std::unique_ptr<Choir> Choir::makePending (const ChoirSettings& newSettings) const
{
    auto pending = std::make_unique<Choir>();
    pending->settings = newSettings;

    const auto used = juce::jlimit (0, maxVoices, newSettings.voiceCount);

    for (int i = 0; i < used; ++i)
    {
        if (voiceEngines[(size_t) i] != nullptr)
            continue;

        auto engine = std::make_unique<ChoirVoice> (i);

        // A choir that hasn't met a sample rate prepares its voices when it does.
        if (sampleRate > 0.0)
            engine->prepare (sampleRate, lookahead);

        pending->voiceEngines[(size_t) i] = std::move (engine);
    }

    return pending;
}

void Choir::takeSettings (Choir& pending) noexcept
{
    settings = pending.settings;

    // Places that already sing keep their voice; a voice that comes back
    // after its place went unused keeps its engine too.
    for (size_t i = 0; i < voiceEngines.size(); ++i)
        if (voiceEngines[i] == nullptr && pending.voiceEngines[i] != nullptr)
            voiceEngines[i] = std::move (pending.voiceEngines[i]);
}

Choir::SettingsChange Choir::giveSettings (std::unique_ptr<Choir>& slot, const ChoirSettings& settings, double rate,
                                           juce::SpinLock& lock)
{
    // Everything the audio thread will read is made here, before the lock.
    std::unique_ptr<Choir> created;

    if (slot == nullptr)
    {
        created = std::make_unique<Choir>();
        created->prepare (rate);
    }

    auto& choir = created != nullptr ? *created : *slot;

    SettingsChange change;
    change.changed = created != nullptr || ! (choir.settings == settings);
    change.chordTrackChanged = created != nullptr || choir.settings.chordTrack != settings.chordTrack;
    auto pending = choir.makePending (settings);

    {
        const juce::SpinLock::ScopedLockType hold (lock);

        choir.takeSettings (*pending);

        if (created != nullptr)
            slot = std::move (created);
    }

    // Voices built for places that already had one go with the pending choir.
    pending.reset();
    return change;
}

bool Choir::followHarmony (const TempoMap& songChannel, const std::vector<MidiClip>* chordClips, double rate,
                           juce::SpinLock& lock)
{
    auto built = std::make_unique<ChoirHarmony> (ChoirHarmony::build (songChannel, chordClips, rate));

    if (const auto* published = harmony.live().get(); published != nullptr && *published == *built)
        return false;

    harmony.publish (lock, std::move (built));
    return true;
}
