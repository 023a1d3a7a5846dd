#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

// The file paths of the Live Show's decks or pads, first first. Each path is
// one reference-counted text held through a single pointer-sized word, which
// a new text replaces with one atomic exchange; the old text is released
// after the exchange. A reader therefore sees a path's old or new word, never
// a torn one; the paths of one assign are replaced one after another, not
// together. Texts are released only by the thread that assigns (the message
// thread), which is also where paths are read.
template <int Count>
class LiveFilePaths
{
public:
    static constexpr int size = Count;

    LiveFilePaths() = default;

    ~LiveFilePaths()
    {
        for (auto& path : paths)
            release (path.exchange (nullptr));
    }

    LiveFilePaths (const LiveFilePaths&) = delete;
    LiveFilePaths& operator= (const LiveFilePaths&) = delete;

    // The path at index; empty for none or an index out of range.
    juce::String get (int index) const
    {
        if (index < 0 || index >= Count)
            return {};

        const auto* text = paths[(size_t) index].load();
        return text != nullptr ? text->path : juce::String();
    }

    // An empty path leaves the slot without a text. Out of range: nothing.
    void set (int index, const juce::String& path)
    {
        if (index < 0 || index >= Count)
            return;

        Text* fresh = nullptr;

        if (path.isNotEmpty())
        {
            fresh = new Text (path);
            fresh->incReferenceCount();
        }

        release (paths[(size_t) index].exchange (fresh));
    }

    // Takes every path of the other set, in order, sharing its texts.
    void assign (const LiveFilePaths& other)
    {
        if (&other == this)
            return;

        for (size_t i = 0; i < (size_t) Count; ++i)
        {
            auto* fresh = other.paths[i].load();

            if (fresh != nullptr)
                fresh->incReferenceCount();

            release (paths[i].exchange (fresh));
        }
    }

    void clear()
    {
        for (auto& path : paths)
            release (path.exchange (nullptr));
    }

private:
    struct Text : juce::ReferenceCountedObject
    {
        explicit Text (const juce::String& text) : path (text) {}
        const juce::String path;
    };

    static void release (Text* text)
    {
        if (text != nullptr)
            text->decReferenceCount();
    }

    std::array<std::atomic<Text*>, (size_t) Count> paths {};
};

using LiveDeckFiles = LiveFilePaths<4>;
using LivePadFiles = LiveFilePaths<8>;
