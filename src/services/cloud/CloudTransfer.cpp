#include "services/cloud/Cloud.h"

#include <juce_cryptography/juce_cryptography.h>

#include <curl/curl.h>

namespace
{
const juce::String blockedRequest =
    "The internet is blocked (the switch at the top left). Turn it off to use the Torka cloud.";
const juce::String unreachable = "Couldn't reach the Torka cloud. Check the internet connection.";

constexpr int chunkBytes = 16384;
constexpr juce::int64 maxReplyBytes = 64 * 1024 * 1024;
constexpr int maxRedirects = 5;

struct Address
{
    bool ok = false;
    juce::String scheme, host, port;
    bool hasUserInfo = false;
};

// The address taken apart by curl's own parser (the one that will fetch it),
// with `relative` resolved against it first when given.
Address parse (const juce::String& address, juce::String* resolved = nullptr, const juce::String& relative = {})
{
    Address parts;
    auto* handle = curl_url();
    if (handle == nullptr)
        return parts;

    auto take = [handle] (CURLUPart part, juce::String& into, unsigned flags)
    {
        char* text = nullptr;
        if (curl_url_get (handle, part, &text, flags) != CURLUE_OK || text == nullptr)
            return false;
        into = juce::String::fromUTF8 (text);
        curl_free (text);
        return true;
    };

    bool set = curl_url_set (handle, CURLUPART_URL, address.toRawUTF8(), 0) == CURLUE_OK;
    if (set && relative.isNotEmpty())
        set = curl_url_set (handle, CURLUPART_URL, relative.toRawUTF8(), 0) == CURLUE_OK;

    if (set)
    {
        juce::String ignored;
        parts.ok = take (CURLUPART_SCHEME, parts.scheme, 0) && take (CURLUPART_HOST, parts.host, 0);
        take (CURLUPART_PORT, parts.port, CURLU_DEFAULT_PORT);
        parts.hasUserInfo = take (CURLUPART_USER, ignored, 0) || take (CURLUPART_PASSWORD, ignored, 0);
        parts.scheme = parts.scheme.toLowerCase();
        parts.host = parts.host.toLowerCase();
        if (resolved != nullptr && ! take (CURLUPART_URL, *resolved, 0))
            parts.ok = false;
    }
    curl_url_cleanup (handle);
    return parts;
}

bool isLoopback (const juce::String& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }
} // namespace

//==============================================================================
// A stream that came back, after the redirects were followed by hand (so
// every hop passes the address rules); the client can cancel it until it goes.
struct Cloud::Opened
{
    enum Refusal { none, insecure, notFromStore };

    explicit Opened (Cloud& c) : owner (c) {}
    ~Opened()
    {
        owner.track (nullptr);
        stream.reset();
    }

    Cloud& owner;
    std::unique_ptr<juce::WebInputStream> stream;
    int status = 0;
    Refusal refusal = none;
};

bool Cloud::isAllowedAddress (const juce::String& address)
{
    const auto parts = parse (address);
    if (! parts.ok || parts.hasUserInfo || parts.host.isEmpty())
        return false;
    if (parts.scheme == "https")
        return true;
    return parts.scheme == "http" && isLoopback (parts.host);
}

bool Cloud::fromStore (const juce::String& address) const
{
    const auto store = parse (serverUrl);
    const auto other = parse (address);
    if (! store.ok || ! other.ok || ! isAllowedAddress (serverUrl))
        return false;
    return other.scheme == store.scheme && other.host == store.host && other.port == store.port;
}

std::unique_ptr<Cloud::Opened> Cloud::open (juce::URL url, bool post, const juce::String& headers, int timeoutMs,
                                            const juce::String& verb, bool storeOnly)
{
    auto opened = std::make_unique<Opened> (*this);
    bool secure = false;

    for (int hop = 0;; ++hop)
    {
        const auto address = url.toString (! post);
        const auto parts = parse (address);
        if (! isAllowedAddress (address) || (secure && parts.scheme != "https"))
        {
            opened->refusal = Opened::insecure;
            return opened;
        }
        if (storeOnly && ! fromStore (address))
        {
            opened->refusal = Opened::notFromStore;
            return opened;
        }
        secure = parts.scheme == "https";

        auto stream = std::make_unique<juce::WebInputStream> (url, post);
        if (headers.isNotEmpty())
            stream->withExtraHeaders (headers);
        stream->withCustomRequestCommand (verb).withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);

        auto drop = [this, &opened]
        {
            track (nullptr);
            opened->stream.reset();
        };
        drop();
        opened->stream = std::move (stream);
        track (opened->stream.get());

        if (stopping.load() || ! opened->stream->connect (nullptr)
            || (opened->stream->getStatusCode() == 0 && opened->stream->isError()))
        {
            drop();
            return opened;
        }

        opened->status = opened->stream->getStatusCode();
        const bool redirect = opened->status == 301 || opened->status == 302 || opened->status == 303
                              || opened->status == 307 || opened->status == 308;
        const auto location = opened->stream->getResponseHeaders()["Location"].trim();
        if (! redirect || location.isEmpty() || hop >= maxRedirects)
            return opened;

        juce::String next;
        if (! parse (address, &next, location).ok)
            return opened;
        url = juce::URL (next);
        post = false;
    }
}

