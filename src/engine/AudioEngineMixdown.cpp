#include "engine/AudioEngine.h"

#include "services/mp3/LameLibrary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

// Offline renders: their start and finish on the message thread, and the
// render's thread, which drives the block render and writes the outputs.

namespace
{
bool sameRate (double a, double b)
{
    return std::abs (a - b) <= std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
}

// WAV at the device's rate is written as it renders; anything else renders
// into float WAVs that are converted at the end.
bool rendersDirect (const MixdownSettings& settings, double deviceRate)
{
    return settings.format == 0 && (! (settings.sampleRate > 0.0) || sameRate (settings.sampleRate, deviceRate));
}

constexpr int64_t maxTailSeconds = 30;
} // namespace

//==============================================================================
juce::String AudioEngine::startMixdown (MixdownSettings settings)
{
    if (mixdownThread != nullptr)
        return "An export is already running.";

    if (showRequested.load())
        return "Not while the Live Show has the outputs: leave its tab, with its decks, recording and stream stopped.";

    if (samplingAttached.load())
        return "Not while the Sampling Studio is sampling: let it finish, or stop it, first.";

    if (! deviceRunning.load() || ! (sampleRate > 0.0) || blockSize <= 0)
        return "Open an audio device first: the mixdown renders at its sample rate.";

    if (! (settings.start >= 0.0 && settings.start < settings.end))
        return "There's nothing to export in that range.";

    if (settings.trackId != 0)
    {
        if (findTrack (settings.trackId) == nullptr)
            return "That track isn't in the song any more.";
        if (settings.trackFile.isEmpty())
            return "Choose where the track render goes.";

        // A track render is always 32-bit float WAV at the device's rate.
        settings.mainFile.clear();
        settings.stems.clear();
        settings.unmasteredFile.clear();
        settings.format = 0;
        settings.bits = 32;
        settings.sampleRate = 0.0;
    }
    else
    {
        if (settings.mainFile.isEmpty() && settings.stems.empty())
            return "Choose where the mixdown goes.";

        for (const auto& stem : settings.stems)
            if ((stem.channelId != 0 && findTrack (stem.channelId) == nullptr) || stem.file.isEmpty())
                return "A stem's channel isn't in the song any more.";
    }

    if (settings.format == 3)
        if (const auto& problem = LameLibrary::get().error(); problem.isNotEmpty())
            return problem;

    if (settings.bits != 16 && settings.bits != 32)
        settings.bits = 24;
    settings.kbps = std::clamp (settings.kbps, 64, 320);
    if (! (settings.sampleRate >= 8000.0 && settings.sampleRate <= 384000.0))
        settings.sampleRate = 0.0;

    // Every output, and every file the render writes on the way: each must
    // lie in the folder it names, and no two may be one file.
    std::vector<juce::String> outputs;
    if (settings.mainFile.isNotEmpty())
        outputs.push_back (settings.mainFile);
    for (const auto& stem : settings.stems)
        outputs.push_back (stem.file);
    if (settings.trackId != 0)
        outputs.push_back (settings.trackFile);
    if (settings.unmasteredFile.isNotEmpty())
        outputs.push_back (settings.unmasteredFile);

    const bool direct = rendersDirect (settings, sampleRate);
    std::set<juce::String> taken;
    for (const auto& path : outputs)
    {
        if (! MixdownFiles::staysInItsFolder (path))
            return "A mixdown file must lie inside its folder: " + path;

        const juce::File file (path);
        std::vector<juce::File> names { file, MixdownFiles::pendingFileFor (file) };
        if (! direct)
            names.push_back (MixdownFiles::renderingFileFor (file));

        for (const auto& name : names)
            if (! taken.insert (name.getFullPathName()).second)
                return "Two parts of this mixdown would go to the same file: " + file.getFullPathName();
    }

    const double startSeconds = secondsAt (settings.start);
    const double endSeconds = secondsAt (settings.end);
    const auto rangeLength = (int64_t) std::llround (std::max (0.0, endSeconds - startSeconds) * sampleRate);
    const double tail = std::isfinite (settings.tail) ? std::clamp (settings.tail, 0.0, (double) maxTailSeconds) : 0.0;
    const auto tailLength = (int64_t) std::llround (tail * sampleRate);

    for (const auto& path : outputs)
    {
        const auto folder = juce::File (path).getParentDirectory();
        if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
            return "Couldn't make the folder " + folder.getFullPathName();
    }

    launchMixdown (std::move (settings), rangeLength, rangeLength + tailLength);
    return {};
}

bool AudioEngine::startMixdownThread (int64_t rangeLength, int64_t renderLength)
{
    if (mixdownThread != nullptr || ! deviceRunning.load() || sampleRate <= 0.0 || blockSize <= 0)
        return false;

    MixdownSettings settings;
    settings.start = songTransport.getState().ppq;
    launchMixdown (std::move (settings), rangeLength, renderLength);
    return true;
}

