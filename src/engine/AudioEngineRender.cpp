#include "engine/AudioEngine.h"

#include "dsp/levels/FaderLaw.h"
#include "engine/core/Levels.h"
#include "engine/playback/WaveformBuffer.h"
#include "plugins/midifx/MidiFxTrackNotes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>

// The block render: the audio thread's whole work for one device block. A
// block longer than the render's buffers plays as several pieces, each
// rendered as a block of its own, in this order:
//
//  1. The block's live MIDI from the collectors, and the studios' share of it.
//  2. The transport moves on and cuts the block into segments of song time
//     (held stopped while a sampling session has the engine); inside the
//     device callback, the MIDI clock and timecode due in the block go to
//     the sync thread. While the transport records, each armed instrument
//     track's MIDI and the audio takes' time map go to the recordings.
//  3. Under trackLock, the song's mix: the output routing as this block plays
//     it, the Live Show and board switches, Main's volume automation, the
//     send targets' inputs and this block's alignment, then every track in
//     render order (sources before what hears them, buses after their
//     tracks, FX channels last) into its destination with its sends; the
//     alignment groups' delays; Main's inserts.
//     On the board, instrument and audio tracks go dry through their strips
//     into the master section; FX channels, buses and the console inserts
//     only keep running on silence while the board settles.
//     While the Live Show has the outputs, the tracks on its mixer play
//     through it instead; the song is silent unless the show's page is
//     hidden, when the song plays into the show.
//  4. Main's fader; an offline render's unmastered copy; mastering; the
//     listening trim (live and offline alike); the sub outputs (Main mixed
//     in where asked, their faders); a switch's fades.
//  5. Under trackLock, the audition pair's extras (live only): the browser
//     preview, the Creator Studio's plugin and the Sampling Studio's rack.
//  6. The meters; Main and the sub outputs into the device's channels, the
//     metronome and the cue beeps into the audition pair, and the transport
//     publishes where it is.
//
// Nothing here allocates, logs or waits beyond trackLock.

namespace
{
// A fader in dB as a gain; silent while muted.
float faderGain (float volumeDb, bool muted)
{
    return muted ? 0.0f : Levels::faderGain (volumeDb);
}

using Levels::applyRamp;

// Two channels of a block buffer, written through (which also marks the buffer as not clear).
struct Pair
{
    float* left = nullptr;
    float* right = nullptr;
};

Pair pairOf (juce::AudioBuffer<float>& buffer, int firstChannel)
{
    return { buffer.getWritePointer (firstChannel), buffer.getWritePointer (firstChannel + 1) };
}

} // namespace

// One piece of a device block, no longer than the render's buffers.
class AudioEngine::PieceRender
{
public:
    PieceRender (AudioEngine& engineToUse, const float* const* inputsToUse, int numInputsToUse,
                 float* const* outputsToUse, int numOutputsToUse, int numSamples, double startMs)
        : engine (engineToUse), transport (engineToUse.songTransport), inputs (inputsToUse),
          numInputs (numInputsToUse), outputs (outputsToUse), numOutputs (numOutputsToUse), n (numSamples),
          live (! engineToUse.offlineRender.load()), blockStartMs (startMs)
    {
    }

    void run()
    {
        engine.nextBlockStamp();

        // Devices that follow other tracks' notes tell this block from the last by it.
        MidiFx::trackNotes().blockCounter.fetch_add (1, std::memory_order_relaxed);

        takeMidi();
        holdTransport();
        transport.advance (event, n);

        if (engine.fromDevice)
            syncMidi();

        // What the recordings take of the block: the armed instrument tracks'
        // MIDI, and where the audio takes' samples lie in song time.
        engine.captureRecordingMidi (transport.getSegments(), n);
        takesRecord = engine.mapRecordingTime (transport.getSegments(), n);

        if (const auto segments = transport.getSegments(); ! segments.empty())
        {
            hasSegments = true;
            songPosition = segments.front().startPpq;
            perSample = segments.front().ppqPerSample;
        }

        // Only an offline render takes the reset its start asked for.
        resetBlock = ! live && engine.renderResetRequested.exchange (false);

        mainOut = pairOf (engine.mainBuffer, 0);
        juce::FloatVectorOperations::clear (mainOut.left, n);
        juce::FloatVectorOperations::clear (mainOut.right, n);

        {
            const juce::SpinLock::ScopedLockType lock (engine.trackSpinLock);
            mixSong();
        }

        finishMain();
        takeUnmastered();
        master();
        engine.listenTrim.apply (mainOut.left, mainOut.right, n);
        finishSubOutputs();
        declick();
        playStudios();
        raiseMeters();
        playOnDevice();

        // The Sampling route's note state only moves on with the rack.
        if (live && ! rackRan)
            engine.midi.restoreSamplingRoute();
    }

private:
    //==============================================================================
    // 1. The collectors' block, and what the studio in front takes of it.
    void takeMidi() { engine.midiInputs().takeBlock (n, live, engine.scratchMidi); }

