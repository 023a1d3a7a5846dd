#include "app/main/MainComponent.h"

#include "app/main/BoardPayloads.h"
#include "app/main/MainFiles.h"
#include "engine/AudioEngine.h"

namespace velmor
{
namespace
{
juce::var transportToVar (const TransportState& t, const RecordOptions& options)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("playing", t.playing);
    object->setProperty ("ppq", t.ppq);
    object->setProperty ("seconds", t.seconds);
    object->setProperty ("bpm", t.bpm);
    object->setProperty ("numerator", (int) t.numerator);
    object->setProperty ("denominator", (int) t.denominator);
    object->setProperty ("loop", t.loop);
    object->setProperty ("loopStart", t.loopStart);
    object->setProperty ("loopEnd", t.loopEnd);
    object->setProperty ("metronome", t.metronome);
    object->setProperty ("metronomeVolume", (double) t.metronomeVolume);
    object->setProperty ("recording", t.recording);
    object->setProperty ("capturing", t.capturing);
    object->setProperty ("counting", t.counting);
    object->setProperty ("countBeats", (int) t.countBeats);
    object->setProperty ("recordOptions", options.toVar());
    return juce::var (object);
}

// JSON never carries a number that isn't finite.
double finite (double value) { return std::isfinite (value) ? value : 0.0; }
} // namespace

void MainComponent::sendStatus()
{
    if (! emitter)
        return;

    auto status = engine.getStatus();
    sendSongChannel (false);

    auto* object = new juce::DynamicObject();
    juce::var result (object);
    object->setProperty ("deviceOpen", status.deviceOpen);
    object->setProperty ("running", status.running);
    object->setProperty ("typeName", status.typeName);
    object->setProperty ("deviceName", status.deviceName);
    object->setProperty ("sampleRate", finite (status.sampleRate));
    object->setProperty ("bufferSize", status.bufferSize);
    object->setProperty ("bufferMs", finite (status.bufferMs));
    object->setProperty ("outputLatencyMs", finite (status.outputLatencyMs));
    object->setProperty ("cpu", juce::jlimit (0.0, 1.0, finite (status.cpu)));
    object->setProperty ("xruns", status.deviceOpen ? status.xruns : -1);
    object->setProperty ("peakLeft", finite (status.peakLeft));
    object->setProperty ("peakRight", finite (status.peakRight));
    object->setProperty ("hardwareNoteOns", status.hardwareNoteOns);
    object->setProperty ("notes", bitsToArray (status.notes[0], status.notes[1]));
    object->setProperty ("midiInputs", status.midiInputs);
    object->setProperty ("released", status.released);

    if (const auto& freezing = engine.pendingFreeze())
    {
        object->setProperty ("freezing", freezing->trackId);
        object->setProperty ("freezeProgress", juce::jlimit (0.0, 1.0, finite (engine.mixdownProgress())));
    }

    object->setProperty ("transport", transportToVar (status.transport, engine.transport().recordOptions()));

    // Track meters; the fader and pan only while something other than the
    // page moves them.
    std::map<int, float> levels;
    juce::Array<juce::var> trackMeters;
    for (const auto& meter : status.trackMeters)
    {
        auto* m = new juce::DynamicObject();
        m->setProperty ("id", meter.id);
        m->setProperty ("left", finite (meter.left));
        m->setProperty ("right", finite (meter.right));
        m->setProperty ("inputLeft", finite (meter.inputLeft));
        m->setProperty ("inputRight", finite (meter.inputRight));
        const bool moving = meter.automated || (controlSurfaces != nullptr && controlSurfaces->isTouched (meter.id, 1500.0))
                            || (midiLink != nullptr && midiLink->faderMovedWithin (meter.id, 1000.0));
        if (moving)
        {
            m->setProperty ("volume", finite (meter.volume));
            m->setProperty ("pan", finite (meter.pan));
        }
        trackMeters.add (juce::var (m));
        levels[meter.id] = std::max (meter.left, meter.right);
    }
    object->setProperty ("trackMeters", trackMeters);

    levels[0] = std::max (status.peakLeft, status.peakRight);
    if (controlSurfaces != nullptr && controlSurfaces->anyConnected())
        controlSurfaces->setMeterLevels (std::move (levels));

    const bool mainMoving = (controlSurfaces != nullptr && controlSurfaces->isTouched (0, 1500.0))
                            || (midiLink != nullptr && midiLink->faderMovedWithin (0, 1000.0))
                            || (status.transport.playing && ! engine.mainVolumeAutomation().points().empty());
    if (mainMoving)
        object->setProperty ("masterVolume", finite (engine.mainVolumeDb()));

    juce::Array<juce::var> outputMeters;
    for (const auto& meter : status.outputMeters)
    {
        if (outputMeters.size() >= 32)
            break;
        auto* m = new juce::DynamicObject();
        m->setProperty ("id", meter.id);
        m->setProperty ("left", finite (meter.left));
        m->setProperty ("right", finite (meter.right));
        outputMeters.add (juce::var (m));
    }
    object->setProperty ("outputMeters", outputMeters);
    object->setProperty ("previewing", engine.previewFile());

    if (boardPageShown)
        object->setProperty ("board", boardStateToVar (engine));
    if (masteringPageShown)
        object->setProperty ("mastering", masteringMetersToVar (engine.boardSections().masteringSection()));

    const double now = juce::Time::getMillisecondCounterHiRes();
    if (boardStateDirty && now - lastBoardStateTime > 100.0)
    {
        sendBoardState();
        lastBoardStateTime = now;
    }

    liveShowTick();

    emit ("status", result);
}
} // namespace velmor
