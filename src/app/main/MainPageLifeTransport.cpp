#include "app/main/MainComponent.h"

#include "app/main/PagePayload.h"
#include "document/Edits.h"
#include "engine/AudioEngine.h"

namespace velmor
{
namespace
{
// Playing as the transport will be at its next block: a pending request
// decides, else the flag the audio thread published.
bool playingOrAsked (const Transport& transport)
{
    const int request = transport.playRequest.load();
    if (request >= 0)
        return request == 1;
    return transport.playing.load();
}

const char* const liveShowNotice =
    "The Live Show has the outputs while it plays: stop its decks, pads, recording and stream to play the song.";
} // namespace

void MainComponent::takeRecordingSnapshot()
{
    std::vector<int> armed;
    for (const auto& track : engine.tracks())
        if (track != nullptr && track->recordArm.load())
            armed.push_back (track->id);
    recordingWatch.before = engine.clipsOf (armed);
}

void MainComponent::handleTransport (const juce::var& payload)
{
    using namespace PagePayload;
    auto& transport = engine.transport();
    const TempoMap channelBefore = transport.getTempoMap();

    const auto action = text (payload, "action");
    if (engine.isShowRequested() && (action == "play" || action == "toggle" || action == "record"))
    {
        sendTracks (liveShowNotice);
        return;
    }

    if (action == "record")
    {
        if (transport.recordOn.load())
        {
            transport.stopRecording();
        }
        else
        {
            bool anyArmed = false;
            for (const auto& track : engine.tracks())
                anyArmed = anyArmed || (track != nullptr && track->recordArm.load());

            if (! anyArmed)
                if (auto* selected = engine.findTrack (engine.selectedTrackId()); selected != nullptr && ! selected->isFrozen())
                    engine.setRecordArm (selected->id, true);

            engine.startRecording();
            transport.record();
            takeRecordingSnapshot();
        }
        sendTracks ({});
    }
    else if (action == "toggle")
    {
        const bool playing = playingOrAsked (transport);
        if (playing)
            transport.stopRecording();
        transport.playRequest.store (playing ? 0 : 1);
    }
    else if (action == "play")
    {
        transport.playRequest.store (1);
    }
    else if (action == "stop")
    {
        transport.setPlaying (false);
    }
    else if (action == "start")
    {
        transport.locate (0.0);
    }
    else if (action == "locate")
    {
        transport.locate (number (payload, "ppq", 0.0));
    }

    for (const char* key : { "bpm", "numerator", "denominator", "loop", "loopStart", "loopEnd", "metronome", "metronomeVolume" })
        if (has (payload, key))
        {
            markChanged();
            break;
        }

    const auto state = transport.getState();

    if (has (payload, "bpm"))
    {
        // The song channel keeps the tempo within its own range; a value
        // that isn't a number changes nothing.
        const double bpm = number (payload, "bpm", std::numeric_limits<double>::quiet_NaN());
        if (std::isfinite (bpm))
            engine.setTempoMap (transport.getTempoMap().withTempo (state.ppq, bpm));
    }

    if (has (payload, "numerator") || has (payload, "denominator"))
    {
        const int numerator = integer (payload, "numerator", state.numerator, -1000, 1000);
        const int denominator = integer (payload, "denominator", state.denominator, -1000, 1000);
        engine.setTempoMap (transport.getTempoMap().withSignature (state.ppq, numerator, denominator));
    }

    if (has (payload, "loop") || has (payload, "loopStart") || has (payload, "loopEnd"))
        transport.setLoop (flag (payload, "loop", state.loop), number (payload, "loopStart", state.loopStart),
                           number (payload, "loopEnd", state.loopEnd));

    if (payload["recordOptions"].isObject())
    {
        transport.setRecordOptions (RecordOptions::fromVar (payload["recordOptions"], transport.recordOptions()));
        markChanged();
    }

    if (has (payload, "metronome") || has (payload, "metronomeVolume"))
    {
        // A volume that isn't a finite number leaves the level as it is.
        const double volume = has (payload, "metronomeVolume") ? (double) payload["metronomeVolume"] : (double) state.metronomeVolume;
        transport.setMetronome (flag (payload, "metronome", state.metronome),
                                std::isfinite (volume) ? (float) juce::jlimit (0.0, 1.0, volume)
                                                       : std::numeric_limits<float>::quiet_NaN());
    }

    if (! transport.getTempoMap().equals (channelBefore))
    {
        performEdit (has (payload, "bpm") ? "Change Tempo" : "Change Time Signature",
                     std::make_unique<Edits::TempoChanged> (engine, channelBefore, transport.getTempoMap()), false);
        sendSongChannel (true);
        sendTracks ({});
    }
}
} // namespace velmor