void AudioEngine::launchMixdown (MixdownSettings settings, int64_t rangeLength, int64_t renderLength)
{
    const auto state = songTransport.getState();
    savedPlaying = state.playing;
    savedLoopOn = state.loop;
    savedMetronomeOn = state.metronome;
    savedPosition = state.ppq;
    savedLoopStart = state.loopStart;
    savedLoopEnd = state.loopEnd;
    savedMetronomeVolume = state.metronomeVolume;

    songTransport.recordOn.store (false);
    stopPreview();

    // The plan the render keeps (an offline render plans nothing new).
    planLatencies();

    // From here on the device callback plays silence. It raises inCallback
    // before it reads offlineRender: once inCallback has fallen, no block of
    // it is under way and none will render, so the device and the render
    // never both run renderBlock. The render's first block starts every
    // track and every compensation line from silence.
    setOfflineRender (true);
    while (inCallback.load())
        juce::Thread::sleep (1);

    for (auto& track : trackList)
        if (track != nullptr)
            track->midiResetPending.store (true);

    songTransport.recordOn.store (false);
    songTransport.setPlaying (false);
    songTransport.setLoop (false, state.loopStart, state.loopEnd);
    songTransport.setMetronome (false, state.metronomeVolume);
    songTransport.locate (settings.start);
    songTransport.setPlaying (true);
    restoreAfterRender.store (true);

    mixdownThread = std::make_unique<MixdownThread> (*this, std::move (settings), rangeLength, renderLength, sampleRate,
                                                     blockSize);
    mixdownThread->startThread();
}

bool AudioEngine::finishMixdown (juce::String& status, juce::String& outFile)
{
    if (mixdownThread == nullptr || mixdownThread->isThreadRunning())
        return false;

    status = mixdownThread->result();
    const auto& settings = mixdownThread->settings();

    // A clip render played the chosen clips alone: the track plays all its clips again.
    if (! settings.clipIds.empty())
        if (auto* track = findTrack (settings.trackId))
            rebuildPlayback (*track, true);

    if (settings.trackId != 0)
        outFile = settings.trackFile;
    else if (settings.mainFile.isNotEmpty() || settings.stems.empty())
        outFile = settings.mainFile;
    else
        outFile = juce::File (settings.stems.front().file).getParentDirectory().getFullPathName();

    mixdownThread.reset();

    // The transport as it was, stopped where it stood.
    songTransport.recordOn.store (false);
    songTransport.setPlaying (false);
    songTransport.setLoop (savedLoopOn, savedLoopStart, savedLoopEnd);
    songTransport.setMetronome (savedMetronomeOn, savedMetronomeVolume);
    songTransport.locate (std::max (0.0, savedPosition));

    for (auto& track : trackList)
        if (track != nullptr)
            track->midiResetPending.store (true);
    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        stamp += 2;
        for (auto& track : trackList)
            if (track != nullptr)
                track->reset();
    }

    restoreAfterRender.store (false);
    offlineRender.store (false);
    return true;
}

juce::String AudioEngine::finishMixdownThread()
{
    if (mixdownThread == nullptr)
        return {};

    juce::String status, file;
    return finishMixdown (status, file) ? status : juce::String ("Not finished");
}

double AudioEngine::mixdownProgress() const
{
    return mixdownThread != nullptr ? mixdownThread->progress() : 0.0;
}

void AudioEngine::cancelMixdown()
{
    if (mixdownThread != nullptr)
        mixdownThread->signalThreadShouldExit();
}

bool AudioEngine::isMixdownThreadRunning() const
{
    return mixdownThread != nullptr && mixdownThread->isThreadRunning();
}

void AudioEngine::stopMixdownThread()
{
    // Never killed: asked to exit, then waited for; it looks once per block.
    if (mixdownThread != nullptr && mixdownThread->isThreadRunning())
    {
        mixdownThread->signalThreadShouldExit();
        mixdownThread->waitForThreadToExit (-1);
    }
}

