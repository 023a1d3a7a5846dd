#pragma once

#include "jobs/JobPool.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ProtectedStore;

// The program's one client of the maker's account server: settings, the
// account file and token, server-function calls over cancellable web streams,
// the status check, sign-in and sign-out, the AI chat relay and the service
// relays. Public operations run on the message thread; every network exchange
// runs on one of the two pools, and results come back through deliver().
class TorkaServer : private juce::Timer
{
public:
    struct Settings
    {
        juce::String serverUrl { "https://app.torka.example" };
        juce::String appId { "d41e7a09b3c58f62e07a91bd" };
        juce::String siteUrl { "https://account.torka.example" };
        juce::StringArray internetTestUrls { "https://connectivity-check.ubuntu.com/",
                                             "https://1.1.1.1/cdn-cgi/trace" };
    };

    enum Status { connecting = 0, online = 1, notSetUp = 2, noInternet = 3, serverDown = 4, blocked = 5 };

    struct Answer
    {
        bool reached = false;
        int status = 0;
        juce::var json;
    };

    struct CheckResult
    {
        Status status = connecting;
        int credits = -1;
        juce::String account, email;
        bool linked = false, answered = false;
        juce::String relay;
        int generation = 0;
    };

    using Callback = std::function<void (juce::Result, juce::var)>;

    // Another model route that may answer "velmorChat" requests itself.
    class ChatRoute
    {
    public:
        virtual ~ChatRoute() = default;
        virtual bool takes (const juce::String& mode) = 0;
        virtual void chat (const juce::var& request, Callback callback) = 0;
        virtual juce::String problem() = 0;
    };

    // What the client is handed from outside: the browser launcher, the clock
    // the chat window is measured on, scales for the network time-outs and the
    // check intervals, and where the token and the account file live.
    struct Environment
    {
        std::function<juce::String (const juce::String&)> openBrowser;  // "" when opened
        std::function<juce::int64()> nowMs;
        double timeoutScale = 1.0;
        double intervalScale = 1.0;
        ProtectedStore* store = nullptr;  // not owned; the program's own store when null
        juce::File accountFile;           // the settings folder's "account.json" when empty
        juce::File studioAccountFile;     // the Lunvex AI Studio's "account.json" when empty
        std::function<juce::String()> machineId;  // the toolkit's device id when empty
    };

    static Settings readSettings();
    static Settings readSettingsFrom (const juce::File& file);

    explicit TorkaServer (Settings settings);
    TorkaServer (Settings settings, Environment environment);
    ~TorkaServer() override;

    std::function<void()> onChange;
    ChatRoute* chatRoute = nullptr;

    // The status check.
    void start();
    void checkAgain();
    void startQuickChecks();
    void timerCallback() override;

    Status status() const;
    juce::String statusText() const;
    int credits() const;
    bool isLinked() const;
    bool isSignedIn() const;
    juce::String account() const;
    juce::String email() const;
    juce::String lastEmail() const;
    juce::String relayUrl() const;

    // The interval of the next scheduled check in ms (before the time scale),
    // 0 when none is scheduled; the quick checks left.
    int scheduledCheckMs() const { return scheduledMs; }
    int quickChecksLeft() const { return quickChecks; }

    // "" while the account file is saved; else the sentence saying it couldn't
    // be (the save is tried again at the next change).
    juce::String saveProblem() const;

    void setInternetBlocked (bool on);
    bool isInternetBlocked() const { return internetBlocked.load(); }

    // Sign-in and sign-out, the site's pages.
    void signIn (bool buy, const juce::String& emailToOffer, Callback callback);
    void signOut (Callback callback);
    juce::URL buyCreditsUrl() const;
    juce::String remotePageUrl() const;

    // The AI relay.
    void askVelmor (const juce::var& request, Callback callback);
    void lunvexChat (const juce::var& request, Callback callback);

    // The service relays.
    void transcribe (const juce::MemoryBlock& recording, Callback callback);
    void remote (const juce::String& action, const juce::var& arguments, Callback callback);
    void store (const juce::String& action, const juce::var& arguments, Callback callback);
    void upload (const juce::String& address, const juce::MemoryBlock& bytes, const juce::String& contentType,
                 Callback callback);

    const Settings& settings() const { return config; }
    juce::File accountFile() const;
    juce::File studioAccountFile() const;
    juce::String deviceId() const;
    static juce::String deviceIdFor (const juce::String& machineId);
    static juce::String newKey();
    static bool isValidKey (const juce::String& key);
    // https anywhere, or http to 127.0.0.1 or localhost; no user-info.
    static bool isAllowedAddress (const juce::String& address);
    static bool isAllowedRelayUrl (const juce::String& address);

    // Blocking exchanges, pool threads only.
    Answer call (const juce::String& function, const juce::var& body, int timeoutMs);
    Answer postJson (const juce::String& address, const juce::var& body, int timeoutMs);
    Answer fetch (const juce::String& address, const juce::String& headers, int timeoutMs, bool post,
                  const juce::String& postText = {});
    bool internetReachable();
    juce::var makeRequest (const juce::String& action) const;
    static juce::String answerError (const Answer& answer, const juce::String& fallback);

private:
    Answer exchange (const juce::String& address, const juce::String& headers, int timeoutMs,
                     const juce::String& command, const juce::MemoryBlock* body, bool carriesToken);
    void deliver (std::function<void()> fn);
    void queue (JobPool& pool, std::function<void()> job);
    int scaled (int ms) const;
    juce::int64 now() const;

    void loadAccount();
    bool saveAccount();
    void startCheck();
    void runCheck (int generation);
    void applyCheck (const CheckResult& result);
    void scheduleNextCheck();
    void startTimerMs (int ms);
    void stopChecks();

    void ask (const juce::String& function, bool useRelay, const juce::var& request, Callback callback);
    struct Relay;
    void relay (const Relay& member, juce::var body, Callback callback);
    void finishRelay (const juce::Result& outcome, const juce::var& answer, bool checkAgainFirst,
                      const Callback& callback);

    const Settings config;
    Environment env;
    std::unique_ptr<ProtectedStore> ownStore;
    ProtectedStore* secrets = nullptr;
    juce::String key;

    mutable juce::CriticalSection statusLock;
    Status currentStatus = connecting;
    int creditCount = -1;
    juce::String accountId, linkedEmail, lastLinkedEmail, relayAddress;
    bool linked = false;
    bool saveFailed = false;

    std::atomic<bool> internetBlocked { false };
    std::atomic<bool> started { false };
    std::atomic<bool> checkRunning { false };
    int generation = 0;
    int quickChecks = 0;
    int scheduledMs = 0;

    juce::CriticalSection streamLock;
    std::vector<juce::WebInputStream*> openStreams;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JobPool serverPool { "Torka server", 4 };
    JobPool aiPool { "Torka AI", 4 };

    JUCE_DECLARE_NON_COPYABLE (TorkaServer)
};
