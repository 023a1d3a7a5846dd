#include "app/main/MainComponent.h"

#include "app/main/Dialogs.h"
#include "app/main/MainFiles.h"
#include "app/main/PageEvents.h"
#include "app/main/PageViews.h"
#include "engine/AudioEngine.h"
#include "services/account/TorkaServer.h"
#include "services/ai/AiServices.h"
#include "services/ai/AiTools.h"
#include "services/cloud/Cloud.h"
#include "services/settings/UserData.h"

#include <cmath>
#include <limits>

namespace velmor
{
namespace
{
// A page id: an integer, 0 when missing or not finite.
int idOf (const juce::var& value)
{
    const double n = value.isInt() || value.isInt64() || value.isDouble() ? (double) value : 0.0;
    if (! std::isfinite (n))
        return 0;
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), n);
}

// The folder of the store's installed content: "Torka Content" in the Documents folder's "Velmor".
juce::File contentFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Velmor").getChildFile ("Torka Content");
}
} // namespace

// The page events of AI settings, MCP, account, internet switch, voice, phone remote, web tabs.
PageBridge::Options MainComponent::withOnlineEvents (PageBridge::Options options)
{
    options = listen (options, "aiSend", [] (MainComponent& main, const juce::var& payload) {
        main.aiSwitches.requestContext = payload["selection"];
        if (main.aiAgent == nullptr)
            return;
        if (main.aiTools != nullptr)
        {
            main.aiTools->setRequestFromPhone (false);
            main.aiTools->dropPhoneConfirmations();
        }
        auto suffix = main.aiPromptSuffix();
        const auto studioName = payload["studio"].toString();
        if (studioName.isNotEmpty())
            suffix << "\n\n(The user is in the " << studioName << ".)";
        main.aiAgent->ask (payload["text"].toString(), AiAgent::Source::page, suffix);
        main.sendAiState();
    });
    options = listen (options, "aiStop", [] (MainComponent& main, const juce::var&) {
        if (main.aiAgent != nullptr && main.aiAgent->isBusy())
            main.aiAgent->stop();
        if (main.phoneRemote != nullptr)
            main.phoneRemote->answer ({});
        main.sendAiState();
    });
    options = listen (options, "aiCommandList", [] (MainComponent& main, const juce::var& payload) {
        auto& names = main.aiSwitches.pageCommands;
        names.clear();
        if (auto* list = payload["names"].getArray())
            for (const auto& name : *list)
                if (name.isString())
                    names.addIfNotAlreadyThere (name.toString());
    });
    options = listen (options, "aiClear", [] (MainComponent& main, const juce::var&) {
        if (main.aiAgent != nullptr)
            main.aiAgent->clear();
        main.sendAiState();
    });
    options = listen (options, "aiExtras", [] (MainComponent& main, const juce::var& payload) { main.handleAiExtras (payload); });
    options = listen (options, "aiSettings", [] (MainComponent& main, const juce::var& payload) {
        if (main.aiAgent != nullptr && payload.hasProperty ("deep"))
            main.aiAgent->setDeep ((bool) payload["deep"]);
        main.saveAiSettings();
        main.sendAiState();
    });
    options = listen (options, "aiBrain", [] (MainComponent& main, const juce::var& payload) { main.handleAiBrain (payload); });
    options = listen (options, "voiceSettings", [] (MainComponent& main, const juce::var&) { main.handleVoiceSettings(); });
    options = listen (options, "remoteSettings", [] (MainComponent& main, const juce::var& payload) {
        main.handleRemoteSettings (payload);
    });

    options = listen (options, "accountSignIn", [] (MainComponent& main, const juce::var& payload) {
        main.signIn ((bool) payload["buy"], payload["email"].toString());
    });
    options = listen (options, "accountSignInCancel", [] (MainComponent& main, const juce::var&) { main.cancelSignIn(); });
    options = listen (options, "accountSignOut", [] (MainComponent& main, const juce::var&) { main.signOut(); });
    options = listen (options, "accountBuy", [] (MainComponent& main, const juce::var&) { main.buyCredits(); });
    options = listen (options, "accountCheck", [] (MainComponent& main, const juce::var&) {
        if (main.server != nullptr)
            main.server->checkAgain();
    });

    options = listen (options, "webTabNew", [] (MainComponent& main, const juce::var& payload) {
        main.openWebTab (payload["url"].toString());
    });
    options = listen (options, "webTabShow", [] (MainComponent& main, const juce::var& payload) {
        main.showWebTab (idOf (payload["id"]),
                         { idOf (payload["x"]), idOf (payload["y"]), idOf (payload["width"]), idOf (payload["height"]) });
    });
    options = listen (options, "webTabHide", [] (MainComponent& main, const juce::var&) { main.hideWebTabs(); });
    options = listen (options, "webTabNavigate", [] (MainComponent& main, const juce::var& payload) {
        main.navigateWebTab (idOf (payload["id"]), payload["url"].toString());
    });
    options = listen (options, "webTabCommand", [] (MainComponent& main, const juce::var& payload) {
        main.commandWebTab (idOf (payload["id"]), payload["command"].toString());
    });
    options = listen (options, "webTabClose", [] (MainComponent& main, const juce::var& payload) {
        main.closeWebTab (idOf (payload["id"]));
    });
    return options;
}

