#include "services/secrets/SecretServiceClient.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstdlib>

namespace
{
const SecretSchema& velmorSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s {};
        s.name = "app.velmor.Secret";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "name";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return schema;
}

// One asynchronous GIO call run on a main context of its own, so waiting for
// it can't run anybody else's callbacks. The wait ends with the call's answer,
// or the call is cancelled when its time is up; a call that doesn't end even
// then is left behind (its few bytes with it) rather than waited for.
class LimitedCall
{
public:
    LimitedCall() : context (g_main_context_new())
    {
        g_main_context_push_thread_default (context);
    }

    ~LimitedCall()
    {
        g_main_context_pop_thread_default (context);
        g_main_context_unref (context);
    }

    struct Wait
    {
        GAsyncResult* result = nullptr;
        GCancellable* cancellable = g_cancellable_new();
        bool done = false;
        bool givenUp = false;
    };

    static void ready (GObject*, GAsyncResult* result, gpointer data)
    {
        auto* wait = static_cast<Wait*> (data);
        if (wait->givenUp)
            return;  // its owner has gone; the wait itself is left behind
        wait->result = G_ASYNC_RESULT (g_object_ref (result));
        wait->done = true;
    }

    // Waits for the call that `start` begins (with `ready` and the wait as
    // its callback) at most `limitMs`, then cancels it and waits as long
    // again. The result, or null when the call never answered; the caller
    // unrefs it.
    template <typename Start>
    GAsyncResult* run (int limitMs, Start&& start)
    {
        auto* wait = new Wait();
        start (wait->cancellable, wait);

        bool cancelled = false;
        for (int round = 0; round < 2 && ! wait->done; ++round)
        {
            bool timeUp = false;
            auto* timer = g_timeout_source_new ((guint) juce::jmax (1, limitMs));
            g_source_set_callback (timer, [] (gpointer flag) -> gboolean {
                *static_cast<bool*> (flag) = true;
                return G_SOURCE_REMOVE;
            }, &timeUp, nullptr);
            g_source_attach (timer, context);

            while (! wait->done && ! timeUp)
                g_main_context_iteration (context, TRUE);

            g_source_destroy (timer);
            g_source_unref (timer);

            if (! wait->done && ! cancelled)
            {
                g_cancellable_cancel (wait->cancellable);
                cancelled = true;
            }
        }

        if (! wait->done)
        {
            wait->givenUp = true;
            return nullptr;
        }

        auto* result = wait->result;
        g_object_unref (wait->cancellable);
        delete wait;
        return result;
    }

private:
    GMainContext* context;
};

juce::String sessionBusAddress()
{
    if (const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != 0)
        return address;

    // Where systemd's user bus lives when the variable isn't set.
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0)
    {
        const auto socket = juce::File (juce::String (runtime)).getChildFile ("bus");
        if (socket.exists())
            return "unix:path=" + socket.getFullPathName();
    }
    return {};
}

juce::String labelFor (const juce::String& name)
{
    return "Velmor: " + name;
}
} // namespace

bool SecretServiceClient::answersOn (const juce::String& address, int limitMs)
{
    if (address.isEmpty())
        return false;

    LimitedCall call;
    GError* error = nullptr;

    auto* connecting = call.run (limitMs, [&] (GCancellable* cancellable, gpointer wait) {
        g_dbus_connection_new_for_address (address.toRawUTF8(),
                                           (GDBusConnectionFlags) (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                                   | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                           nullptr, cancellable, &LimitedCall::ready, wait);
    });
    if (connecting == nullptr)
        return false;

    GDBusConnection* connection = g_dbus_connection_new_for_address_finish (connecting, &error);
    g_object_unref (connecting);
    if (connection == nullptr)
    {
        g_clear_error (&error);
        return false;
    }

    bool owned = false;
    auto* asking = call.run (limitMs, [&] (GCancellable* cancellable, gpointer wait) {
        g_dbus_connection_call (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameHasOwner", g_variant_new ("(s)", "org.freedesktop.secrets"),
                                G_VARIANT_TYPE ("(b)"), G_DBUS_CALL_FLAGS_NONE, limitMs, cancellable,
                                &LimitedCall::ready, wait);
    });
    if (asking != nullptr)
    {
        if (GVariant* reply = g_dbus_connection_call_finish (connection, asking, &error))
        {
            gboolean hasOwner = FALSE;
            g_variant_get (reply, "(b)", &hasOwner);
            owned = hasOwner != FALSE;
            g_variant_unref (reply);
        }
        g_clear_error (&error);
        g_object_unref (asking);
    }

    g_dbus_connection_close (connection, nullptr, nullptr, nullptr);
    g_object_unref (connection);
    return owned;
}

SecretServiceClient* SecretServiceClient::session()
{
    static SecretServiceClient service;
    static const bool answers = answersOn (sessionBusAddress());
    return answers ? &service : nullptr;
}

std::optional<juce::String> SecretServiceClient::lookup (const juce::String& name)
{
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync (&velmorSchema(), nullptr, &error,
                                                "name", name.toRawUTF8(), nullptr);
    if (error != nullptr)
    {
        g_error_free (error);
        secret_password_free (value);
        return std::nullopt;
    }
    if (value == nullptr)
        return juce::String();

    auto text = juce::String::fromUTF8 (value);
    secret_password_free (value);
    return text;
}

bool SecretServiceClient::store (const juce::String& name, const juce::String& value)
{
    GError* error = nullptr;
    const bool stored = secret_password_store_sync (&velmorSchema(), SECRET_COLLECTION_DEFAULT,
                                                    labelFor (name).toRawUTF8(), value.toRawUTF8(),
                                                    nullptr, &error, "name", name.toRawUTF8(), nullptr);
    if (error != nullptr)
    {
        g_error_free (error);
        return false;
    }
    return stored;
}

bool SecretServiceClient::clear (const juce::String& name)
{
    GError* error = nullptr;
    secret_password_clear_sync (&velmorSchema(), nullptr, &error, "name", name.toRawUTF8(), nullptr);
    if (error != nullptr)
    {
        g_error_free (error);
        return false;
    }
    return true;
}
