#include "services/stemmodel/StemModels.h"

#include "services/settings/SettingsFolder.h"

#include <juce_cryptography/juce_cryptography.h>

#include <map>
#include <mutex>

namespace
{
std::mutex sourcesLock;
std::map<int, StemModels::Source>& sources()
{
    static std::map<int, StemModels::Source> all;
    return all;
}

int kindKey (int kind) { return kind == 1 ? 1 : 0; }

bool isLoopbackHost (const juce::String& host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// The host of an absolute URL, lower-cased, without user info or port.
bool splitAddress (const juce::String& address, juce::String& scheme, juce::String& host)
{
    const int colon = address.indexOf ("://");
    if (colon <= 0)
        return false;
    scheme = address.substring (0, colon).toLowerCase();
    auto rest = address.substring (colon + 3);
    rest = rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false)
               .upToFirstOccurrenceOf ("#", false, false);
    if (rest.containsChar ('@') || rest.isEmpty())
        return false;
    if (rest.startsWithChar ('['))
        host = rest.upToFirstOccurrenceOf ("]", true, false);
    else
        host = rest.upToFirstOccurrenceOf (":", false, false);
    host = host.toLowerCase();
    return host.isNotEmpty();
}

// https anywhere; plain http only to loopback, and never after https.
bool allowedHop (const juce::String& address, bool secureSoFar)
{
    juce::String scheme, host;
    if (! splitAddress (address, scheme, host))
        return false;
    if (scheme == "https")
        return true;
    return scheme == "http" && ! secureSoFar && isLoopbackHost (host);
}

struct Opened
{
    std::unique_ptr<juce::InputStream> stream;
    int status = 0;
};

// Opens a GET of the address, following at most 5 redirects, each checked.
Opened openGet (juce::String address)
{
    Opened opened;
    bool secure = false;
    for (int hop = 0; hop <= 5; ++hop)
    {
        if (! allowedHop (address, secure))
            return {};
        secure = secure || address.startsWithIgnoreCase ("https:");
        juce::StringPairArray headers;
        int status = 0;
        auto stream = juce::URL (address).createInputStream (
            juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                .withConnectionTimeoutMs (30000)
                .withNumRedirectsToFollow (0)
                .withStatusCode (&status)
                .withResponseHeaders (&headers));
        if (stream == nullptr)
            return {};
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (! redirect)
        {
            opened.stream = std::move (stream);
            opened.status = status;
            return opened;
        }
        juce::String location;
        for (const auto& key : headers.getAllKeys())
            if (key.equalsIgnoreCase ("location"))
                location = headers[key].trim();
        if (location.isEmpty() || hop == 5)
            return {};
        if (! location.containsIgnoreCase ("://"))
        {
            juce::String scheme, host;
            splitAddress (address, scheme, host);
            const auto origin = address.substring (0, address.indexOf ("://") + 3)
                                + address.substring (address.indexOf ("://") + 3).upToFirstOccurrenceOf ("/", false, false);
            location = location.startsWithChar ('/') ? origin + location
                                                     : address.upToLastOccurrenceOf ("/", true, false) + location;
        }
        address = location;
    }
    return {};
}

bool readFully (juce::InputStream& in, char* buffer, int bytes)
{
    int got = 0;
    while (got < bytes)
    {
        const int n = in.read (buffer + got, bytes - got);
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

juce::String field (const char* header, int from, int length)
{
    int end = from;
    while (end < from + length && header[end] != 0)
        ++end;
    return juce::String::fromUTF8 (header + from, end - from);
}

// An octal size, white space trimmed; -1 when it isn't one or is too large.
juce::int64 octalSize (const juce::String& text)
{
    const auto digits = text.trim();
    if (digits.isEmpty())
        return 0;
    juce::int64 value = 0;
    for (auto c : digits)
    {
        if (c < '0' || c > '7' || value > (std::numeric_limits<juce::int64>::max() >> 4))
            return -1;
        value = value * 8 + (c - '0');
    }
    return value;
}

bool matches (const juce::File& file, const StemModels::Source& expected)
{
    return expected.size > 0 && file.getSize() == expected.size
        && StemModels::sha256Of (file) == expected.sha256.trim().toLowerCase();
}

const juce::String notKnown = "The model downloaded isn't the one Velmor knows.";
} // namespace

namespace StemModels
{
void setSource (int kind, Source value)
{
    const std::lock_guard<std::mutex> guard (sourcesLock);
    sources()[kindKey (kind)] = std::move (value);
}

Source source (int kind)
{
    const std::lock_guard<std::mutex> guard (sourcesLock);
    const auto found = sources().find (kindKey (kind));
    return found != sources().end() ? found->second : Source {};
}

juce::String fileName (int kind)
{
    return kind == 1 ? "htdemucs_6s.onnx" : "htdemucs.onnx";
}

juce::File modelFile (int kind)
{
    const auto besideProgram = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                   .getParentDirectory().getChildFile ("Models").getChildFile (fileName (kind));
    if (besideProgram.existsAsFile())
        return besideProgram;
    static const juce::File settingsModels = SettingsFolder::get().getChildFile ("Models");
    return settingsModels.getChildFile (fileName (kind));
}

bool hasModel (int kind)
{
    const auto file = modelFile (kind);
    const auto expected = source (kind).size;
    return file.existsAsFile() && expected > 0 && file.getSize() == expected;
}

bool discardIfWrong (int kind)
{
    const auto file = modelFile (kind);
    if (! file.existsAsFile() || matches (file, source (kind)))
        return false;
    return file.deleteFile();
}

juce::String sha256Of (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    return juce::SHA256 (in).toHexString().toLowerCase();
}

juce::String downloadModel (int kind, const Progress& progress)
{
    if (hasModel (kind))
        return {};

    const auto expected = source (kind);
    auto opened = openGet (expected.address);
    if (opened.stream == nullptr || opened.status >= 400)
        return juce::String ("The model couldn't be downloaded")
             + (opened.status >= 400 ? " (" + juce::String (opened.status) + ")" : juce::String())
             + ": check the internet.";

    const auto model = modelFile (kind);
    const auto target = model.getSiblingFile (kind == 1 ? "htdemucs_6s.onnx.part" : "htdemucs-package.tgz");
    model.getParentDirectory().createDirectory();
    target.deleteFile();
    const auto total = opened.stream->getTotalLength();

    juce::String failure;
    {
        juce::FileOutputStream out (target, 16384);
        if (! out.openedOk())
            failure = "Couldn't write " + target.getFullPathName();
        juce::HeapBlock<char> buffer (65536);
        juce::int64 received = 0;
        while (failure.isEmpty())
        {
            const int n = opened.stream->read (buffer.get(), 65536);
            if (n < 1)
                break;
            if (! out.write (buffer.get(), size_t (n)))
            {
                failure = "Couldn't write " + target.getFullPathName();
                break;
            }
            received += n;
            if (! progress (total < 1 ? 0.0 : double (received) * 0.9 / double (total)))
                failure = "Cancelled";
        }
        if (failure.isEmpty() && total > 0 && received != total)
            failure = "The download broke off: try again.";
        if (failure.isEmpty())
        {
            out.flush();
            if (out.getStatus().failed())
                failure = "Couldn't write " + target.getFullPathName();
        }
    }
    opened.stream.reset();
    if (failure.isNotEmpty())
    {
        target.deleteFile();
        return failure;
    }

    progress (0.92);
    if (kind != 1)
    {
        const auto result = unpackModel (target, model);
        target.deleteFile();
        progress (1.0);
        return result;
    }

    if (! matches (target, expected))
    {
        target.deleteFile();
        return notKnown;
    }
    model.deleteFile();
    if (! target.moveFileTo (model))
    {
        target.deleteFile();
        return "Couldn't put the model in " + model.getFullPathName();
    }
    progress (1.0);
    return {};
}

juce::String unpackModel (const juce::File& package, const juce::File& model)
{
    auto file = std::make_unique<juce::FileInputStream> (package);
    if (! file->openedOk())
        return "The model's package couldn't be read.";
    juce::GZIPDecompressorInputStream in (file.release(), true, juce::GZIPDecompressorInputStream::gzipFormat);

    const auto part = model.getSiblingFile (model.getFileName() + ".part");
    model.getParentDirectory().createDirectory();

    char header[512];
    while (readFully (in, header, 512) && header[0] != 0)
    {
        const auto name = field (header, 0, 100);
        const auto prefix = field (header, 345, 155);
        const auto fullName = prefix.isNotEmpty() ? prefix + "/" + name : name;
        const auto size = octalSize (field (header, 124, 12));
        const char type = header[156];
        const auto entryName = fullName.fromLastOccurrenceOf ("/", false, false);
        if (size < 0)
            return "The model's package is damaged.";

        if (entryName == "htdemucs.onnx" && (type == '0' || type == 0))
        {
            part.deleteFile();
            {
                juce::FileOutputStream out (part, 16384);
                if (! out.openedOk())
                    return "Couldn't write " + part.getFullPathName();
                juce::HeapBlock<char> buffer (65536);
                juce::int64 left = size;
                while (left > 0)
                {
                    const int want = (int) std::min<juce::int64> (left, 65536);
                    const int n = in.read (buffer.get(), want);
                    if (n <= 0)
                        return "The model's package is damaged.";
                    if (! out.write (buffer.get(), size_t (n)))
                        return "Couldn't write " + part.getFullPathName();
                    left -= n;
                }
                out.flush();
                if (out.getStatus().failed())
                    return "Couldn't write " + part.getFullPathName();
            }
            if (! matches (part, source (0)))
            {
                part.deleteFile();
                return notKnown;
            }
            model.deleteFile();
            if (! part.moveFileTo (model))
                return "Couldn't put the model in " + model.getFullPathName();
            return {};
        }

        const auto padded = (size + 511) / 512 * 512;
        if (padded >= 512)
            in.skipNextBytes (padded);
        if (in.isExhausted())
            break;
    }
    return "The model wasn't in its package.";
}
} // namespace StemModels