    // While the Live Show has the outputs or a sampling session holds the
    // engine, the song stays stopped.
    void holdTransport()
    {
        if (live && (engine.showRequested.load() || engine.samplingAttached.load()))
        {
            transport.playRequest.store (0);
            transport.recordOn.store (false);
        }
    }

    // The clock and timecode leave as the listener hears the block: after
    // the device's own latency and the song's compensation.
    void syncMidi()
    {
        const auto segments = transport.getSegments();
        std::array<MidiSync::SongSegment, Transport::maxSegments> spans;
        const int count = (int) std::min (segments.size(), spans.size());

        for (int i = 0; i < count; ++i)
        {
            const auto& segment = segments[(size_t) i];
            spans[(size_t) i] = { segment.startPpq, segment.endPpq, segment.offset, segment.numSamples,
                                  segment.ppqPerSample, segment.startSeconds };
        }

        const MidiSync::BlockPlan plan { spans.data(), count, transport.ppq, transport.samplePosition,
                                         transport.sampleRate };

        const double rate = engine.sampleRate;
        const double offset = engine.outputLatencyMs.load()
                              + (rate > 0.0 ? engine.latencyPlan().totalLatency() * 1000.0 / rate : 0.0);
        engine.midiClock.syncBlock (plan, rate, blockStartMs, offset);
    }

    //==============================================================================
    // 3. The song's mix, trackLock held.
    void mixSong()
    {
        takeRouting();

        // The offline render's taps, as this block plays them.
        stemTap = engine.stemTap;
        trackTap = engine.trackTap;
        unmasteredTap = engine.unmasteredTap;
        if (stemTap != nullptr)
            stemTap->startBlock (n);

        tap = engine.attachedTap;
        tapTrack = engine.attachedTapTrack;
        tapOffline = engine.attachedTapOffline;

        switchShow();

        // Stems and one-track renders play every track as it is mixed, whatever is soloed.
        anySolo = stemTap == nullptr && trackTap == nullptr && engine.anyTrackSoloed (showActive);

        switchBoard();

        songIntoShow = showActive && engine.showPageHidden.load();
        songAudibleInShow = showActive && (songIntoShow || engine.showSwitch.songWasInShow);
        if (! songAudibleInShow)
            engine.showSwitch.songWasInShow = false;

        if (showActive && ! songAudibleInShow)
        {
            playShowOnly();
            return;
        }

        // Main's fader follows its automation as the listener hears it.
        if (hasSegments)
            engine.applyMainVolumeAutomation (songPosition - engine.latencyPlan().totalLatency() * perSample);

        engine.clearBlockInputs (n);

        // An offline render starts from silence: every delay line empty.
        if (resetBlock)
            engine.resetLatencyDelays();

        alignGroups();

        if (engine.computeRenderOrder())
        {
            for (int i = 0; i < engine.renderOrder().count(); ++i)
                if (auto* track = engine.renderOrder().at (i))
                    renderTrack (*track);
        }
        else
        {
            for (auto& track : engine.trackList)
                if (track != nullptr)
                    renderTrack (*track);
        }

        if (boardOn)
            mixStrips();

        runGroupDelays();
        runMainChain();

        if (songAudibleInShow)
            mixSongIntoShow();
    }

    void runMainChain()
    {
        engine.scratchMidi.clear();

        if (boardOn)
        {
            engine.boardValues.masterSection().process (mainOut.left, mainOut.right, n, event.tempo, resetBlock);

            if (settling && engine.scratchBuffer.getNumChannels() >= 2 && engine.scratchBuffer.getNumSamples() >= n)
            {
                const auto scratch = pairOf (engine.scratchBuffer, 0);
                juce::FloatVectorOperations::clear (scratch.left, n);
                juce::FloatVectorOperations::clear (scratch.right, n);
                engine.main.process (scratch.left, scratch.right, n, engine.scratchMidi, &event);
            }

            engine.boardSwitch.settled (n);
            return;
        }

        engine.main.process (mainOut.left, mainOut.right, n, engine.scratchMidi, &event);

        // The sub outputs skip Main's inserts: they wait for them instead.
        for (int k = 0; k < subCount(); ++k)
        {
            const auto sub = subPair (k);
            engine.runMainAlignDelay (k, sub.left, sub.right, n);
        }
    }

