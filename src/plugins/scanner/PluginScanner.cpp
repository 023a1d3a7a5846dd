#include "plugins/scanner/PluginScanner.h"

#include "platform/CacheFolder.h"
#include "plugins/host/PluginFactory.h"
#include "plugins/host/PluginFormats.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace
{
juce::String lastComponent (const juce::String& path)
{
    const auto slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (slash + 1);
}

// A new, empty answer file of our own in the per-user cache folder: created
// exclusively (never one that someone else put there first), mode 0600.
juce::File makeAnswerFile()
{
    const auto folder = Platform::userCacheFolder ("scan");
    if (folder == juce::File())
        return {};

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        unsigned char bytes[12] {};
        if (::getrandom (bytes, sizeof (bytes), 0) != (ssize_t) sizeof (bytes))
            return {};

        const auto file = folder.getChildFile ("answer-" + juce::String::toHexString (bytes, sizeof (bytes), 0) + ".json");
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
        {
            ::close (fd);
            return file;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

juce::String plural (int seconds)
{
    return juce::String (seconds) + (seconds == 1 ? " second" : " seconds");
}
} // namespace

juce::String toCrLfJson (const juce::var& value)
{
    // One pass: the toolkit's replace copies the whole text per line, which a
    // large library can't afford.
    const std::string text = juce::JSON::toString (value, false).toStdString();
    std::string out;
    out.reserve (text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n')
            out += '\r';
        out += text[i];
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    const auto folder = target.getParentDirectory();
    const auto temporary = folder.getNonexistentChildFile ("." + target.getFileName(), ".tmp", false);
    {
        juce::FileOutputStream out (temporary, 16384);
        if (! out.openedOk())
            return false;

        const auto utf8 = text.toUTF8();
        if (! out.write (utf8.getAddress(), utf8.sizeInBytes() - 1))
        {
            out.flush();
            temporary.deleteFile();
            return false;
        }
        out.flush();
        if (out.getStatus().failed())
        {
            temporary.deleteFile();
            return false;
        }
    }

    if (! temporary.moveFileTo (target))
    {
        temporary.deleteFile();
        return false;
    }
    return true;
}

juce::var pluginInfoToVar (const PluginInfo& info)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", info.id);
    object->setProperty ("name", info.name);
    object->setProperty ("vendor", info.vendor);
    object->setProperty ("version", info.version);
    juce::Array<juce::var> features;
    for (const auto& word : info.features)
        features.add (word);
    object->setProperty ("features", features);
    return juce::var (object);
}

PluginInfo pluginInfoFromVar (const juce::var& object)
{
    PluginInfo info;
    auto text = [&] (const char* key)
    {
        const auto& value = object[key];
        return value.isString() ? value.toString() : juce::String();
    };
    info.id = text ("id");
    info.name = text ("name");
    info.vendor = text ("vendor");
    info.version = text ("version");
    if (const auto* features = object["features"].getArray())
        for (const auto& word : *features)
            if (word.isString())
                info.features.add (word.toString());
    return info;
}

//==============================================================================
PluginScanner::PluginScanner (juce::StringArray filesToRead, juce::String programToStart)
    : juce::Thread ("Torka plugin scanner"),
      files (std::move (filesToRead)),
      programPath (std::move (programToStart))
{
}

PluginScanner::~PluginScanner()
{
    signalThreadShouldExit();
    notify();
    // The scan looks at its exit flag every 20 ms: waited for, never killed.
    stopThread (-1);
}

void PluginScanner::cancel()
{
    cancelled.store (true);
    signalThreadShouldExit();
    notify();
}

juce::String PluginScanner::currentFile() const
{
    const juce::ScopedLock hold (lock);
    return currentFileName;
}

std::vector<PluginScanner::Result> PluginScanner::takeResults()
{
    const juce::ScopedLock hold (lock);
    return std::exchange (results, {});
}

void PluginScanner::run()
{
    for (const auto& file : files)
    {
        if (threadShouldExit())
            break;

        {
            const juce::ScopedLock hold (lock);
            currentFileName = lastComponent (file);
        }

        auto result = scanFile (file);
        if (threadShouldExit() && result.error.isNotEmpty())
            result.plugins.clear();

        {
            const juce::ScopedLock hold (lock);
            results.push_back (std::move (result));
        }
        doneCount.fetch_add (1);
    }

    {
        const juce::ScopedLock hold (lock);
        currentFileName = {};
    }
    finished.store (true);
}

PluginScanner::Result PluginScanner::scanFile (const juce::String& file)
{
    Result result;
    result.file = file;

    const juce::File program (juce::File::isAbsolutePath (programPath) ? programPath : juce::String());
    const auto answer = program.existsAsFile() ? makeAnswerFile() : juce::File();
    if (answer == juce::File())
    {
        result.error = "The scanner couldn't start.";
        return result;
    }

    // An argument array: nothing is quoted, split or read by a shell.
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { programPath, "--scan-plugin", file, answer.getFullPathName() }, 0))
    {
        answer.deleteFile();
        result.error = "The scanner couldn't start.";
        return result;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutSeconds) * 1000u;
    while (child.isRunning())
    {
        if (threadShouldExit())
        {
            child.kill();
            child.waitForProcessToFinish (1000);
            answer.deleteFile();
            result.error = "Cancelled.";
            return result;
        }

        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            child.kill();
            child.waitForProcessToFinish (1000);
            answer.deleteFile();
            result.error = "It didn't answer within " + plural (timeoutSeconds) + ", so it was stopped.";
            return result;
        }

        wait (20);
    }

    const auto parsed = answer.getSize() <= 16 * 1024 * 1024 ? juce::JSON::parse (answer.loadFileAsString()) : juce::var();
    answer.deleteFile();

    if (! parsed.isObject())
    {
        result.error = "It crashed while being read.";
        return result;
    }

    if (const auto* plugins = parsed["plugins"].getArray())
        for (const auto& plugin : *plugins)
            result.plugins.push_back (pluginInfoFromVar (plugin));

    if (result.plugins.empty())
        result.error = parsed.hasProperty ("error") ? parsed["error"].toString() : juce::String ("It holds no plugins.");

    return result;
}

//==============================================================================
bool isScanChildCommandLine (const juce::String& commandLine)
{
    return commandLine.contains ("--scan-plugin");
}

int runPluginScanChild (const juce::StringArray& arguments)
{
    const auto at = arguments.indexOf ("--scan-plugin");
    if (at < 0 || at + 2 >= arguments.size())
        return 2;

    // The arguments arrive as an array, whole: nothing to unquote.
    const auto pluginFile = arguments[at + 1];
    const auto answerPath = arguments[at + 2];
    if (! juce::File::isAbsolutePath (answerPath))
        return 3;

    // Hosting a plugin needs the toolkit's message manager, even in a child
    // that shows nothing.
    juce::ScopedJuceInitialiser_GUI toolkit;

    juce::String error;
    auto plugins = describePluginFile (pluginFile, error);

    juce::Array<juce::var> list;
    for (const auto& info : plugins)
        list.add (pluginInfoToVar (info));

    auto* object = new juce::DynamicObject();
    object->setProperty ("plugins", list);
    object->setProperty ("error", error);
    const auto written = replaceFileWithText (juce::File (answerPath), toCrLfJson (juce::var (object)));

    // Every module the description loaded is released before the process ends.
    PluginHosting::shutdown();
    return written ? 0 : 3;
}
