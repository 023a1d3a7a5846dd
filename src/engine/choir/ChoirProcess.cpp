#include "engine/choir/Choir.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double halfPi = 1.57079632679489661923;
constexpr int64_t declick = AudioPlaylist::declickSamples;

// A gain ramped linearly from `from` to `to` over count samples, the last
// sample reaching `to`.
void addRamped (float* destination, const float* source, int count, float from, float to) noexcept
{
    const float step = (to - from) / (float) count;

    for (int j = 0; j < count; ++j)
        destination[j] += source[j] * (from + step * (float) (j + 1));
}

float levelGain (float db, float silentAt) noexcept
{
    return db > silentAt ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// The playlist's edge ramps and fades of one item at sample h of the item.
float itemShape (const AudioPlaylist::Item& item, int64_t h) noexcept
{
    float gain = item.gain;
    const int64_t remaining = item.length - h;

    int64_t ramp = std::min (remaining, declick);
    if (h < ramp)
        ramp = h;
    if (ramp < declick)
        gain *= (float) ramp / (float) declick;

    if (h < item.fadeIn)
        gain *= (float) std::sin ((double) h * halfPi / (double) item.fadeIn);

    if (remaining < item.fadeOut)
        gain *= (float) std::sin ((double) remaining * halfPi / (double) item.fadeOut);

    return gain;
}
} // namespace

void Choir::process (const AudioPlaylist* trackPlaylist, const Transport& transport, float* left, float* right,
                     int numSamples) noexcept
{
    if (numSamples < 1 || left == nullptr || right == nullptr || sampleRate <= 0.0
        || captureBuffer.size() < (size_t) chunkSamples)
        return;

    // The lead: the track's own vocal, at its level even when no voice sings.
    const float lead = levelGain (settings.lead, -60.0f);

    if (lead != 1.0f || leadGain != 1.0f)
    {
        const float step = (lead - leadGain) / (float) numSamples;

        for (int j = 0; j < numSamples; ++j)
        {
            const float gain = leadGain + step * (float) (j + 1);
            left[j] *= gain;
            right[j] *= gain;
        }
    }

    leadGain = lead;

    loopOn = transport.loopActive;
    loopStart = transport.loopStartSample;
    loopEnd = transport.loopEndSample;

    const auto segments = transport.getSegments();

    if (segments.empty() || settings.voiceCount < 1)
    {
        running = false;
        return;
    }

    playlist = trackPlaylist;
    warmUpsLeft = warmUpsPerBlock;

    for (const auto& segment : segments)
    {
        int64_t h = segment.offset;
        if (h < 0 || h >= numSamples)
            continue;

        int64_t remaining = std::min<int64_t> (segment.numSamples, numSamples - h);
        int64_t m = segment.startSample;

        while (remaining > 0)
        {
            // In step when the output continues where capture says it does.
            bool resyncNow = ! running;

            if (! resyncNow)
            {
                int64_t source = 0;
                resyncNow = lookahead >= 1 ? ! sourceOf (renderTime, source) || source != m : m != captureSource;
            }

            if (resyncNow)
                resync (m);

            auto chunk = (int) std::min<int64_t> (remaining, chunkSamples);

            if (lookahead >= 1)
            {
                chunk = (int) std::min<int64_t> (chunk, windowRemaining (renderTime));

                if (chunk < 1)
                {
                    resync (m);
                    chunk = (int) std::min<int64_t> ({ remaining, chunkSamples, windowRemaining (renderTime) });

                    if (chunk < 1)
                        break;
                }
            }

            renderChunk (left + h, right + h, chunk);

            renderTime += chunk;
            m += chunk;
            h += chunk;
            remaining -= chunk;
            dropWindowsBefore (renderTime);
        }
    }

    playlist = nullptr;
}

//==============================================================================
void Choir::resync (int64_t songPosition) noexcept
{
    captureSource = songPosition;
    windowCount = 0;
    running = true;

    if (lookahead < 1)
    {
        captureTime = renderTime;
        return;
    }

    renderTime = 0;
    captureTime = 0;
    leadNote = -1.0f;
    detectedPitch = -1.0f;
    tracker.reset();

    // Capture runs ahead of the output from here on.
    capture (lookaheadBuffer.data(), lookahead);

    for (auto& engine : voiceEngines)
        if (engine != nullptr)
            engine->fresh = true;

    hallReverb.reset();
}

void Choir::capture (float* destination, int count) noexcept
{
    const auto startTime = captureTime;
    int done = 0;

    while (done < count)
    {
        int64_t length = count - done;
        bool wraps = false;

        // Capture wraps at the loop end just as the transport does.
        if (loopOn && loopStart < loopEnd && captureSource < loopEnd && captureSource + length >= loopEnd)
        {
            length = loopEnd - captureSource;
            wraps = true;
        }

        readVocal (captureSource, (int) length, destination + done);
        noteWindow (captureSource, length);

        captureTime += length;
        captureSource = wraps ? loopStart : captureSource + length;
        done += (int) length;
    }

    tracker.push (destination, count, startTime);
}

void Choir::noteWindow (int64_t source, int64_t length) noexcept
{
    if (windowCount > 0)
    {
        auto& last = windows[(size_t) windowCount - 1];

        if (last.choirTime + last.length == captureTime && last.source + last.length == source)
        {
            last.length += length;
            return;
        }
    }

    if (windowCount == maxWindows)
    {
        // Lost track of where the output comes from: the next chunk starts afresh.
        running = false;
        return;
    }

    windows[(size_t) windowCount++] = { captureTime, source, length };
}