    //==============================================================================
    // The Live Show.

    // On or off, as the show's page asks: a live switch takes two blocks. When
    // the show comes on, its mixer and every channel's meters start from rest.
    void switchShow()
    {
        showStep = engine.showSwitch.step (engine.showRequested.load(), engine.showPageHidden.load(), live,
                                           engine.mainGain);

        if (showStep.cameOn)
        {
            engine.liveMixer.reset();
            for (auto& track : engine.trackList)
                if (track != nullptr)
                    track->liveShowChannel.resetMeters();
        }

        showActive = live && engine.showSwitch.isOn();
    }

    // The show alone: its master output is Main, its headphones go to their
    // sub output, and a switch made behind the song's pages fades Main.
    void playShowOnly()
    {
        const int phonesIndex = snapshot.routing.phonesIndex;
        const auto phones = phonesIndex >= 0 && phonesIndex < subCount() ? subPair (phonesIndex) : Pair {};
        playShow (mainOut, phones);

        if (showStep.fade)
            fadeShowSwitch (mainOut);
    }

    // The song plays into the show (its page is hidden) or fades out of it:
    // Main carries the song at its fader, ramped, and the show's mix is added.
    void mixSongIntoShow()
    {
        auto& show = engine.showSwitch;
        const float songGain = ! songIntoShow ? 0.0f
                               : boardOn     ? 1.0f
                                             : faderGain (engine.mainVolume.load(), engine.mainMute.load());

        if (! show.songWasInShow)
            show.songGainInShow = 0.0f;

        applyRamp (mainOut.left, n, show.songGainInShow, songGain);
        applyRamp (mainOut.right, n, show.songGainInShow, songGain);
        show.songGainInShow = songGain;

        // The sub outputs come and go with the song.
        if (show.songWasInShow != songIntoShow)
        {
            const float from = show.songWasInShow ? 1.0f : 0.0f;
            for (int k = 0; k < subCount(); ++k)
            {
                const auto sub = subPair (k);
                applyRamp (sub.left, n, from, 1.0f - from);
                applyRamp (sub.right, n, from, 1.0f - from);
            }
        }
        show.songWasInShow = songIntoShow;

        auto& buffer = engine.showBuffer;
        if (buffer.getNumChannels() < 4 || buffer.getNumSamples() < n)
            return;

        for (int channel = 0; channel < 4; ++channel)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), n);

        const int phonesIndex = snapshot.routing.phonesIndex;
        const auto mix = pairOf (buffer, 0);
        const auto phones = phonesIndex >= 0 ? pairOf (buffer, 2) : Pair {};
        playShow (mix, phones);

        if (showStep.fade && (showStep.noticed || showStep.applied))
            fadeShowSwitch (mix);

        juce::FloatVectorOperations::add (mainOut.left, mix.left, n);
        juce::FloatVectorOperations::add (mainOut.right, mix.right, n);

        if (phonesIndex >= 0 && phonesIndex < subCount())
        {
            const auto sub = subPair (phonesIndex);
            juce::FloatVectorOperations::add (sub.left, phones.left, n);
            juce::FloatVectorOperations::add (sub.right, phones.right, n);
        }
    }

    // Out over the block that notices a switch, in over the one that applies it.
    void fadeShowSwitch (Pair pair)
    {
        const float from = showStep.noticed ? 1.0f : 0.0f;
        applyRamp (pair.left, n, from, 1.0f - from);
        applyRamp (pair.right, n, from, 1.0f - from);
    }

    // The show's mixer for the block: every instrument and audio track with
    // a show channel renders from its live input (armed or not) into its
    // channel, then the mixer writes the show's output and headphones. A
    // show recording of a track that isn't on the show gets silence, so
    // every file of the night keeps the same length.
    void playShow (Pair target, Pair phones)
    {
        auto& mixer = engine.liveMixer;
        mixer.beginBlock (n);
        engine.clearBlockInputs (n);

        for (auto& track : engine.trackList)
        {
            if (track == nullptr || track->isFxOrBus())
                continue;

            if (track->playsOnShow())
            {
                track->liveMidi.clear();
                engine.gatherShowMidi (*track, n);
                track->render (track->liveMidi, inputs, numInputs, false, transport, &event, n, false, false);

                const int length = std::min (track->numSamples, n);
                const auto* left = track->buffer.getReadPointer (0);
                const auto* right = track->buffer.getReadPointer (1);
                mixer.mixChannel (track->liveShowChannel, left, right, length);
                track->raisePeaks (blockPeak (left, length), blockPeak (right, length));
            }
            else if (auto* recording = track->liveShowChannel.recorder; recording != nullptr)
            {
                writeSilence (*recording);
            }
        }

        mixer.process (target.left, target.right, n, phones.left, phones.right);
    }

    void writeSilence (LiveShow::RecordingSink& recording)
    {
        auto& scratch = engine.scratchBuffer;
        if (scratch.getNumChannels() < 2 || scratch.getNumSamples() < n)
            return;

        scratch.clear (0, n);
        recording.write (scratch.getReadPointer (0), scratch.getReadPointer (1), n);
    }

    // Board or console: a live switch fades out over the block that notices
    // it and back in over the next, which applies it.
    void switchBoard()
    {
        // A Live Show switch under way, or the show itself, holds a board switch back.
        const bool showBusy = showStep.noticed || showStep.applied || showActive;
        boardStep = engine.boardSwitch.step (engine.boardMixing.load(), live, showBusy, engine.sampleRate);

        if (boardStep.cameOn)
        {
            engine.boardValues.masterSection().reset();
            for (auto& track : engine.trackList)
                if (track != nullptr)
                    track->board.reset();
        }

        boardOn = engine.boardSwitch.isOn();
        settling = engine.boardSwitch.isSettling();

        if (! boardOn)
            return;

        engine.boardValues.masterSection().clearBuses (n);

        anyStripSolo = false;
        if (stemTap == nullptr && trackTap == nullptr)
            for (auto& track : engine.trackList)
                if (track != nullptr && ! track->isFxOrBus() && ! (showActive && track->playsOnShow())
                    && track->board.solo() >= 0.5f)
                    anyStripSolo = true;
    }

    // The board's channel stages, in track order, into the master section's
    // buses; the tracks' meters and stems follow their strips.
    void mixStrips()
    {
        auto& master = engine.boardValues.masterSection();
        const auto stamp = engine.blockStamp();

        for (auto& track : engine.trackList)
        {
            if (track == nullptr || track->isFxOrBus() || ! track->board.hasSignal (stamp))
                continue;

            auto& strip = track->board;
            const auto key = keyPairOf (*track);
            const bool audible = ! (strip.mute() >= 0.5f || track->mutedForSampling
                                    || (anyStripSolo && strip.solo() < 0.5f));
            strip.mixInto (master, key.left, key.right, audible, resetBlock);

            const int length = std::min (strip.outputLength(), n);
            track->raisePeaks (blockPeak (strip.outputLeft(), length), blockPeak (strip.outputRight(), length));

            if (stemTap != nullptr)
                stemTap->captureStrip (track->id, strip.outputLeft(), strip.outputRight(), length);
        }
    }

    // The dynamic EQ's key: the strip output of the track its key names (the
    // track itself when none), when that strip played this block, is long
    // enough and isn't muted.
    struct KeyPair
    {
        const float* left = nullptr;
        const float* right = nullptr;
    };

    KeyPair keyPairOf (const Track& track)
    {
        const auto& strip = track.board;
        const int keyId = strip.keyTrack();
        const Track* key = keyId == 0 || keyId == track.id ? &track : engine.findTrack (keyId);

        if (key == nullptr || key->isFxOrBus())
            return {};

        const auto& keyStrip = key->board;
        if (keyStrip.outputLength() < strip.outputLength() || keyStrip.processedStamp() != engine.blockStamp()
            || keyStrip.mute() >= 0.5f)
            return {};

        return { keyStrip.outputLeft(), keyStrip.outputRight() };
    }

    // The published routing as this block plays it, and the sub outputs' pairs cleared.
    void takeRouting()
    {
        auto& subs = engine.ioRouting().subBuffers();
        const auto& routing = engine.ioRouting().publishedRouting();
        const int published = std::clamp (routing.subCount, 0, OutputRouting::maxSubs);
        const bool subsFit = subs.getNumChannels() >= 2 * published && subs.getNumSamples() >= n;
        const auto& map = engine.ioRouting().deviceChannelMap();

        snapshot.take (routing, live, subsFit, live && ! map.empty() ? map.data() : nullptr,
                       (int) map.size(), numOutputs);

        // An offline render plays no sub output: what goes to one is kept apart, out of Main.
        subsIsolated = ! live && subs.getNumChannels() >= 2 && subs.getNumSamples() >= n;

        const int cleared = std::max (2 * subCount(), subsIsolated ? 2 : 0);
        for (int channel = 0; channel < cleared; ++channel)
            juce::FloatVectorOperations::clear (subs.getWritePointer (channel), n);
    }

    // This block's alignment: how late each group's pairs must come out.
    void alignGroups()
    {
        const bool groupsFit = engine.latencyPlan().groupsFit (n);

        // On the board the strips mix without the console's alignment.
        engine.setAlignmentDelays (groupsFit, boardOn);
        groupLatency = { engine.latencyPlan().trackToMainDelay(), engine.latencyPlan().busToMainDelay() };

        for (int group = 0; group < 2; ++group)
        {
            if (groupLatency[(size_t) group] <= 0)
                continue;

            for (int slot = 0; slot <= subCount(); ++slot)
            {
                const auto pair = groupPair (group, slot);
                juce::FloatVectorOperations::clear (pair.left, n);
                juce::FloatVectorOperations::clear (pair.right, n);
            }
        }
    }

    void renderTrack (Track& track)
    {
        // The Live Show plays its own tracks.
        if (showActive && track.playsOnShow())
            return;

        if (trackTap != nullptr && ! trackTap->plays (track.id))
            return;

        // On the board, FX channels and buses only keep their inserts settling.
        if (boardOn && track.isFxOrBus())
        {
            if (settling)
            {
                engine.scratchMidi.clear();
                track.render (engine.scratchMidi, nullptr, 0, false, transport, &event, n, false, false);
            }
            return;
        }

        // An offline sampling run renders its track itself.
        if (tap != nullptr && tapOffline && tapTrack == track.id)
            return;

        // The Sampling Studio plays the track it samples live and takes its
        // output; an audio track it samples without monitoring isn't heard.
        const bool tapLive = live && tap != nullptr && tapTrack == track.id;
        const bool mutedForSampling = tapLive && track.isAudioTrack() && ! track.monitor.load();
        const bool audible = ! mutedForSampling && engine.isAudible (track, anySolo);

        // Volume and pan act after the inserts, so they are read that much earlier.
        if (hasSegments)
            track.applyAutomation (songPosition, songPosition - readAheadOf (track) * perSample);

        engine.delayFxInput (track, n);

        track.liveMidi.clear();
        track.addMpeSetupWhenDue (track.liveMidi);

        auto trackEvent = event;
        if (tapLive)
        {
            // The tap plays the notes; the tracks it hears still play into it.
            tap->control (track.liveMidi, n);
            engine.gatherTrackMidi (track, false, n);
            if (const double tempo = tap->tempo(); tempo > 0.0)
                trackEvent.tempo = tempo;
        }
        else
        {
            engine.gatherTrackMidi (track, live, n);
        }

        if (live && track.isAudioTrack() && ! track.sourceTrackIds.live().empty())
            engine.feedTrackInputs (track, n,
                                    engine.latencyPlan().planMainInsert() + engine.latencyPlan().trackToMainDelay());

        // The board's strip takes the track before its console inserts.
        const bool dry = (boardOn && ! tapLive) || (trackTap != nullptr && trackTap->dry && trackTap->names (track.id));
        track.render (track.liveMidi, inputs, numInputs, takesRecord, transport, &trackEvent, n, dry,
                      tapLive);

        if (tapLive)
            tap->audioBlock (track.buffer.getReadPointer (0), track.buffer.getReadPointer (1),
                             std::min (track.numSamples, n));

        if (trackTap != nullptr && trackTap->names (track.id))
            trackTap->capture (track, n);

        engine.delayTrackOutput (track, n);
        track.renderedPass = engine.blockStamp();

        if (boardOn)
        {
            const int length = std::min (track.numSamples, n);
            track.board.process (track.buffer.getReadPointer (0), track.buffer.getReadPointer (1), length,
                                 engine.blockStamp(), resetBlock);
            track.mutedForSampling = mutedForSampling;
            if (settling)
                track.renderInsertsOnSilence (&event);
            return;
        }

        // A render's first block starts the fader where it stands.
        if (resetBlock)
            track.updateGains (audible);

        const auto destination = destinationOf (track);
        track.mixOutput (destination.left, destination.right, n, audible);
        engine.mixSends (track, n, resetBlock);

        if (stemTap != nullptr)
            stemTap->capture (track, n);
    }

    int readAheadOf (const Track& track) const
    {
        switch (track.kind)
        {
            case Track::busKind: return engine.latencyPlan().busReadAhead();
            case Track::fxKind: return engine.latencyPlan().fxReadAhead();
            default: return engine.latencyPlan().trackReadAhead();
        }
    }

    // Where the track's sound goes: a bus's input, or Main or a sub output,
    // through its alignment group's pair when the group is delayed.
    Pair destinationOf (Track& track)
    {
        using Kind = TrackDestination::Kind;
        const auto destination = engine.destinationOf (track, snapshot.routing, n, subsIsolated);

        if (destination.kind == Kind::bus)
            return pairOf (destination.bus->busInput, 0);

        if (destination.kind == Kind::isolated)
            return pairOf (engine.ioRouting().subBuffers(), 0);

        const int group = track.kind == Track::fxKind ? -1 : (track.kind == Track::busKind ? 1 : 0);
        const bool grouped = group >= 0 && groupLatency[(size_t) group] > 0;

        if (destination.kind == Kind::sub)
            return grouped ? groupPair (group, destination.subIndex + 1) : subPair (destination.subIndex);

        return grouped ? groupPair (group, 0) : mainOut;
    }

    // Each delayed group's pairs through their delay lines into Main (slot 0)
    // and the sub outputs (slot k + 1); a slot without its line plays undelayed.
    void runGroupDelays()
    {
        for (int group = 0; group < 2; ++group)
        {
            const int latency = groupLatency[(size_t) group];
            if (latency <= 0)
                continue;

            for (int slot = 0; slot <= subCount(); ++slot)
            {
                const auto pair = groupPair (group, slot);
                engine.runGroupDelay (group, slot, pair.left, pair.right, n, latency);

                const auto into = slot == 0 ? mainOut : subPair (slot - 1);
                juce::FloatVectorOperations::add (into.left, pair.left, n);
                juce::FloatVectorOperations::add (into.right, pair.right, n);
            }
        }
    }

    //==============================================================================
    // 4. Faders and meters.
    void finishMain()
    {
        // The board's master section has its own fader; the show carries Main's
        // fader into its own mix.
        const float target = boardOn || showActive ? 1.0f
                                                   : faderGain (engine.mainVolume.load(), engine.mainMute.load());
        if (resetBlock)
            engine.mainGain = target;
        applyRamp (mainOut.left, n, engine.mainGain, target);
        applyRamp (mainOut.right, n, engine.mainGain, target);
        engine.mainGain = target;
    }

    // Main as it leaves its fader, for an offline render that masters it later.
    void takeUnmastered()
    {
        if (unmasteredTap != nullptr)
            captureUnmastered (*unmasteredTap, engine.mainBuffer, n);
    }

    void master()
    {
        auto& mastering = engine.boardValues.masteringSection();
        if (hasSegments && ! engine.lastBlockPlayed)
            mastering.markPlaybackStarted();
        engine.lastBlockPlayed = hasSegments;

        // The show has a master chain of its own.
        const bool bypass = showActive || trackTap != nullptr || engine.bypassMastering.load();
        mastering.process (mainOut.left, mainOut.right, n, bypass, hasSegments, resetBlock);
    }

    // A switch fades Main and the sub outputs out over the block that notices
    // it and back in over the block that applies it. A show switch made
    // behind the song's pages has faded the show instead, and leaves Main.
    void declick()
    {
        const bool noticed = boardStep.noticed || showStep.noticed;
        const bool applied = boardStep.applied || showStep.applied;
        if (! noticed && ! applied)
            return;

        const float from = noticed ? 1.0f : 0.0f;
        const float to = 1.0f - from;
        if (! showStep.fade)
        {
            applyRamp (mainOut.left, n, from, to);
            applyRamp (mainOut.right, n, from, to);
        }

        for (int k = 0; k < subCount(); ++k)
        {
            const auto sub = subPair (k);
            applyRamp (sub.left, n, from, to);
            applyRamp (sub.right, n, from, to);
        }
    }

    void finishSubOutputs()
    {
        for (int k = 0; k < subCount(); ++k)
        {
            const auto sub = subPair (k);

            // The show's headphones output doesn't play Main while the show is on.
            const bool phones = live && engine.showSwitch.isOn() && k == snapshot.routing.phonesIndex;
            if (snapshot.routing.subs[(size_t) k].mainMix && ! phones)
            {
                juce::FloatVectorOperations::add (sub.left, mainOut.left, n);
                juce::FloatVectorOperations::add (sub.right, mainOut.right, n);
            }

            const auto [from, to] = engine.ioRouting().nextSubGain (k);
            applyRamp (sub.left, n, from, to);
            applyRamp (sub.right, n, from, to);
        }
    }

    //==============================================================================
    // Into the audition pair (a sub output's, else Main's), trackLock held:
    // the browser preview, the Creator Studio's plugin and the Sampling
    // Studio's rack. Only the device hears them: they stay out of offline
    // renders.
    void playStudios()
    {
        if (! live)
            return;

        const int audition = snapshot.routing.auditionIndex;
        const auto pair = audition >= 0 && audition < subCount() ? subPair (audition) : mainOut;

        const juce::SpinLock::ScopedLockType lock (engine.trackSpinLock);
        engine.preview.mix (pair.left, pair.right, n);

        if (auto* creator = engine.creatorAudio)
            creator->render (engine.midi.studioRouteBlock (MidiInputs::creatorRoute),
                             numInputs > 0 ? inputs[0] : nullptr, numInputs > 1 ? inputs[1] : nullptr, pair.left,
                             pair.right, n, event);

        playRack (pair);
    }

    // The sampling rack plays the Sampling route's MIDI with the notes of the
    // tap on it (at the tap's tempo) or else the sampling page's keyboard
    // aimed at it; the tap on it takes what it plays.
    void playRack (Pair pair)
    {
        auto* rack = engine.rack;
        const bool tapOnRack = engine.attachedTap != nullptr && engine.attachedTapTrack == -1;
        if (rack == nullptr || ! rack->ready() || (tapOnRack && engine.attachedTapOffline))
            return;

        auto& rackMidi = engine.rackMidi;
        rackMidi.clear();
        auto rackEvent = event;

        if (tapOnRack)
        {
            engine.attachedTap->control (rackMidi, n);
            if (const double tempo = engine.attachedTap->tempo(); tempo > 0.0)
                rackEvent.tempo = tempo;
        }
        else if (engine.midi.samplingPageTargetId() == -1)
        {
            for (const auto message : engine.midi.samplingPageBlock())
                if (message.samplePosition < n)
                    rackMidi.addEvent (message.data, message.numBytes, message.samplePosition);
        }

        auto& output = engine.rackOutput;
        const int m = std::min (output.getNumSamples(), n);
        engine.renderSamplingRack (rackMidi, engine.midi.studioRouteBlock (MidiInputs::samplingRoute), m, rackEvent);
        rackRan = true;

        if (m <= 0 || output.getNumChannels() < 2)
            return;

        if (tapOnRack)
            engine.attachedTap->audioBlock (output.getReadPointer (0), output.getReadPointer (1), m);

        juce::FloatVectorOperations::add (pair.left, output.getReadPointer (0), m);
        juce::FloatVectorOperations::add (pair.right, output.getReadPointer (1), m);
    }

    void raiseMeters()
    {
        raiseAtomicMax (engine.peakLeft, blockPeak (mainOut.left, n));
        raiseAtomicMax (engine.peakRight, blockPeak (mainOut.right, n));

        for (int k = 0; k < subCount(); ++k)
        {
            const auto sub = subPair (k);
            engine.ioRouting().raiseSubPeaks (k, blockPeak (sub.left, n), blockPeak (sub.right, n));
        }
    }

    //==============================================================================
    // 5. The device's channels.
    void playOnDevice()
    {
        // The test tone follows the callback's block onto Main's channels.
        engine.toneLeft = snapshot.mainLeft;
        engine.toneRight = snapshot.mainRight;

        OutputSnapshot::addPair (mainOut.left, mainOut.right, snapshot.mainLeft, snapshot.mainRight, outputs,
                                 numOutputs, n);

        for (int k = 0; k < subCount(); ++k)
        {
            const auto sub = subPair (k);
            OutputSnapshot::addPair (sub.left, sub.right, snapshot.subLeft[(size_t) k], snapshot.subRight[(size_t) k],
                                     outputs, numOutputs, n);
        }

        // The clicks wait as long as the song's compensation holds the song back.
        transport.clickDelay = engine.latencyPlan().totalLatency();
        transport.clickDelayOff = false;
        transport.finishBlock (deviceChannel (snapshot.auditionLeft), deviceChannel (snapshot.auditionRight), n);

        // The cue beeps sound on the device only.
        if (engine.fromDevice)
        {
            auto* left = deviceChannel (snapshot.auditionLeft);
            auto* right = snapshot.auditionRight != snapshot.auditionLeft ? deviceChannel (snapshot.auditionRight) : nullptr;
            engine.mixBeep (left, right, n);
        }
    }

    float* deviceChannel (int index) const
    {
        return index >= 0 && index < numOutputs ? outputs[index] : nullptr;
    }

    //==============================================================================
    int subCount() const { return snapshot.routing.subCount; }

    Pair subPair (int sub) { return pairOf (engine.ioRouting().subBuffers(), 2 * sub); }

    Pair groupPair (int group, int slot)
    {
        const auto [left, right] = engine.latencyPlan().groupPair (group, slot);
        return { left, right };
    }

    AudioEngine& engine;
    Transport& transport;
    const float* const* inputs;
    const int numInputs;
    float* const* outputs;
    const int numOutputs;
    const int n;
    const bool live;  // the device renders, not an offline render
    const double blockStartMs;  // the high-resolution clock at the piece's first sample

    clap_event_transport event {};
    bool takesRecord = false;  // the audio takes receive this block
    bool hasSegments = false;
    double songPosition = 0.0;  // the first segment's start
    double perSample = 0.0;     // its song time per sample

    Pair mainOut;
    OutputSnapshot snapshot;
    bool subsIsolated = false;
    bool anySolo = false;
    std::array<int, 2> groupLatency {};
    StemTap* stemTap = nullptr;
    TrackTap* trackTap = nullptr;
    juce::AudioBuffer<float>* unmasteredTap = nullptr;
    bool resetBlock = false;    // an offline render's first block: delays cleared, ramps from their targets
    SamplingTap* tap = nullptr; // the Sampling Studio's tap as this block plays it
    int tapTrack = 0;
    bool tapOffline = false;
    bool rackRan = false;       // the sampling rack played this block
    ShowSwitch::Step showStep;
    bool showActive = false;        // the Live Show has the outputs
    bool songIntoShow = false;      // the song plays into the show (its page is hidden)
    bool songAudibleInShow = false; // the song is heard inside the show, coming or going
    BoardSwitch::Step boardStep;
    bool boardOn = false;       // the board mixes this block
    bool settling = false;      // the console inserts still run on silence
    bool anyStripSolo = false;
};