//==============================================================================
// The hooks through which the services reach this window.

AiTools::Hooks MainComponent::aiToolHooks()
{
    AiTools::Hooks hooks;
    hooks.openPluginWindow = [this] (int channel, int slot) {
        openPluginScreen (channel, slot);
        return true;
    };
    hooks.saveSong = [this] {
        if (songFile == juce::File())
            return juce::Result::fail ("This song hasn't been saved yet: the user picks where (File > Save).");
        return writeSong (songFile) ? juce::Result::ok() : juce::Result::fail ("The song couldn't be written.");
    };
    hooks.splitStems = [this] (int trackId, int clipId, const juce::StringArray& stems, bool muteOriginal) {
        return splitStems (trackId, clipId, stems, muteOriginal);
    };
    hooks.confirm = [this] (const juce::String& title, const juce::String& message, const juce::String& button,
                            std::function<void (bool)> answer) {
        const auto options = juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                 .withTitle (title)
                                 .withMessage (message)
                                 .withButton (button)
                                 .withButton ("Keep it")
                                 .withAssociatedComponent (this);
        Dialogs::current().showBox (options, [answer] (int result) {
            if (answer)
                answer (result == 1);
        });
    };
    hooks.appCommands = [this] { return aiSwitches.pageCommands; };
    hooks.runInPage = [this] (const juce::String& command, const juce::String& event, const juce::var& payload) {
        runOnPage (command, event, payload);
    };
    hooks.selection = [this] { return aiSwitches.requestContext; };
    hooks.measureMix = [] (std::function<void (juce::var)> reply) {
        auto* error = new juce::DynamicObject();
        error->setProperty ("error", "The mix can't be measured in this build yet.");
        if (reply)
            reply (juce::var (error));
    };
    hooks.callPage = [this] (const juce::String& call, const juce::var& args, std::function<void (juce::var)> reply) {
        pageCall (call, args, std::move (reply));
    };
    hooks.soundFolders = [this] {
        juce::Array<juce::File> folders;
        if (songFile != juce::File())
            folders.add (songFile.getSiblingFile ("Media"));
        folders.add (juce::File::getSpecialLocation (juce::File::userMusicDirectory));
        folders.add (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
        folders.add (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads"));
        folders.add (UserData::recordingsFolder());
        folders.add (contentFolder());
        return folders;
    };
    hooks.askPhone = [this] (const juce::String& question, const juce::String& button, std::function<void (bool)> answer) {
        return phoneRemote != nullptr && phoneRemote->ask (question, button, std::move (answer));
    };
    return hooks;
}

AiAgent::Callbacks MainComponent::aiAgentCallbacks()
{
    return { [this] (const juce::String& request) { turnStarts (request); },
             [this] (const juce::String& request, bool finished) {
                 turnEnds (request, finished);
                 // A spoken request's end is heard as a cue.
                 if (voiceControl != nullptr && voiceControl->spokenTurn.exchange (false))
                 {
                     voiceTakes.turnPending = false;
                     const auto outcome = aiAgent != nullptr ? aiAgent->lastOutcome() : AiAgent::failed;
                     engine.voiceCue (outcome == AiAgent::done ? 3 : (outcome == AiAgent::paused ? 4 : 5));
                 }
             },
             [this] {
                 sendTracks ({});
                 sendAiState();
             } };
}

VoiceControl::Hooks MainComponent::voiceHooks()
{
    return { [this] (const juce::String& heard) { voiceCommand (heard); }, [this] { handleVoiceSettings(); } };
}

PhoneRemote::Hooks MainComponent::phoneHooks()
{
    return { [this] { return aiAgent != nullptr ? aiAgent->state() : juce::var(); },
             [this] (const juce::String& text, int spoken) { phoneRequest (text, spoken != 0); },
             [this] {
                 if (aiAgent != nullptr && aiAgent->isBusy())
                     aiAgent->stop();
                 sendAiState();
             },
             [this] { sendRemoteState(); },
             [] { return phoneRemoteFile ("phone-remote.html"); },
             [] { return phoneRemoteFile ("torka logo.png"); } };
}

void MainComponent::useOnlineServices (OnlineServices services)
{
    if (services.cloud != nullptr)
    {
        cloud = std::move (services.cloud);
        cloud->setInternetBlocked (internetBlocked);
    }
    if (services.server != nullptr)
    {
        server = std::move (services.server);
        server->setInternetBlocked (internetBlocked);
        server->onChange = [this] { serverChanged(); };
    }
    if (services.brain != nullptr)
    {
        aiBrain = std::move (services.brain);
        aiBrain->internetBlocked = internetBlocked;
    }
    if (services.tools != nullptr)
        aiTools = std::move (services.tools);
    if (services.agent != nullptr)
    {
        aiAgent = std::move (services.agent);
        aiAgent->onStateChange = [this] { sendAiState(); };
    }
    if (services.voice != nullptr)
    {
        voiceControl = std::move (services.voice);
        followVoiceInput();
    }
    if (services.phone != nullptr)
        phoneRemote = std::move (services.phone);
}
} // namespace velmor