bool Choir::sourceOf (int64_t time, int64_t& source) const noexcept
{
    for (int i = 0; i < windowCount; ++i)
    {
        const auto& window = windows[(size_t) i];

        if (window.choirTime <= time && time < window.choirTime + window.length)
        {
            source = window.source + (time - window.choirTime);
            return true;
        }
    }

    return false;
}

int64_t Choir::windowRemaining (int64_t time) const noexcept
{
    for (int i = 0; i < windowCount; ++i)
    {
        const auto& window = windows[(size_t) i];

        if (window.choirTime <= time && time < window.choirTime + window.length)
            return window.choirTime + window.length - time;
    }

    return 0;
}

void Choir::dropWindowsBefore (int64_t time) noexcept
{
    int kept = 0;

    for (int i = 0; i < windowCount; ++i)
        if (windows[(size_t) i].choirTime + windows[(size_t) i].length > time)
            windows[(size_t) kept++] = windows[(size_t) i];

    windowCount = kept;
}

void Choir::readVocal (int64_t start, int count, float* destination) const noexcept
{
    std::fill (destination, destination + count, 0.0f);

    if (playlist == nullptr || count < 1)
        return;

    const int64_t end = start + count;

    for (const auto& item : playlist->items)
    {
        if (item.data == nullptr || item.length <= 0)
            continue;

        const auto& data = *item.data;
        const int channels = data.numChannels();
        const int64_t frames = data.numFrames();
        const int64_t itemEnd = item.start + item.length;

        if (channels < 1 || frames < 1 || ! (item.start < end && start < itemEnd))
            continue;

        const float* sourceL = data.samples.getReadPointer (0);
        const float* sourceR = data.samples.getReadPointer (channels > 1 ? 1 : 0);
        const int64_t first = std::max (start, item.start) - start;
        const int64_t last = std::min (end, itemEnd) - start;

        for (int64_t j = first; j < last; ++j)
        {
            const int64_t h = start + j - item.start;
            const int64_t index = item.offset + h;

            if (index < 0 || index >= frames)
                continue;

            destination[j] += 0.5f * (sourceL[index] + sourceR[index]) * itemShape (item, h);
        }
    }
}

void Choir::readThroughWindows (int64_t fromTime, int count, float* destination) const noexcept
{
    std::fill (destination, destination + count, 0.0f);
    const int64_t toTime = fromTime + count;

    for (int i = 0; i < windowCount; ++i)
    {
        const auto& window = windows[(size_t) i];
        const int64_t first = std::max (fromTime, window.choirTime);
        const int64_t last = std::min (toTime, window.choirTime + window.length);

        if (first < last)
            readVocal (window.source + (first - window.choirTime), (int) (last - first),
                       destination + (first - fromTime));
    }
}

//==============================================================================
void Choir::renderChunk (float* left, float* right, int count) noexcept
{
    capture (captureBuffer.data(), count);

    // What the lead sings where the voices' output comes from: the tracker's
    // newest estimate at that capture time, kept unless it moves by more
    // than 0.75 semitones so the voices don't warble between neighbours.
    const int64_t heard = captureTime - analysisDelay - count / 2;

    if (const auto* estimate = tracker.resultAt (heard); estimate != nullptr && estimate->note > 0.0f)
    {
        detectedPitch = estimate->note;

        if (leadNote < 0.0f || std::abs (estimate->note - leadNote) > 0.75f)
            leadNote = std::round (estimate->note);
    }

    int64_t songPosition = 0;
    const bool hasPosition = sourceOf (heard, songPosition);

    std::fill_n (choirLeft.data(), count, 0.0f);
    std::fill_n (choirRight.data(), count, 0.0f);

    const int voices = std::min (maxVoices, settings.voiceCount);
    bool anySolo = false;

    for (int i = 0; i < voices; ++i)
        anySolo = anySolo || settings.voices[(size_t) i].solo;

    int audibleCount = 0;

    for (int i = 0; i < voices; ++i)
    {
        const auto& voice = settings.voices[(size_t) i];
        if (! voice.mute && (! anySolo || voice.solo))
            ++audibleCount;
    }

    const float norm = 1.0f / std::sqrt ((float) std::max (1, audibleCount));

    for (int i = 0; i < voices; ++i)
    {
        auto* engine = voiceEngines[(size_t) i].get();
        if (engine == nullptr || ! engine->prepared)
            continue;

        const auto& voice = settings.voices[(size_t) i];

        if (engine->fresh)
        {
            // Warm-ups are costly: a few a block, the rest wait silent.
            if (warmUpsLeft == 0)
                continue;

            warmUp (*engine, voice);
            --warmUpsLeft;
        }

        const bool audible = ! voice.mute && (! anySolo || voice.solo);
        singVoice (*engine, voice, audible, norm, hasPosition, songPosition, count);
    }

    for (int i = std::max (0, voices); i < maxVoices; ++i)
        if (voiceEngines[(size_t) i] != nullptr)
            voiceEngines[(size_t) i]->fresh = true;

    runHall (count);

    const float gain = levelGain (settings.choir, -100.0f);
    addRamped (left, choirLeft.data(), count, choirGain, gain);
    addRamped (right, choirRight.data(), count, choirGain, gain);
    choirGain = gain;
}

void Choir::runHall (int count) noexcept
{
    const float wet = settings.hall * 0.55f;

    if (wet != hallParameters.wetLevel)
    {
        hallParameters.wetLevel = wet;
        hallParameters.dryLevel = 1.0f - settings.hall * 0.3f;
        hallReverb.setParameters (hallParameters);
    }

    if (settings.hall > 0.001f)
        hallReverb.processStereo (choirLeft.data(), choirRight.data(), count);
}