//==============================================================================
void AudioEngine::renderBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                               int numSamples)
{
    if (numSamples <= 0)
        return;

    const juce::ScopedNoDenormals noDenormals;

    for (int channel = 0; outputs != nullptr && channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);

    const int capacity = mainBuffer.getNumChannels() >= 2 ? mainBuffer.getNumSamples() : 0;
    if (capacity <= 0)
        return;

    const int inputCount = inputs != nullptr ? std::clamp (numInputs, 0, maxDeviceChannels) : 0;
    const int outputCount = outputs != nullptr ? std::clamp (numOutputs, 0, maxDeviceChannels) : 0;

    if (numSamples <= capacity)
    {
        PieceRender (*this, inputCount > 0 ? inputs : nullptr, inputCount, outputs, outputCount, numSamples,
                     callbackTime)
            .run();
        return;
    }

    const double msPerSample = sampleRate > 0.0 ? 1000.0 / sampleRate : 0.0;

    // A block longer than the prepared buffers is rendered in pieces that fit.
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (capacity, numSamples - done);

        for (int channel = 0; channel < inputCount; ++channel)
            pieceInputs[(size_t) channel] = inputs[channel] != nullptr ? inputs[channel] + done : nullptr;

        for (int channel = 0; channel < outputCount; ++channel)
            pieceOutputs[(size_t) channel] = outputs[channel] != nullptr ? outputs[channel] + done : nullptr;

        PieceRender (*this, inputCount > 0 ? pieceInputs.data() : nullptr, inputCount, pieceOutputs.data(),
                     outputCount, n, callbackTime + done * msPerSample)
            .run();
        done += n;
    }
}
