#include "app/bridge/PageTitleReader.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace velmor
{
namespace
{
juce::String decodeEntities (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        if (c != '&')
        {
            out << juce::String::charToString (c);
            continue;
        }

        const juce::String rest (p);
        const int semicolon = rest.indexOfChar (';');
        const auto name = semicolon > 0 && semicolon <= 10 ? rest.substring (0, semicolon) : juce::String();
        juce::juce_wchar decoded = 0;

        if (name.startsWithChar ('#'))
        {
            const bool hex = name.length() > 1 && (name[1] == 'x' || name[1] == 'X');
            const auto digits = name.substring (hex ? 2 : 1);
            const bool allDigits = digits.isNotEmpty()
                                   && digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789");
            if (allDigits)
            {
                const auto value = hex ? digits.getHexValue64() : digits.getLargeIntValue();
                if (value > 0 && value <= 0x10ffff && ! (value >= 0xd800 && value <= 0xdfff))
                    decoded = (juce::juce_wchar) value;
            }
        }
        else if (name == "amp") decoded = '&';
        else if (name == "lt") decoded = '<';
        else if (name == "gt") decoded = '>';
        else if (name == "quot") decoded = '"';
        else if (name == "apos") decoded = '\'';
        else if (name == "nbsp") decoded = ' ';

        if (decoded == 0)
        {
            out << "&";
            continue;
        }

        out << juce::String::charToString (decoded);
        p += semicolon + 1;
    }
    return out;
}

bool isWebAddress (const juce::String& url)
{
    return url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://");
}
} // namespace

juce::String PageTitleReader::titleOf (const juce::String& html)
{
    int open = 0;
    for (;;)
    {
        open = html.indexOfIgnoreCase (open, "<title");
        if (open < 0)
            return {};
        const auto after = html[open + 6];
        if (after == '>' || juce::CharacterFunctions::isWhitespace (after))
            break;
        open += 6;  // "<titlebar>" and the like
    }

    const int start = html.indexOfChar (open, '>');
    if (start < 0)
        return {};
    const int end = html.indexOfIgnoreCase (start, "</title");
    if (end < 0)
        return {};

    const auto raw = html.substring (start + 1, end);
    const auto words = juce::StringArray::fromTokens (decodeEntities (raw), " \t\r\n\f", {});
    juce::StringArray kept;
    for (const auto& w : words)
        if (w.isNotEmpty())
            kept.add (w);
    return kept.joinIntoString (" ");
}

//==============================================================================
class PageTitleReader::Job : public juce::Thread
{
public:
    Job (juce::String urlToRead, Answer answerToGive)
        : juce::Thread ("Page title"), url (std::move (urlToRead)), answer (std::move (answerToGive))
    {
    }

    ~Job() override { stop(); }

    void stop()
    {
        *alive = false;
        signalThreadShouldExit();
        {
            const std::lock_guard<std::mutex> lock (streamLock);
            if (stream != nullptr)
                stream->cancel();
        }
        waitForThreadToExit (-1);
    }

private:
    void run() override
    {
        const auto title = fetchTitle();
        if (! title.has_value() || threadShouldExit())
            return;

        auto stillWanted = alive;
        auto give = answer;
        juce::MessageManager::callAsync ([stillWanted, give, text = *title] {
            if (*stillWanted && give)
                give (text);
        });
    }

    std::optional<juce::String> fetchTitle()
    {
        auto web = std::make_unique<juce::WebInputStream> (juce::URL (url), false);
        web->withConnectionTimeout (10000).withNumRedirectsToFollow (5);
        {
            const std::lock_guard<std::mutex> lock (streamLock);
            if (threadShouldExit())
                return std::nullopt;
            stream = web.get();
        }

        std::optional<juce::String> result;
        if (web->connect (nullptr) && ! web->isError())
        {
            const int status = web->getStatusCode();
            if (status >= 200 && status < 300)
                result = readTitle (*web);
        }

        const std::lock_guard<std::mutex> lock (streamLock);
        stream = nullptr;
        return result;
    }

    juce::String readTitle (juce::WebInputStream& web)
    {
        juce::MemoryOutputStream page;
        char chunk[8192];
        while (page.getDataSize() < (size_t) maxBytes && ! threadShouldExit())
        {
            const int got = web.read (chunk, (int) sizeof (chunk));
            if (got <= 0)
                break;
            page.write (chunk, (size_t) got);

            // Enough once the title has ended.
            const auto soFar = page.toString();
            if (soFar.containsIgnoreCase ("</title"))
                return titleOf (soFar);
        }
        return titleOf (page.toString());
    }

    const juce::String url;
    const Answer answer;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::mutex streamLock;
    juce::WebInputStream* stream = nullptr;
};

PageTitleReader::PageTitleReader() = default;

PageTitleReader::~PageTitleReader() { cancel(); }

void PageTitleReader::cancel()
{
    if (job != nullptr)
        job->stop();
    job.reset();
}

bool PageTitleReader::read (const juce::String& url, Answer answer)
{
    cancel();
    if (! isWebAddress (url))
        return false;

    job = std::make_unique<Job> (url, std::move (answer));
    job->startThread();
    return true;
}
} // namespace velmor
