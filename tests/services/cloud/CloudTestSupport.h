#pragma once

#include "services/cloud/Cloud.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"
#include "support/cloud/FakeContentStore.h"

#include <juce_cryptography/juce_cryptography.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace cloud_tests
{
using Reply = testing_support::FakeContentStore::Reply;
using Request = testing_support::FakeContentStore::Request;

inline Reply ok (const std::string& body) { return { 200, body }; }
inline Reply status (int code, const std::string& body = {}) { return { code, body }; }

// Runs the message loop until `done` answers true, within a generous deadline.
template <typename Done>
bool waitFor (Done done, int deadlineMs = 60000)
{
    return testing_support::pumpMessagesUntil (std::move (done), deadlineMs);
}

// Runs everything already queued for the message thread: a marker posted
// now arrives after all of it.
inline void drainMessages()
{
    auto arrived = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([arrived] { *arrived = true; });
    waitFor ([arrived] { return *arrived; });
}

// One operation's answer and the progress it reported.
struct Outcome
{
    int calls = 0;
    juce::Result result = juce::Result::ok();
    juce::var value;
    std::vector<std::pair<double, juce::String>> progress;

    Cloud::Done done()
    {
        return [this] (juce::Result r, juce::var v)
        {
            ++calls;
            result = r;
            value = v;
        };
    }

    Cloud::Progress onProgress()
    {
        return [this] (double f, juce::String text) { progress.emplace_back (f, text); };
    }

    bool wait() { return waitFor ([this] { return calls > 0; }); }
    juce::String error() const { return result.getErrorMessage(); }
    juce::File file (const char* key = "path") const { return juce::File (value.getProperty (key, {}).toString()); }
};

// One entry of a zip package made with Python's zipfile.
struct ZipEntry
{
    std::string name;
    std::string content;
    enum Kind { file, symlink, fifo } kind = file;
    juce::int64 zeros = 0;  // content of this many zero bytes instead
};

// Writes the package with Python's zipfile (deflated), so its entries are
// what other zip writers produce, links and odd names included.
inline bool makeZip (const juce::File& zip, const std::vector<ZipEntry>& entries)
{
    juce::String script;
    script << "import zipfile, base64, sys\n"
           << "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
           << "def add(name, data, mode):\n"
           << "    info = zipfile.ZipInfo(name)\n"
           << "    info.compress_type = zipfile.ZIP_DEFLATED\n"
           << "    if mode:\n"
           << "        info.create_system = 3\n"
           << "        info.external_attr = mode << 16\n"
           << "    z.writestr(info, data)\n";
    for (auto& e : entries)
    {
        const auto name = juce::Base64::toBase64 (e.name.data(), e.name.size());
        const auto data = e.zeros > 0 ? "b'\\0' * " + juce::String (e.zeros)
                                      : "base64.b64decode('" + juce::Base64::toBase64 (e.content.data(), e.content.size()) + "')";
        const char* mode = e.kind == ZipEntry::symlink ? "0o120777" : e.kind == ZipEntry::fifo ? "0o010644" : "0o100644";
        script << "add(base64.b64decode('" << name << "').decode('utf-8'), " << data << ", " << mode << ")\n";
    }
    script << "z.close()\n";

    const auto scriptFile = zip.getSiblingFile (zip.getFileNameWithoutExtension() + "-make.py");
    if (! scriptFile.replaceWithText (script))
        return false;
    juce::ChildProcess python;
    const bool started = python.start (juce::StringArray { VELMOR_PYTHON, scriptFile.getFullPathName(), zip.getFullPathName() });
    const bool finished = started && python.waitForProcessToFinish (120000);
    scriptFile.deleteFile();
    return finished && python.getExitCode() == 0 && zip.existsAsFile();
}

inline std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

inline std::string sha256Of (const std::string& bytes)
{
    return juce::SHA256 (bytes.data(), bytes.size()).toHexString().toStdString();
}

// A fake store whose answers each test chooses by path, a temp folder with
// the content and previews folders, and the client pointed at the store.
struct CloudFixture : ::testing::Test
{
    std::mutex routeMutex;
    std::map<std::string, Reply> routes;
    std::function<Reply (const Request&)> fallback = [] (const Request&) { return status (404); };

    testing_support::FakeContentStore server { [this] (const Request& r)
                                               {
                                                   std::lock_guard<std::mutex> lock (routeMutex);
                                                   if (auto it = routes.find (r.path()); it != routes.end())
                                                       return it->second;
                                                   return fallback (r);
                                               } };
    testing_support::TempFolder temp { "velmor-cloud" };
    juce::File content = temp.file ("Torka Content");
    juce::File previews = temp.file ("settings/Previews");

    void route (const std::string& path, Reply reply)
    {
        std::lock_guard<std::mutex> lock (routeMutex);
        routes[path] = std::move (reply);
    }

    juce::String at (const std::string& path) const { return juce::String (server.url() + path); }

    Cloud::Settings settings() const
    {
        Cloud::Settings s;
        s.serverUrl = server.url();
        s.appId = "0123456789abcdef01234567";
        return s;
    }

    std::unique_ptr<Cloud> make (Cloud::Environment environment = {})
    {
        return std::make_unique<Cloud> (settings(), environment);
    }

    static juce::var item (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        auto* object = new juce::DynamicObject();
        for (auto& [name, value] : fields)
            object->setProperty (name, value);
        return juce::var (object);
    }

    Outcome install (Cloud& cloud, const juce::var& what)
    {
        Outcome outcome;
        cloud.installContent (what, content, outcome.done(), outcome.onProgress());
        EXPECT_TRUE (outcome.wait());
        return outcome;
    }
};
} // namespace cloud_tests
