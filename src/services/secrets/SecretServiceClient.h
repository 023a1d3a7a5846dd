#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The desktop's Secret Service (GNOME Keyring, KWallet and the like) on the
// session bus, through libsecret. Each value is one item of the schema
// "app.velmor.Secret" whose attribute "name" is the value's name; its label
// names the program and the value's name, never the value. Values are never
// logged.
class SecretServiceClient
{
public:
    // The session's Secret Service when one answers on the session bus now,
    // else null. The bus is asked once per process, with a short time limit;
    // without a session bus the answer is null at once.
    static SecretServiceClient* session();

    // Whether a Secret Service answers on the bus at `address` (a D-Bus
    // address such as "unix:path=/run/user/1000/bus"). Gives up after
    // `limitMs` for each step (connecting, asking the bus), so a bus that
    // never answers can't hold the caller.
    static bool answersOn (const juce::String& address, int limitMs = 2000);

    // The value kept under `name`: "" when there is none; nothing when the
    // service couldn't be asked.
    std::optional<juce::String> lookup (const juce::String& name);

    // Keeps `value` under `name`, replacing what was there. False when the
    // service refused or couldn't be reached.
    bool store (const juce::String& name, const juce::String& value);

    // Removes the value kept under `name`. True when none is left.
    bool clear (const juce::String& name);

private:
    SecretServiceClient() = default;
};