//==============================================================================
Cloud::Response Cloud::request (const juce::String& verb, const juce::String& path, const juce::var& body,
                                const Query& query)
{
    Response response;
    if (internetBlocked.load())
    {
        response.error = blockedRequest;
        return response;
    }

    juce::URL url (serverUrl + "/api/apps/" + appId + path);
    for (auto& [key, value] : query)
        url = url.withParameter (key, value);

    const bool post = ! body.isVoid();
    if (post)
        url = url.withPOSTData (juce::JSON::toString (body, true, 15));

    juce::String headers;
    headers << "X-App-Id: " << appId << "\r\n"
            << "Accept: application/json\r\n";
    if (post)
        headers << "Content-Type: application/json\r\n";

    auto opened = open (url, post, headers, scaled (20000), verb, false);
    if (opened->refusal != Opened::none)
    {
        response.error = "The Torka cloud's address isn't secure (https), so nothing was sent.";
        return response;
    }
    if (opened->stream == nullptr)
    {
        response.error = unreachable;
        return response;
    }
    response.status = opened->status;

    juce::MemoryOutputStream reply;
    juce::HeapBlock<char> buffer (chunkBytes);
    while (! opened->stream->isExhausted())
    {
        if (stopping.load())
            break;
        const auto got = opened->stream->read (buffer, chunkBytes);
        if (got <= 0)
            break;
        if (reply.getDataSize() + (size_t) got > (size_t) maxReplyBytes)
        {
            response.error = "The Torka cloud's answer was too large to read.";
            return response;
        }
        reply.write (buffer, (size_t) got);
    }
    if (opened->stream->isError())
    {
        // A reply that broke off is no answer, whatever its status said.
        response.json = juce::var();
        response.error = unreachable;
        return response;
    }

    const auto text = reply.toUTF8();
    response.json = juce::JSON::parse (text);
    if (response.status == 0 || response.status >= 400)
        response.error = errorText (response.status, response.json, text);
    return response;
}

juce::String Cloud::errorText (int status, const juce::var& json, const juce::String& text)
{
    for (auto* key : { "detail", "message", "error" })
    {
        const auto value = json.getProperty (key, {});
        if (value.isString() && value.toString().isNotEmpty())
            return value.toString();
        if (value.getDynamicObject() != nullptr)
            if (const auto message = value.getProperty ("message", {}); message.isString() && message.toString().isNotEmpty())
                return message.toString();
    }

    if (status == 401 || status == 403)
        return "The Torka cloud refused the request.";
    if (status == 404)
        return "Not found in the Torka cloud.";

    juce::String sentence = "The Torka cloud answered " + juce::String (status);
    if (const auto length = text.length(); length >= 1 && length <= 119)
        sentence << ": " << text;
    return sentence;
}

//==============================================================================
bool Cloud::download (const juce::String& url, const juce::File& target, juce::String& error)
{
    return download (url, target, error, {});
}

bool Cloud::download (const juce::String& url, const juce::File& target, juce::String& error, const Check& check)
{
    if (internetBlocked.load())
    {
        error = "The internet is blocked.";
        return false;
    }

    const auto name = target.getFileName();
    const auto digest = check.sha256.trim().toLowerCase();
    auto opened = open (juce::URL (url), false, {}, scaled (60000), "GET", check.storeOnly && digest.isEmpty());

    if (opened->refusal == Opened::insecure)
    {
        error = "Couldn't download " + name + ": its address isn't secure (https).";
        return false;
    }
    if (opened->refusal == Opened::notFromStore)
    {
        error = "Couldn't download " + name + ": it doesn't come from the Torka cloud and carries no checksum.";
        return false;
    }
    if (opened->stream == nullptr || opened->status >= 400)
    {
        error = "Couldn't download " + name;
        if (opened->status >= 400)
            error << " (" << opened->status << ")";
        return false;
    }

    const auto cannotWrite = "Couldn't write " + target.getFullPathName();
    target.getParentDirectory().createDirectory();
    const auto part = target.getSiblingFile (name + ".part");
    part.deleteFile();

    auto fail = [&] (const juce::String& sentence)
    {
        part.deleteFile();
        error = sentence;
        return false;
    };

    {
        juce::FileOutputStream out (part, chunkBytes);
        if (! out.openedOk())
            return fail (cannotWrite);

        juce::HeapBlock<char> buffer (chunkBytes);
        juce::int64 written = 0;
        auto& stream = *opened->stream;
        while (! stream.isExhausted())
        {
            if (stopping.load())
            {
                out.flush();
                return fail ("Cancelled");
            }
            const auto got = stream.read (buffer, chunkBytes);
            if (got <= 0)
                break;
            if (! out.write (buffer, (size_t) got))
                return fail (cannotWrite);
            written += got;
        }
        out.flush();
        if (out.getStatus().failed())
            return fail (cannotWrite);

        const auto expected = stream.getTotalLength();
        if (stopping.load())
            return fail ("Cancelled");
        if (stream.isError() || (expected >= 0 && written != expected))
            return fail ("Couldn't download " + name + ": the transfer broke off.");
    }

    if (digest.isNotEmpty() && juce::SHA256 (part).toHexString().toLowerCase() != digest)
        return fail (name + " doesn't match its published checksum, so it wasn't installed.");

    target.deleteFile();
    if (! part.moveFileTo (target))
        return fail (cannotWrite);
    return true;
}
