#pragma once

#include "jobs/JobPool.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The client of the maker's content store: the published loops, samples,
// songs, WCLAP plugins and MIDI tools. Public operations run on the message
// thread and only queue a job; the jobs run one after another on the pool's
// single thread "Torka cloud", and every result comes back to the message
// thread through an asynchronous call that holds the client's alive flag.
class Cloud
{
public:
    struct Settings
    {
        juce::String serverUrl { "https://app.torka.example" };
        juce::String appId { "b7c29e14d05f8a36e1f4c827" };
    };

    // What a zip package may write: bytes per entry and in all.
    struct UnpackLimits
    {
        juce::int64 entryBytes = (juce::int64) 2 << 30;
        juce::int64 totalBytes = (juce::int64) 8 << 30;
    };

    // What the client is handed from outside: a scale for the network
    // time-outs and the limits of package unpacking.
    struct Environment
    {
        double timeoutScale = 1.0;
        UnpackLimits unpackLimits;
    };

    struct Response
    {
        int status = 0;
        juce::var json;
        juce::String error;
    };

    // What a finished download must also satisfy before it takes the
    // target's name: the published SHA-256 digest (lower-case hex) when the
    // store gave one, else (when `storeOnly`) it must have come from the
    // store's own address over https.
    struct Check
    {
        juce::String sha256;
        bool storeOnly = false;
    };

    using Query = std::vector<std::pair<juce::String, juce::String>>;
    using Done = std::function<void (juce::Result, juce::var)>;
    using Progress = std::function<void (double, juce::String)>;

    // The settings from "TorkaWebHub-cloud.json" beside the running program,
    // or the built-in ones; readSettingsFrom reads the given file instead.
    static Settings readSettings();
    static Settings readSettingsFrom (const juce::File& file);

    explicit Cloud (Settings settings);
    Cloud (Settings settings, Environment environment);
    ~Cloud();

    bool isConfigured() const { return appId.isNotEmpty(); }
    void setInternetBlocked (bool on) { internetBlocked.store (on); }
    bool isInternetBlocked() const { return internetBlocked.load(); }

    // The page's operations. `folder` is the content folder for installs,
    // the "MIDI Tools" folder for installMidiTool and the previews folder
    // for fetchPreview. Each answers once, on the message thread.
    void listContent (Done done);
    void installContent (const juce::var& item, const juce::File& folder, Done done, Progress progress);
    void fetchPreview (const juce::var& item, const juce::File& folder, Done done);
    void installMidiTool (const juce::var& definition, const juce::File& folder, Done done, Progress progress);

    // Blocking steps of the jobs; worker thread.
    Response request (const juce::String& verb, const juce::String& path, const juce::var& body, const Query& query);
    bool download (const juce::String& url, const juce::File& target, juce::String& error);
    bool download (const juce::String& url, const juce::File& target, juce::String& error, const Check& check);
    juce::Result installTool (const juce::var& definition, const juce::File& folder, const juce::File& package,
                              const Progress& progress);
    juce::Result unpackSong (const juce::File& package, const juce::File& destination) const;

    static juce::String errorText (int status, const juce::var& json, const juce::String& text);
    static juce::Array<juce::var> itemsFromEntities (const juce::var& entities);
    static juce::File folderFor (const juce::String& kind, const juce::File& folder);
    static juce::String extensionOf (const juce::String& address);
    static bool isValidToolId (const juce::String& id);
    static bool isValidWeightName (const juce::String& name);
    // https anywhere; plain http only to this machine (127.0.0.1, localhost, ::1).
    static bool isAllowedAddress (const juce::String& address);

    static juce::Result unpackPackage (const juce::File& package, const juce::File& destination,
                                       const UnpackLimits& limits);
    // Puts `staging` in the place of `target`: an older `target` is moved
    // aside first and deleted only once `staging` has taken its name; when
    // that fails the older one is put back. False when nothing changed.
    static bool replaceFolder (const juce::File& staging, const juce::File& target);

    const Settings& settings() const { return config; }

private:
    struct Opened;
    std::unique_ptr<Opened> open (juce::URL url, bool post, const juce::String& headers, int timeoutMs,
                                  const juce::String& verb, bool storeOnly);
    void track (juce::WebInputStream* stream);
    bool fromStore (const juce::String& address) const;
    int scaled (int ms) const;

    void run (std::function<void()> job);
    void report (const Progress& progress, double fraction, const juce::String& text);
    void answer (const Done& done, const juce::Result& result, const juce::var& value);

    std::pair<juce::Result, juce::var> install (const juce::var& item, const juce::File& folder, const Progress& progress);
    std::pair<juce::Result, juce::var> installToolItem (const juce::var& item, const juce::File& dir,
                                                        const juce::String& name, const juce::String& ext,
                                                        const Progress& progress);
    std::pair<juce::Result, juce::var> preview (const juce::var& item, const juce::File& folder);

    const Settings config;
    const juce::String serverUrl, appId;
    const Environment env;

    std::atomic<bool> internetBlocked { false };
    std::atomic<bool> stopping { false };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;

    JobPool pool { "Torka cloud", 1 };

    JUCE_DECLARE_NON_COPYABLE (Cloud)
};
