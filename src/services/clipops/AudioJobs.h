#pragma once

#include "services/clipops/AudioRender.h"
#include "song/MidiClip.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <set>

class AudioEngine;

// What the clip-operation pipeline needs of the window that owns it: the
// engine, the undo step recorder, the page, the song's serial and folders,
// and a millisecond clock (the automatic refresh's settle time).
struct AudioJobHost
{
    AudioEngine* engine = nullptr;
    // Records an already applied step under a name (joined to the previous
    // step when asked); marks the song changed and tells the page.
    std::function<void (const juce::String& name, std::unique_ptr<juce::UndoableAction> step, bool join)> performEdit;
    // A page event, sent only while the page is there.
    std::function<void (const juce::String& id, const juce::var& payload)> emit;
    // The track list for the page, with a notice (empty for none).
    std::function<void (const juce::String& notice)> sendTracks;
    // An automatic job's change: marks the song changed when it isn't yet.
    std::function<void()> markChanged;
    // The song serial (bumped when a song is closed, made or opened).
    std::function<int()> songSerial;
    // The song's "Media" folder; none while the song has no file.
    std::function<juce::File()> mediaFolder;
    // True while an AI agent turn changes the song.
    std::function<bool()> aiTurn;
    // The toolkit's millisecond counter, or a test's clock.
    std::function<juce::uint32()> now;
    // The engine and device status for the page.
    std::function<void()> sendStatus;
    // True while a freeze, a mastering render or a video export renders.
    std::function<bool()> otherRenderRunning;
    // The page selects these tracks ("selectTracks").
    std::function<void (const std::vector<int>& trackIds)> selectTracks;
};

// A window of an original file that a clip plays: file, offset and length in seconds.
struct SourceWindow
{
    juce::String file;
    double offset = 0.0;
    double length = 0.0;
};

// The page's clip audio operations ("audioOp") on the message thread: quick
// edits done at once, renders run one at a time on an AudioRender thread,
// "audioJob" events telling the page how each stands, and the automatic
// refresh of clips whose render is missing or follows the song's tempo.
// Each operation is one undo step (none for automatic refreshes).
class AudioJobs
{
public:
    struct AudioJob
    {
        juce::String op;
        int trackId = 0, clipId = 0;
        int serial = 0;
        bool automatic = false;
        double tempo = 0.0;
        double semitones = 0.0;
        bool reversed = false;
        bool on = false;
        juce::String sourceFile;
        double sourceOffset = 0.0, sourceLength = 0.0;
        double offsetBeats = 0.0, lengthBeats = 0.0;
        AudioRender::Job renderJob;
        int mode = 0;
        MidiClip clipBefore;
        int tempoVersion = 0;
        double from = 0.0, to = 0.0, length = 0.0;
        bool keepEnd = false;
        double at = 0.0, newAt = 0.0;
        double startShift = 0.0;
        std::vector<WarpPoint> warp;
    };

    // A job of another kind (audio to MIDI, an analysis) that runs in the
    // pipeline's one slot: its thread writes its result and sets finished
    // last; deleting it asks the thread to stop and waits for it.
    class JobThread
    {
    public:
        virtual ~JobThread() = default;
        virtual bool finished() const = 0;
        virtual double progress() const = 0;
        // True while a finished result must wait for a later tick (an AI
        // agent turn is changing the song).
        virtual bool holdsResult() const { return false; }
        // True when the job's answer no longer fits the song (its clip
        // changed): the pipeline then cancels it like a job of a closed song.
        virtual bool outdated (const AudioJobs&, const AudioJob&) const { return false; }
        // Message thread, once finished and not stale: applies the result and
        // tells the page (the pipeline's current job is already cleared).
        virtual void finish (AudioJobs& jobs, const AudioJob& job) = 0;
    };

    // Starts a job of another kind for its ops: a sentence when it can't,
    // else empty with the started thread (or none when it was done at once).
    using JobStarter = std::function<juce::String (AudioJob& job, const MidiClip& clip, std::unique_ptr<JobThread>& started)>;

    explicit AudioJobs (AudioJobHost host);
    ~AudioJobs();

    // The ops another job kind answers ("toMidi", "detectTempo", "analyse").
    void setJobKind (const juce::StringArray& ops, JobStarter starter);

    // The page event "audioOp".
    void handleAudioOp (const juce::var& payload);
    // Starts a job or does it at once: empty when started or done, else why not.
    juce::String startAudioOp (AudioJob job);
    // The window's timer: progress, a finished job's result, else the refresh.
    void pollAudioJob();
    // Stops the running job ("audioCancel"); with onlyAutomatic, only an automatic one.
    void cancelAudioJob (bool onlyAutomatic);
    // The one way the operations change a clip: one undo step named undoName.
    bool editClip (const AudioJob& job, const std::function<void (MidiClip&)>& change, const juce::String& undoName);

    // The automatic refresh, from the poll when no job runs.
    void refreshClipRenders();
    void resetRenderScan() { renderScanSignature = {}; }

    // The clip on the first track with the id, when that is an audio track
    // and the clip has an audio file.
    std::optional<MidiClip> findAudioClip (int trackId, int clipId) const;
    SourceWindow sourceWindow (const MidiClip& clip) const;
    bool clipWarp (const MidiClip& clip, SourceWindow& window, std::vector<WarpPoint>& markers) const;
    AudioRender::Job makeRenderJob (const MidiClip& clip, const SourceWindow& window, bool reversed,
                                    double semitones, double tempo, const juce::String& name,
                                    double offsetBeats) const;
    bool clipUnchanged (const AudioJob& job) const;
    // Where renders go: the song's Media folder, else the user's Recordings.
    juce::File renderFolder() const;

    static juce::String audioOpUndoName (const AudioJob& job);
    static bool isRenderOp (const juce::String& op);

    // "audioJob" for the job, unless it is automatic or the page is gone.
    void sendAudioJob (const AudioJob& job, const juce::String& state, double progress, const juce::String& error,
                       int newTrackId = 0);

    // For the window and its tests.
    bool isBusy() const noexcept { return renderSlot != nullptr || otherSlot != nullptr; }
    const AudioJob& currentJob() const noexcept { return current; }
    bool hasPendingRefresh() const noexcept { return refreshPending; }
    const std::set<juce::String>& failedRefreshKeys() const noexcept { return failedRefreshes; }
    // The signature of the clips that play renders (rebuilt on every idle tick).
    juce::String renderSignature() const;
    int signatureScans() const noexcept { return scans; }

    static constexpr juce::uint32 settleMs = 400;

private:
    void reportAudioJobProgress (double progress);
    void normalizeOrGain (const AudioJob& job, const juce::var& payload);
    juce::String startRenderOp (AudioJob& job, const MidiClip& clip);
    void finishAudioRender (const AudioRender::Result& result);
    void scanForRefresh();
    bool isRecording() const;
    int tempoVersion() const;

    AudioJobHost host;
    AudioEngine& engine;
    AudioJob current;
    std::unique_ptr<AudioRender> renderSlot;
    std::unique_ptr<JobThread> otherSlot;
    std::map<juce::String, JobStarter> jobKinds;
    double lastProgress = 0.0;

    // The automatic refresh.
    juce::String renderScanSignature;
    juce::String versionText;
    std::set<juce::String> failedRefreshes;
    AudioJob pendingRefresh;
    bool refreshPending = false;
    juce::uint32 changeTime = 0;
    int scans = 0;
};