//==============================================================================
juce::String AudioEngine::renderClips (int trackId, const std::vector<int>& clipIds, const juce::String& file,
                                       double tail, bool mergeMode)
{
    auto* track = findTrack (trackId);
    if (track == nullptr || ! (track->isInstrumentTrack() || track->isAudioTrack()))
        return "That clip's track isn't in the song any more.";

    if (track->isFrozen())
        return "\"" + track->name + "\" is frozen: its snowflake unfreezes it, then its clips render.";

    const std::set<int> wanted (clipIds.begin(), clipIds.end());
    std::vector<MidiClip> chosen;
    for (const auto& clip : track->clips)
        if (wanted.count (clip.id) != 0)
            chosen.push_back (clip);

    if (chosen.empty() || chosen.size() < wanted.size())
        return "That clip isn't in the song any more.";

    MixdownSettings settings;
    settings.trackId = trackId;
    settings.trackFile = file;
    settings.start = std::numeric_limits<double>::max();
    settings.end = std::numeric_limits<double>::lowest();
    for (const auto& clip : chosen)
    {
        settings.start = std::min (settings.start, clip.start);
        settings.end = std::max (settings.end, clip.start + clip.length);
    }
    settings.tail = std::isfinite (tail) ? std::max (tail, 0.0) : 0.0;
    for (const int source : renderSources (trackId))
        if (source != trackId)
            settings.withTracks.push_back (source);
    settings.clipIds.assign (wanted.begin(), wanted.end());
    settings.trackDry = mergeMode;

    // The track plays the chosen clips alone; its clip list stays as it is.
    auto all = std::move (track->clips);
    track->clips = std::move (chosen);
    rebuildPlayback (*track, true);
    track->clips = std::move (all);

    auto refusal = startMixdown (std::move (settings));
    if (refusal.isNotEmpty())
        rebuildPlayback (*track, true);
    return refusal;
}

double AudioEngine::songEnd() const
{
    double end = 0.0;
    for (const auto& track : trackList)
    {
        if (track == nullptr)
            continue;
        for (const auto& clip : track->clips)
            end = std::max (end, clip.start + clip.length);
        for (const auto& lane : track->automation)
            if (! lane.points.empty())
                end = std::max (end, lane.points.back().time);
    }
    return end;
}

//==============================================================================
AudioEngine::MixdownThread::MixdownThread (AudioEngine& engineToUse, MixdownSettings settings, int64_t range,
                                           int64_t render, double rate, int block)
    : juce::Thread ("Torka mixdown"), engine (engineToUse), mixdown (std::move (settings)),
      rangeLength (std::max<int64_t> (0, range)),
      renderLength (std::max<int64_t> (std::max<int64_t> (0, range), render)), deviceRate (rate),
      blockSize (std::clamp (block, 1, 1 << 16))
{
    // How late each point of the signal path comes out of the render.
    unmasteredLatency = engine.latencyPlan().totalLatency();
    // Main's mix comes out of the mastering section that much later again,
    // when the section is on and Main goes through it.
    const auto& mastering = engine.boardSections().masteringSection();
    const bool mastered = mixdown.trackId == 0 && mixdown.mastering && mastering.settings.get (0) >= 0.5f;
    mainLatency = unmasteredLatency + (mastered ? mastering.latency() : 0);

    for (const auto& stem : mixdown.stems)
        stemLatencies.push_back (stem.channelId == 0 ? mainLatency : engine.renderLatency (stem.channelId, false, false));

    if (mixdown.trackId != 0 && engine.findTrack (mixdown.trackId) != nullptr)
        trackLatency = std::min (engine.renderLatency (mixdown.trackId, true, mixdown.trackDry), 32767);

    // Made here, so the render's thread allocates nothing per block.
    output.setSize (2, blockSize);
    output.clear();
}

