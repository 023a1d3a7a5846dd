#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>

namespace velmor
{
// What a web view's "document.title" gives, for a view that can't run a
// script of ours (JUCE's WebKitGTK view on Linux has no script call): the
// page is fetched again on a thread of its own and its <title> read. Only
// http and https pages have one this way; a newer read or the reader's end
// drops the older answer. Nothing is ever killed: a read in flight is
// cancelled and joined.
class PageTitleReader
{
public:
    using Answer = std::function<void (const juce::String& title)>;

    PageTitleReader();
    ~PageTitleReader();

    // Starts reading the page's title; the answer comes on the message thread.
    // False, with no answer to come, for an address that isn't http or https.
    bool read (const juce::String& url, Answer answer);
    // Drops the read in flight, if any, and waits for its thread.
    void cancel();

    // The text of the first <title> element of an HTML page, entities
    // decoded, white space folded; empty when there is none.
    static juce::String titleOf (const juce::String& html);

    // How much of a page is read looking for its title.
    static constexpr int maxBytes = 256 * 1024;

private:
    class Job;
    std::unique_ptr<Job> job;
};
} // namespace velmor
