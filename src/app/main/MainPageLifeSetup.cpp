#include "app/main/MainComponent.h"

#include "document/SongDocument.h"
#include "engine/AudioEngine.h"
#include "services/secrets/ProtectedStore.h"

namespace velmor
{
// The studio's settings, read once by its constructor, and what follows from
// them: the song input/output set-up and the device manager's listener.
void MainComponent::applySettings()
{
    settings.load();
    applySongIoSetting();

    juce::Component::SafePointer<MainComponent> safe (this);
    deviceWatch = std::make_unique<DeviceChangeWatch> (engine.deviceManager(), [safe] {
        // A new device, rate or set of channels: the page's outputs and meters follow.
        if (safe != nullptr)
            safe->sendTracks ({});
    });
}

void MainComponent::applySongIoSetting()
{
    const auto& io = settings.songIo;
    if (! io.isObject())
        return;

    const auto inputs = io.hasProperty ("inputs") ? inputsFromVar (io["inputs"]) : AudioEngine::defaultInputs();
    const auto outputs = io.hasProperty ("outputs") ? outputsFromVar (io["outputs"]) : AudioEngine::defaultOutputs();
    const double given = (double) io["audition"];
    const int audition = std::isfinite (given) ? (int) juce::jlimit (-1.0e9, 1.0e9, given) : 0;

    engine.setStudioIO (inputs, outputs, audition);
    engine.setInputs (inputs);
    engine.setOutputs (outputs);
    engine.setAuditionOutput (engine.ioRouting().hasOutput (audition) ? audition : 0);
}

// The MCP token lives in the protected store; a token still in
// torka-ai.json is used and moved there. Never written to the log.
juce::String MainComponent::loadMcpToken (const juce::var& aiSettings)
{
    ProtectedStore store;
    auto token = store.load ("mcpToken");
    const auto fromFile = aiSettings["mcp"]["token"];
    if (token.isEmpty() && fromFile.isString() && fromFile.toString().isNotEmpty())
    {
        token = fromFile.toString();
        store.store ("mcpToken", token);
    }
    return token;
}
} // namespace velmor