AudioEngine::MixdownThread::~MixdownThread()
{
    // Its owner has asked it to exit and waited; this is the last guard.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

int64_t AudioEngine::MixdownThread::latencyOf (int index) const noexcept
{
    switch (index)
    {
        case Target::main: return mainLatency;
        case Target::track: return trackLatency;
        case Target::unmastered: return unmasteredLatency;
        default: return index >= 0 && index < (int) stemLatencies.size() ? stemLatencies[(size_t) index] : 0;
    }
}

void AudioEngine::MixdownThread::run()
{
    MixdownOutputs outputs (rendersDirect (mixdown, deviceRate));

    if (mixdown.mainFile.isNotEmpty())
        outputs.add (juce::File (mixdown.mainFile), Target::main);
    for (int i = 0; i < (int) mixdown.stems.size(); ++i)
        outputs.add (juce::File (mixdown.stems[(size_t) i].file), i);
    if (mixdown.trackId != 0)
        outputs.add (juce::File (mixdown.trackFile), Target::track);
    if (mixdown.unmasteredFile.isNotEmpty() && mixdown.trackId == 0)
        outputs.add (juce::File (mixdown.unmasteredFile), Target::unmastered);

    auto text = render (outputs);
    if (text.isEmpty())
        done.store (1.0);
    resultText = text;
}

void AudioEngine::MixdownThread::clearTaps()
{
    engine.setStemTap (nullptr);
    engine.setTrackTap (nullptr);
    engine.setUnmasteredTap (nullptr);
    engine.setBypassMastering (false);
}

juce::String AudioEngine::MixdownThread::end (MixdownOutputs& outputs, juce::String text)
{
    clearTaps();
    outputs.discard();
    return text;
}

juce::String AudioEngine::MixdownThread::render (MixdownOutputs& outputs)
{
    if (auto failure = outputs.open (deviceRate, mixdown.bits); failure.isNotEmpty())
        return end (outputs, failure);

    bool hasUnmastered = false;
    for (int i = 0; i < outputs.size(); ++i)
        hasUnmastered = hasUnmastered || outputs[i].index == Target::unmastered;

    // The taps, built before the first block and handed to the render.
    if (! mixdown.stems.empty())
    {
        std::vector<int> ids;
        for (const auto& stem : mixdown.stems)
            ids.push_back (stem.channelId);
        stemTapBuffers.prepare (std::move (ids), blockSize);
        engine.setStemTap (&stemTapBuffers);
    }
    if (mixdown.trackId != 0)
    {
        auto playing = mixdown.withTracks;
        playing.push_back (mixdown.trackId);
        trackTapBuffer.prepare (mixdown.trackId, mixdown.trackDry, std::move (playing), blockSize);
        engine.setTrackTap (&trackTapBuffer);
    }
    if (hasUnmastered)
    {
        unmasteredBuffer.setSize (2, blockSize);
        unmasteredBuffer.clear();
        engine.setUnmasteredTap (&unmasteredBuffer);
    }
    engine.setBypassMastering (! mixdown.mastering);

    const double scale = outputs.isDirect() ? 1.0 : 0.6;
    int64_t longest = 0;
    for (int i = 0; i < outputs.size(); ++i)
        longest = std::max (longest, latencyOf (outputs[i].index));
    const int64_t total = longest + renderLength;

    std::array<float*, 2> channels { output.getWritePointer (0), output.getWritePointer (1) };
    auto& transport = engine.songTransport;
    bool stopped = false;

    for (int64_t rendered = 0; rendered < total;)
    {
        // Once per block: an exit request ends the render here.
        if (threadShouldExit())
            return end (outputs, "Cancelled");

        int n = (int) std::min<int64_t> (blockSize, total - rendered);
        if (rendered < rangeLength)
            n = (int) std::min<int64_t> (n, rangeLength - rendered);

        // The range is over: the song stops and the tail rings out.
        if (! stopped && rendered >= rangeLength)
        {
            transport.recordOn.store (false);
            transport.playRequest.store (0);
            stopped = true;
        }

        engine.renderBlock (nullptr, 0, channels.data(), 2, n);

        // Each output keeps the part of the block in [L, L + renderLength) of its latency L.
        for (int i = 0; i < outputs.size(); ++i)
        {
            const int index = outputs[i].index;
            const int64_t latency = latencyOf (index);
            const int64_t from = std::max (rendered, latency);
            const int64_t to = std::min (latency + renderLength, rendered + n);
            if (to <= from)
                continue;

            const float* left = nullptr;
            const float* right = nullptr;
            if (index == Target::main || (index >= 0 && mixdown.stems[(size_t) index].channelId == 0))
            {
                left = output.getReadPointer (0);
                right = output.getReadPointer (1);
            }
            else if (index == Target::unmastered)
            {
                left = unmasteredBuffer.getReadPointer (0);
                right = unmasteredBuffer.getReadPointer (1);
            }
            else if (index == Target::track)
            {
                left = trackTapBuffer.buffer.getReadPointer (0);
                right = trackTapBuffer.buffer.getReadPointer (1);
            }
            else
            {
                left = stemTapBuffers.buffer.getReadPointer (2 * index);
                right = stemTapBuffers.buffer.getReadPointer (2 * index + 1);
            }

            const int offset = (int) (from - rendered);
            if (! outputs.write (i, left + offset, right + offset, (int) (to - from)))
                return end (outputs, "Couldn't write " + outputs[i].file.getFullPathName());
        }

        rendered += n;
        blocks.fetch_add (1);
        done.store ((double) rendered / (double) total * scale);
    }

    clearTaps();

    if (auto failure = outputs.close(); failure.isNotEmpty())
        return end (outputs, failure);

    if (! outputs.isDirect())
    {
        const int count = outputs.size();
        const auto failure = outputs.convertAll (
            mixdown, blockSize, [this] { return threadShouldExit(); },
            [this, count] (int i, double p) { done.store (0.6 + ((double) i + p) * 0.4 / (double) count); });
        if (failure.isNotEmpty())
            return end (outputs, threadShouldExit() ? juce::String ("Cancelled") : failure);
    }

    if (auto failure = outputs.commit(); failure.isNotEmpty())
        return end (outputs, failure);

    return {};
}
