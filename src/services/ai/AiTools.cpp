#include "services/ai/AiTools.h"

#include "services/settings/UserData.h"

#include <juce_events/juce_events.h>

bool AiTools::isUserOnlyEvent (const juce::String& eventId)
{
    static const juce::StringArray userOnly { "aiSend",          "aiStop",        "aiClear",
                                              "remoteSettings",  "uiReady",       "uiShown",
                                              "aiCommandList",   "choosePlugins", "setInternetBlocked",
                                              "accountSignIn",   "accountSignInCancel", "accountSignOut",
                                              "accountBuy",      "deviceRegister", "chooseUserDataFolder",
                                              "resetUserDataFolder", "voiceSettings" };
    return userOnly.contains (eventId);
}

AiTools::AiTools (Hooks hooks) : windowHooks (std::move (hooks)) { ServiceLife::record ("made AiTools"); }

AiTools::~AiTools()
{
    alive->store (false);
    ServiceLife::record ("stopped AiTools");
}

void AiTools::clearVersions() { ++clears; }

juce::var AiTools::versionsState() const { return juce::var (juce::Array<juce::var>()); }

bool AiTools::pickVersion (int, int) { return false; }

juce::File AiTools::skillsFolder() { return UserData::getFolder().getChildFile ("AI Skills"); }

juce::var AiTools::tools() const
{
    juce::Array<juce::var> list;
    auto add = [&list] (const char* name, const char* description) {
        auto* schema = new juce::DynamicObject();
        schema->setProperty ("type", "object");
        schema->setProperty ("properties", juce::var (new juce::DynamicObject()));
        auto* tool = new juce::DynamicObject();
        tool->setProperty ("name", name);
        tool->setProperty ("description", description);
        tool->setProperty ("input_schema", juce::var (schema));
        list.add (juce::var (tool));
    };
    add ("get_song", "The song: its tempo, tracks, clips and inserts.");
    return juce::var (list);
}

bool AiTools::isReadOnly (const juce::String& name)
{
    return name.startsWith ("get_") || name.startsWith ("list_") || name == "screen_parts" || name == "listen_to_mix";
}

void AiTools::runAsync (const juce::String& name, const juce::var& arguments, Done done)
{
    if (toolRunner)
    {
        toolRunner (name, arguments, std::move (done));
        return;
    }

    juce::MessageManager::callAsync ([flag = alive, name, done] {
        if (! flag->load() || ! done)
            return;
        auto* error = new juce::DynamicObject();
        error->setProperty ("error", "The tool \"" + name + "\" isn't available in this build yet.");
        done (juce::var (error));
    });
}
