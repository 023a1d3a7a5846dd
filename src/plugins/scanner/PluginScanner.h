#pragma once

#include "plugins/core/Plugin.h"

#include <atomic>
#include <vector>

// Reads plugin files for the Browser out of process: one child process (the
// program's own executable with "--scan-plugin") per file, which lists the
// file's plugins into a small JSON answer file and exits. A child that hangs
// is ended after `timeoutSeconds`; one that dies leaves no answer; either way
// the file is reported as failed and the next one follows.
class PluginScanner : public juce::Thread
{
public:
    struct Result
    {
        juce::String file;
        std::vector<PluginInfo> plugins;
        juce::String error;  // empty on success
    };

    PluginScanner (juce::StringArray filesToRead, juce::String programToStart);
    ~PluginScanner() override;

    void start() { startThread(); }
    void cancel();

    juce::String currentFile() const;
    // How many files it was given.
    int fileCount() const noexcept { return files.size(); }
    std::vector<Result> takeResults();

    // Reads one file through a child process.
    Result scanFile (const juce::String& file);

    int timeoutSeconds = 30;
    std::atomic<bool> finished { false };
    std::atomic<bool> cancelled { false };
    std::atomic<int> doneCount { 0 };

private:
    void run() override;

    const juce::StringArray files;
    const juce::String programPath;

    juce::CriticalSection lock;
    juce::String currentFileName;
    std::vector<Result> results;
};

// The scanning child: "--scan-plugin" <plugin file> <answer file>. Answers
// the exit code: 0 the answer was written, 2 the arguments are wrong, 3 the
// answer file couldn't be written.
int runPluginScanChild (const juce::StringArray& arguments);

// True when the command line holds "--scan-plugin" (exact case).
bool isScanChildCommandLine (const juce::String& commandLine);

juce::var pluginInfoToVar (const PluginInfo& info);
PluginInfo pluginInfoFromVar (const juce::var& object);

// The answer file's text (and library.json's form): pretty-printed JSON with
// CR LF line ends.
juce::String toCrLfJson (const juce::var& value);

// Writes `text` to a hidden temporary file beside `target`, then moves it over
// the target; a failed write leaves the target as it was.
bool replaceFileWithText (const juce::File& target, const juce::String& text);
