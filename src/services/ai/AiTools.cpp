#include "services/ai/AiTools.h"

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
