#include "app/main/MainComponent.h"

#include "app/main/MainEdits.h"
#include "app/main/MainRenderJobs.h"
#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "platform/CacheFolder.h"
#include "platform/FileNames.h"
#include "plugins/builtin/MasteringPlugin.h"
#include "plugins/core/Plugin.h"
#include "plugins/library/BrowserLibrary.h"

#include <cmath>

// The mastering assistant's glue: Main's mix rendered unmastered, listened
// to on the assistant's thread, and the mastering plugin placed on Main.
namespace velmor
{
namespace
{
const char* const masteringId = "velmor.builtin.mastering";

double oneDecimal (double value) { return std::isfinite (value) ? std::round (value * 10.0) / 10.0 : 0.0; }

juce::String loudnessName (int loudness) { return loudness == 0 ? "dynamic" : (loudness == 2 ? "loud" : "streaming"); }
juce::String characterName (int character) { return character == 1 ? "warm" : (character == 2 ? "bright" : "clean"); }
} // namespace

bool MainComponent::isMasteringBusy() const { return renderJobs().mastering.state != 0; }

int MainComponent::masteringInsertId() const
{
    const auto* chain = engine.insertChainOf (0);
    if (chain == nullptr)
        return 0;
    for (auto slot = chain->slots.rbegin(); slot != chain->slots.rend(); ++slot)
        if ((*slot)->plugin != nullptr && (*slot)->plugin->info().id == masteringId)
            return (*slot)->id;
    return 0;
}

MasteringPlugin* MainComponent::masteringPlugin() const
{
    const int id = masteringInsertId();
    return id != 0 ? dynamic_cast<MasteringPlugin*> (engine.findPlugin (0, id)) : nullptr;
}

void MainComponent::setMasteringListen (bool original, bool sameLoudness)
{
    if (auto* plugin = masteringPlugin())
        plugin->setListen (original, sameLoudness);
}

void MainComponent::sendMasteringState (const juce::String& state, double progress, const juce::String& error)
{
    auto* event = new juce::DynamicObject();
    event->setProperty ("state", state);
    event->setProperty ("progress", std::isfinite (progress) ? juce::jlimit (0.0, 1.0, progress) : 0.0);
    event->setProperty ("error", error);
    const int insertId = masteringInsertId();
    event->setProperty ("insertId", insertId);
    if (insertId != 0)
        if (const auto* plugin = masteringPlugin())
        {
            event->setProperty ("result", plugin->result());
            event->setProperty ("original", plugin->isListeningToOriginal());
            event->setProperty ("sameLoudness", plugin->isSameLoudness());
        }
    emit ("mastering", juce::var (event));
}

void MainComponent::sendCurrentMasteringState()
{
    const auto& run = renderJobs().mastering;
    if (run.state == 1)
        sendMasteringState ("rendering", engine.mixdownProgress(), {});
    else if (run.state == 2)
        sendMasteringState ("analysing", masteringAssistant != nullptr ? masteringAssistant->progress() : 0.0, {});
    else
        sendMasteringState ("idle", 0.0, {});
}

void MainComponent::cancelMastering()
{
    const int state = renderJobs().mastering.state;
    if (state == 1)
        engine.cancelMixdown();
    else if (state == 2 && masteringAssistant != nullptr)
        masteringAssistant->signalThreadShouldExit();
}

void MainComponent::masterSong (const juce::var& payload)
{
    auto& run = renderJobs().mastering;
    if (run.state != 0)
        return;

    const auto refuse = [this] (const juce::String& sentence) { sendMasteringState ("failed", 0.0, sentence); };
    if (engine.mixdownRender() != nullptr || engine.mixdownInProgress())
        return refuse ("Not while a mixdown is being made.");
    if (engine.isRecording())
        return refuse ("Not while recording.");
    if (engine.isBoardMixing())
        return refuse ("The Vodivu Divod mixes this song, and Main's mastering isn't heard then: mix on the Console to master it here.");
    if (engine.isMainMuted() || engine.mainVolumeDb() <= -72.0f)
        return refuse ("Main is muted: unmute it, so the song can be heard.");
    const double end = engine.songEnd();
    if (! (end > 0.0))
        return refuse ("The song is empty: there's nothing to master.");

    const auto text = [&payload] (const char* key) {
        return payload.isObject() && payload.hasProperty (key) ? payload[key].toString() : juce::String();
    };
    const auto loudness = text ("loudness");
    const auto character = text ("character");
    run.choice.loudness = loudness == "dynamic" ? 0 : (loudness == "loud" ? 2 : 1);
    run.choice.character = character == "warm" ? 1 : (character == "bright" ? 2 : 0);

    const double faderDb = engine.mainVolumeDb();
    const double gain = faderDb < -100.0 ? 0.0 : std::pow (10.0, faderDb / 20.0);
    run.choice.gainCompensation = gain > 0.0 ? 1.0 / gain : 1.0;

    // The assistant must hear the song unmastered.
    run.bypassedInsert = 0;
    if (const int insertId = masteringInsertId(); insertId != 0)
        if (const auto* chain = engine.insertChainOf (0))
            for (const auto& slot : chain->slots)
                if (slot->id == insertId && ! slot->bypassed.load())
                {
                    engine.setInsertBypass (0, insertId, true);
                    run.bypassedInsert = insertId;
                }
    setMasteringListen (false, false);

    auto folder = Platform::userCacheFolder ("mastering");
    if (folder == juce::File())
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    masteringFile = Platform::freeFileIn (folder, "Velmor mastering", ".wav");

    AudioEngine::MixdownSettings settings;
    settings.mainFile = masteringFile.getFullPathName();
    settings.format = 0;
    settings.bits = 32;
    settings.kbps = 320;
    settings.sampleRate = 0.0;
    settings.start = 0.0;
    settings.end = end;
    settings.tail = 1.0;
    settings.mastering = false;

    const auto refusal = masteringFile == juce::File() ? juce::String ("Couldn't make the mastering render's file.")
                                                         : engine.startMixdown (settings);
    if (refusal.isNotEmpty())
    {
        restoreMasteringBypass();
        masteringFile = juce::File();
        return refuse (refusal);
    }

    run.songGeneration = songGeneration();
    run.state = 1;
    sendMasteringState ("rendering", 0.0, {});
}

void MainComponent::restoreMasteringBypass()
{
    auto& run = renderJobs().mastering;
    if (run.bypassedInsert != 0)
        if (const auto* chain = engine.insertChainOf (0))
            for (const auto& slot : chain->slots)
                if (slot->id == run.bypassedInsert)
                    engine.setInsertBypass (0, run.bypassedInsert, false);
    run.bypassedInsert = 0;
}

void MainComponent::pollMastering()
{
    auto& run = renderJobs().mastering;
    if (run.state == 1)
    {
        juce::String message, written;
        if (! engine.finishMixdown (message, written))
        {
            sendMasteringState ("rendering", engine.mixdownProgress(), {});
            return;
        }
        restoreMasteringBypass();
        sendStatus();
        if (message.isNotEmpty())
        {
            masteringFile.deleteFile();
            masteringFile = juce::File();
            run.state = 0;
            if (message == "Cancelled")
                sendMasteringState ("cancelled", 0.0, {});
            else
                sendMasteringState ("failed", 0.0, message);
            return;
        }

        run.state = 2;
        masteringAssistant.reset();  // one kept from before stops and goes first
        const auto& makeAssistant = renderJobs().standIns.assistant;
        masteringAssistant = makeAssistant != nullptr ? makeAssistant (masteringFile, run.choice)
                                                      : std::make_unique<MasteringAssistant> (masteringFile, run.choice);
        masteringAssistant->startThread();
        sendMasteringState ("analysing", 0.0, {});
        return;
    }

    if (run.state != 2)
        return;
    if (masteringAssistant == nullptr)
    {
        run.state = 0;
        return;
    }
    if (! masteringAssistant->isFinished())
    {
        sendMasteringState ("analysing", masteringAssistant->progress(), {});
        return;
    }

    run.result = masteringAssistant->result();
    masteringAssistant.reset();
    masteringFile.deleteFile();
    masteringFile = juce::File();
    run.state = 0;

    if (run.songGeneration != songGeneration())
        sendMasteringState ("cancelled", 0.0, {});
    else if (run.result.ok)
        applyMasteringResult();
    else if (run.result.error == "Cancelled")
        sendMasteringState ("cancelled", 0.0, {});
    else
        sendMasteringState ("failed", 0.0, run.result.error);
}

void MainComponent::applyMasteringResult()
{
    const auto& run = renderJobs().mastering;
    const auto& result = run.result;

    auto* object = new juce::DynamicObject();
    object->setProperty ("loudness", loudnessName (run.choice.loudness));
    object->setProperty ("character", characterName (run.choice.character));
    object->setProperty ("target", oneDecimal (result.target));
    object->setProperty ("ceiling", -1);
    object->setProperty ("beforeLufs", oneDecimal (result.beforeLufs));
    object->setProperty ("beforePeak", oneDecimal (result.beforePeak));
    object->setProperty ("afterLufs", oneDecimal (result.afterLufs));
    object->setProperty ("afterPeak", oneDecimal (result.afterPeak));
    juce::Array<juce::var> eq;
    for (const double band : result.eq)
        eq.add (oneDecimal (band));
    object->setProperty ("eq", eq);
    object->setProperty ("compression", oneDecimal (result.compression));
    object->setProperty ("limiting", oneDecimal (result.limiting));
    object->setProperty ("when", juce::Time::currentTimeMillis());
    const juce::var resultObject (object);

    const int replaceId = masteringInsertId();
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    int newId = 0;
    AudioEngine::Replaced replaced;
    const auto error = engine.loadPlugin (0, program, masteringId, -1, replaceId, newId, &replaced, 0);
    if (error.isNotEmpty())
    {
        sendMasteringState ("failed", 0.0, error);
        return;
    }

    if (auto* plugin = dynamic_cast<MasteringPlugin*> (engine.findPlugin (0, newId)))
    {
        const double gained = result.afterLufs - result.beforeLufs;
        plugin->applySettings (result.settings, resultObject, std::isfinite (gained) ? gained : 0.0);
    }

    // One step: the placement, and the fader back at 0 dB.
    if (replaced.insert != nullptr)
        performEdit ("Replace Insert",
                     std::make_unique<Edits::InsertReplaced> (engine, 0, newId, std::move (replaced.insert), replaced.index),
                     false);
    else
        performEdit ("Add Insert",
                     std::make_unique<Edits::InsertAdded> (engine, 0, newId, engine.insertPosition (0, newId)), false);

    const float faderBefore = engine.mainVolumeDb();
    if (faderBefore != 0.0f)
    {
        engine.setMainVolume (0.0f);
        performEdit ("Mastering", std::make_unique<MainFaderChanged> (engine, faderBefore, 0.0f), true);
    }

    library().markUsed (program, masteringId);
    markChanged();
    sendTracks ({});
    sendLibrary ({});
    sendMasteringState ("done", 1.0, {});
}
} // namespace velmor
