#include "app/main/MainComponent.h"

#include "app/main/MainFiles.h"
#include "engine/AudioEngine.h"
#include "services/account/TorkaServer.h"
#include "services/ai/AiServices.h"
#include "services/ai/AiTools.h"

#include <cmath>

namespace velmor
{
namespace
{
enum Cue { working = 2, doneCue = 3, pausedCue = 4, refused = 5 };

int intOr (const juce::var& value, int fallback)
{
    if (value.isVoid() || value.isUndefined())
        return fallback;
    const double n = (double) value;
    if (! std::isfinite (n))
        return fallback;
    return (int) juce::jlimit (-1.0, 4096.0, n);
}
} // namespace

//==============================================================================
void MainComponent::voiceSays (const juce::String& sentence)
{
    engine.voiceCue (refused);
    if (voiceControl != nullptr)
        voiceControl->say (sentence);
}

void MainComponent::voiceCommand (const juce::String& heard)
{
    const auto quick = VoiceControl::quickCommand (heard);

    if (quick == VoiceControl::none)
    {
        if (aiAgent == nullptr)
            return;
        if (aiAgent->isBusy())
        {
            voiceSays ("Torka AI is still working on the last request.");
            return;
        }
        if (aiTools != nullptr)
        {
            aiTools->setRequestFromPhone (false);
            aiTools->dropPhoneConfirmations();
        }
        aiAgent->ask (heard, AiAgent::Source::recordingRoom, aiPromptSuffix());
        if (aiAgent->isBusy())
        {
            voiceTakes.turnPending = true;
            if (voiceControl != nullptr)
                voiceControl->spokenTurn = true;
            engine.voiceCue (working);
        }
        else
        {
            voiceSays ("Torka AI couldn't take that: the AI panel says why.");
        }
        return;
    }

    if (engine.mixdownInProgress())
    {
        voiceSays ("Not while a mixdown is being made.");
        return;
    }

    auto& transport = engine.transport();
    const auto state = transport.getState();
    switch (quick)
    {
        case VoiceControl::record:
            if (state.recording)
                engine.voiceCue (doneCue);
            else
                voiceRecord (0);
            break;
        case VoiceControl::stop:
            transport.recordOn.store (false);
            transport.playRequest.store (0);
            engine.voiceCue (doneCue);
            break;
        case VoiceControl::play:
            if (! state.playing)
            {
                voiceTakes.takeStart = state.ppq;
                voiceTakes.takeWasRecording = false;
                voiceTakes.startLocked = true;
                transport.playRequest.store (1);
            }
            engine.voiceCue (doneCue);
            break;
        case VoiceControl::undo:
            if (aiAgent != nullptr && aiAgent->isBusy())
                voiceSays ("Not while Torka AI is working.");
            else if (engine.isRecording() || engine.isRecorderActive())
                voiceSays ("Not while recording.");
            else if (undoManager.canUndo())
            {
                undoOrRedo (true);
                engine.voiceCue (doneCue);
            }
            else
                voiceSays ("There's nothing to undo.");
            break;
        case VoiceControl::again:
        case VoiceControl::recordAgain:
        case VoiceControl::playAgain:
            voiceAgain (quick, 0);
            break;
        case VoiceControl::none:
            break;
    }
}

void MainComponent::voiceRecord (int step)
{
    if (step == 0)
    {
        engine.voiceCue (doneCue);
        juce::Component::SafePointer<MainComponent> safe (this);
        juce::Timer::callAfterDelay (400, [safe] {
            if (safe != nullptr)
                safe->voiceRecord (1);
        });
        return;
    }

    if (engine.mixdownInProgress() || engine.isRecording())
        return;

    voiceTakes.takeStart = engine.transport().getState().ppq;
    voiceTakes.takeWasRecording = true;
    voiceTakes.startLocked = true;
    handleTransport (actionObject ("record"));
}

void MainComponent::voiceAgain (int command, int attempt)
{
    auto& transport = engine.transport();
    if (attempt == 0)
    {
        transport.recordOn.store (false);
        transport.playRequest.store (0);
    }

    if (transport.getState().playing || engine.isRecorderActive())
    {
        if (attempt < 60)
        {
            juce::Component::SafePointer<MainComponent> safe (this);
            juce::Timer::callAfterDelay (50, [safe, command, attempt] {
                if (safe != nullptr)
                    safe->voiceAgain (command, attempt + 1);
            });
        }
        else
        {
            engine.voiceCue (refused);
            if (voiceControl != nullptr)
                voiceControl->say ("Velmor couldn't stop to go again.");
        }
        return;
    }

    if (engine.mixdownInProgress())
    {
        voiceSays ("Not while a mixdown is being made.");
        return;
    }

    const bool recordAgain = command == VoiceControl::recordAgain
                             || (command == VoiceControl::again && voiceTakes.takeWasRecording);
    if (voiceTakes.takeStart < 0.0)
        voiceTakes.takeStart = transport.getState().ppq;
    transport.seekRequest.store (juce::jmax (0.0, voiceTakes.takeStart));

    if (recordAgain)
    {
        voiceRecord (0);
        return;
    }
    voiceTakes.takeWasRecording = false;
    voiceTakes.startLocked = true;
    transport.playRequest.store (1);
    engine.voiceCue (doneCue);
}

void MainComponent::loadVoiceSettings()
{
    voiceTakes.settings = juce::JSON::parse (voiceFile().loadFileAsString());
}

void MainComponent::followVoiceInput()
{
    if (voiceControl == nullptr)
        return;

    const auto& settings = voiceTakes.settings;
    const auto name = settings["name"].toString();
    const int left = intOr (settings["left"], -1);
    const int right = intOr (settings["right"], -1);
    const auto& inputs = engine.ioRouting().inputs();

    int index = -1;
    if (name.isNotEmpty())
    {
        for (size_t i = 0; i < inputs.size() && index < 0; ++i)
            if (inputs[i].name == name)
                index = (int) i;
        for (size_t i = 0; i < inputs.size() && index < 0; ++i)
            if (inputs[i].left == left && inputs[i].right == right)
                index = (int) i;
    }

    if (index != voiceTakes.input)
    {
        voiceTakes.input = index;
        engine.setVoiceInput (index);
        voiceControl->inputChanged();
        if (voiceControl->isOn())
            voiceControl->refresh();
    }

    juce::String text;
    for (const auto& input : inputs)
        text << input.name << "\n";
    text << index;
    if (text != voiceTakes.inputsText)
    {
        voiceTakes.inputsText = text;
        handleVoiceSettings();
    }
}

void MainComponent::handleVoiceSettings()
{
    if (! emitter || voiceControl == nullptr)
        return;

    const bool on = voiceControl->isOn();
    const int stage = voiceControl->stage();
    juce::Array<juce::var> inputs;
    for (const auto& input : engine.ioRouting().inputs())
        inputs.add (input.name);

    auto* state = new juce::DynamicObject();
    state->setProperty ("offered", false);
    state->setProperty ("enabled", on);
    state->setProperty ("why", on ? voiceControl->problem() : juce::String());
    state->setProperty ("stage", stage == 1 ? "listening" : (stage == 2 ? "command" : "off"));
    state->setProperty ("heard", voiceControl->heard());
    state->setProperty ("message", voiceControl->message());
    state->setProperty ("input", voiceTakes.input);
    state->setProperty ("inputs", inputs);
    emit ("voiceState", juce::var (state));
}

//==============================================================================
void MainComponent::phoneRequest (const juce::String& text, bool spoken)
{
    if (aiAgent == nullptr)
        return;
    if (aiAgent->isBusy())
    {
        aiAgent->notice ("Torka AI was still working, so this from the phone wasn't sent: \"" + text + "\"");
        return;
    }
    if (aiTools != nullptr)
        aiTools->setRequestFromPhone (true);
    aiAgent->ask (text, spoken ? AiAgent::Source::phoneSpoken : AiAgent::Source::phoneTyped, aiPromptSuffix());
}

void MainComponent::handleRemoteSettings (const juce::var& payload)
{
    if (phoneRemote != nullptr)
    {
        if (payload.hasProperty ("enabled"))
            phoneRemote->setOn ((bool) payload["enabled"]);
        if ((bool) payload["newKey"])
            phoneRemote->newKey();
        phoneRemote->save();
    }
    sendRemoteState();
}

void MainComponent::sendRemoteState()
{
    if (! emitter || phoneRemote == nullptr)
        return;

    const bool on = phoneRemote->isOn();
    const auto site = server != nullptr ? server->settings().siteUrl : juce::String();
    auto* state = new juce::DynamicObject();
    state->setProperty ("offered", true);
    state->setProperty ("enabled", on);
    state->setProperty ("why", on ? phoneRemote->awayStatus() : juce::String());
    state->setProperty ("connected", phoneRemote->isConnected());
    state->setProperty ("problem", phoneRemote->problem());
    state->setProperty ("url", site.isNotEmpty() ? site + "/velmor" : juce::String());
    state->setProperty ("email", server != nullptr && server->isLinked() ? server->email() : juce::String());
    state->setProperty ("localUrl", phoneRemote->pageAddress());
    state->setProperty ("localProblem", on ? phoneRemote->localProblem() : juce::String());
    state->setProperty ("localSeen", phoneRemote->phoneConnected());
    emit ("remoteState", juce::var (state));
}
} // namespace velmor
