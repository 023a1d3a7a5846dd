#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velmor
{
// The loopback server one web view of the program talks to: it serves the
// page's files and carries events both ways over one WebSocket.
//
// It binds 127.0.0.1 on a port the system picks and answers only requests
// under a secret first path segment (256 random bits from getrandom, in
// lowercase hex, compared in constant time, never logged) that carry
// "Host: 127.0.0.1:PORT"; the socket's handshake must also come from exactly
// "Origin: http://127.0.0.1:PORT". One page connection at a time: a newer
// one (a reload) replaces the older. Events travel as {"id", "payload"} text
// frames, in order; native functions as {"call", "name", "args"} requests
// answered by {"reply", "result"} frames. Every socket is close-on-exec and
// sends without delay (TCP_NODELAY); a frame from the page larger than the
// cap closes its connection.
//
// The option names are those of the toolkit's web browser options, so the
// code that sets up a page reads the same over this bridge.
class PageBridge
{
public:
    struct Resource
    {
        std::string data;
        juce::String mimeType;
        // What this answer's page may show in frames, as content-policy
        // source expressions ("https://ui.example.org"); empty keeps the
        // bridge's own files only. A text with anything but the characters
        // of origins and blanks is ignored.
        juce::String frameSources {};
    };

    // Gets the path after the secret prefix, starting with "/" and with its
    // query ("/index.html?v=3"); nothing answers 404.
    using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;
    using EventListener = std::function<void (const juce::var& payload)>;
    using NativeFunctionCompletion = std::function<void (juce::var result)>;
    using NativeFunction = std::function<void (const juce::Array<juce::var>& args, NativeFunctionCompletion)>;
    // Where the page's work runs: the provider, the listeners and the native
    // functions. The program's is the message thread (MessageManager::callAsync).
    using Poster = std::function<void (std::function<void()>)>;

    static constexpr size_t defaultMaxFrameBytes = 16 * 1024 * 1024;

    class Options
    {
    public:
        Options withResourceProvider (ResourceProvider provider) const;
        Options withEventListener (const juce::Identifier& id, EventListener listener) const;
        Options withNativeFunction (const juce::Identifier& name, NativeFunction function) const;
        Options withPoster (Poster poster) const;
        Options withMaxFrameBytes (size_t bytes) const;

    private:
        friend class PageBridge;
        ResourceProvider provider;
        std::map<juce::String, EventListener> listeners;
        std::map<juce::String, NativeFunction> functions;
        Poster poster;
        size_t maxFrameBytes = defaultMaxFrameBytes;
    };

    explicit PageBridge (Options options);
    ~PageBridge();

    // Binds and starts serving; empty on success, else a sentence.
    juce::String start();

    // 0 until started.
    int getPort() const noexcept;
    // "http://127.0.0.1:PORT/<token>/": the address the web view is sent to.
    juce::String getResourceProviderRoot() const;
    // The events' socket: "ws://127.0.0.1:PORT/<token>/socket".
    juce::String getSocketAddress() const;

    // Sends one event to the connected page, in order with every earlier one;
    // without a page it is dropped. Any thread.
    void emitEvent (const juce::Identifier& id, const juce::var& payload);

    // Whether a page holds the events' socket now.
    bool isPageConnected() const noexcept;

    struct Core;

private:
    std::shared_ptr<Core> core;
    std::unique_ptr<juce::Thread> thread;

    JUCE_DECLARE_NON_COPYABLE (PageBridge)
};

// 32 random bytes from the system's secure source as 64 lowercase hex digits;
// empty when the source fails.
std::string makeSecretToken();

// Whether two texts are equal, taking the same time for every text of equal length.
bool equalInConstantTime (std::string_view a, std::string_view b) noexcept;
} // namespace velmor
