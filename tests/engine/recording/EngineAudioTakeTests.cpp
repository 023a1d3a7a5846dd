#include "support/AllocationCounter.h"
#include "support/TestPlugins.h"
#include "support/engine/EngineRecordingTestSupport.h"
#include "support/engine/InsertSlots.h"

#include <gtest/gtest.h>

#include <thread>

using namespace engine_recording_test;

namespace
{
juce::File recordings() { return UserData::recordingsFolder(); }

// Holds the recorder thread in one long time slice, as a stalled disk would,
// until it is let go.
class StalledDisk : public juce::TimeSliceClient
{
public:
    explicit StalledDisk (juce::TimeSliceThread& threadToStall) : thread (threadToStall)
    {
        thread.addTimeSliceClient (this);
        started.wait (5000);
    }

    ~StalledDisk() override
    {
        release.signal();
        thread.removeTimeSliceClient (this);
    }

    int useTimeSlice() override
    {
        started.signal();
        release.wait (20000);
        return 1000;
    }

private:
    juce::TimeSliceThread& thread;
    juce::WaitableEvent started, release;
};
} // namespace

TEST (EngineAudioTakes, SameNamedTracksRecordIntoTheirOwnFilesAndBecomeClips)
{
    RecordingRig rig;
    const int first = rig.audioTrack ("Vocal");
    const int second = rig.audioTrack ("Vocal");

    rig.record (true);
    EXPECT_FALSE (rig.engine.poll());  // opens the takes ahead of the first block
    ASSERT_TRUE (rig.engine.isRecorderActive());
    ASSERT_EQ (rig.engine.recordingTakes().size(), 2u);
    EXPECT_EQ (juce::File (rig.engine.recordingTakes()[0].file), recordings().getChildFile ("Vocal.wav"));
    EXPECT_EQ (juce::File (rig.engine.recordingTakes()[1].file), recordings().getChildFile ("Vocal2.wav"));

    rig.render (40);
    rig.engine.poll();
    rig.record (false);
    rig.render();
    EXPECT_TRUE (rig.engine.poll());

    EXPECT_FALSE (rig.engine.isRecorderActive());
    const auto stop = rig.engine.takeRecordingStop();
    EXPECT_TRUE (stop.messages.isEmpty()) << stop.messages.joinIntoString (" ");
    EXPECT_EQ (stop.clipsAdded, 2);

    for (const auto& [id, name] : { std::pair { first, "Vocal.wav" }, std::pair { second, "Vocal2.wav" } })
    {
        SCOPED_TRACE (name);
        const auto clips = rig.clips (id);
        ASSERT_EQ (clips.size(), 1u);
        EXPECT_EQ (juce::File (clips[0].audioFile), recordings().getChildFile (name));
        EXPECT_DOUBLE_EQ (clips[0].start, 0.0);
        EXPECT_DOUBLE_EQ (clips[0].audioOffset, 0.0);
        EXPECT_NEAR (clips[0].audioLength, 40 * block / rate, 1.0e-9);
        EXPECT_DOUBLE_EQ (clips[0].silence.threshold, -50.0);
        EXPECT_DOUBLE_EQ (clips[0].silence.shortest, 0.15);
        EXPECT_DOUBLE_EQ (clips[0].silence.fade, 0.01);

        // The file holds the input from the first block on, both channels.
        WavFile wav (recordings().getChildFile (name));
        ASSERT_TRUE (wav.ok());
        ASSERT_EQ (wav.channels(), 2);
        ASSERT_EQ (wav.length(), 40 * block);
        for (int i = 0; i < wav.length(); i += 97)
        {
            ASSERT_NEAR (wav.samples.getSample (0, i), leftAt (i), 1.0e-4) << i;
            ASSERT_NEAR (wav.samples.getSample (1, i), rightAt (i), 1.0e-4) << i;
        }
    }
}

TEST (EngineAudioTakes, TracksWithoutInputOrFrozenRecordNothing)
{
    struct Case
    {
        const char* what;
        std::function<void (RecordingRig&, int)> spoil;
    };

    const std::vector<Case> cases {
        { "no input at all", [] (RecordingRig& rig, int id) { rig.engine.setTrackInput (id, {}); } },
        { "frozen", [] (RecordingRig& rig, int id) { rig.track (id).frozenFile = "/tmp/frozen.wav"; } },
        { "not armed", [] (RecordingRig& rig, int id) { rig.engine.setRecordArm (id, false); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RecordingRig rig;
        const int spoilt = rig.audioTrack ("Spoilt");
        c.spoil (rig, spoilt);

        // Alone it leaves the engine idle.
        EXPECT_FALSE (rig.engine.startRecording());
        EXPECT_FALSE (rig.engine.isRecorderActive());

        // Beside another armed track only that one records.
        const int other = rig.audioTrack ("Other");
        ASSERT_TRUE (rig.engine.startRecording());
        ASSERT_EQ (rig.engine.recordingTakes().size(), 1u);
        EXPECT_EQ (rig.engine.recordingTakes()[0].trackId, other);
        EXPECT_EQ (rig.track (spoilt).recorder, nullptr);
        EXPECT_FALSE (recordings().getChildFile ("Spoilt.wav").exists());
    }

    // Arming a frozen track leaves it disarmed.
    RecordingRig rig;
    const int id = rig.audioTrack ("Frozen");
    rig.engine.setRecordArm (id, false);
    rig.track (id).frozenFile = "/tmp/frozen.wav";
    rig.engine.setRecordArm (id, true);
    EXPECT_FALSE (rig.track (id).recordArm.load());
}

TEST (EngineAudioTakes, ChannelsFollowTheInputs)
{
    struct Case
    {
        const char* what;
        juce::StringArray inputs;
        bool mono;
        bool fromTrack;
        int channels;
    };

    const std::vector<Case> cases {
        { "a stereo pair", { "input:0" }, false, false, 2 },
        { "a single mono input", { "input:1" }, false, false, 1 },
        { "two mono inputs", { "input:1", "input:2" }, false, false, 1 },
        { "a stereo pair on a mono track", { "input:0" }, true, false, 1 },
        { "another track's sound", {}, false, true, 2 },
        { "another track's sound on a mono track", {}, true, true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RecordingRig rig;
        const int id = rig.audioTrack ("Take", c.inputs);
        if (c.fromTrack)
        {
            const int source = rig.engine.addTrack (Track::instrumentKind, 0);
            rig.engine.setTrackInput (id, { "track:" + juce::String (source) });
        }
        rig.engine.setMono (id, c.mono);

        ASSERT_TRUE (rig.engine.startRecording());
        EXPECT_EQ (rig.engine.recordingTakes()[0].writer->numChannels(), c.channels);

        rig.record (true);
        rig.render (4);
        rig.engine.stopRecording();

        WavFile wav (recordings().getChildFile ("Take.wav"));
        ASSERT_TRUE (wav.ok());
        EXPECT_EQ (wav.channels(), c.channels);
        EXPECT_EQ (soxi ("-c", recordings().getChildFile ("Take.wav")), juce::String (c.channels));
    }
}

TEST (EngineAudioTakes, MonoCantChangeWhileTheTrackRecords)
{
    RecordingRig rig;
    const int id = rig.audioTrack ("Vocal");

    // Armed alone doesn't hold it.
    rig.engine.setMono (id, true);
    EXPECT_TRUE (rig.track (id).mono.load());

    ASSERT_TRUE (rig.engine.startRecording());
    rig.engine.setMono (id, false);
    EXPECT_TRUE (rig.track (id).mono.load());

    rig.engine.stopRecording();
    rig.engine.setMono (id, false);
    EXPECT_FALSE (rig.track (id).mono.load());
}

TEST (EngineAudioTakes, BitDepthsAreWrittenAsAsked)
{
    struct Case
    {
        int bits;
        int written;
        bool floating;
        const char* encoding;
    };

    const std::vector<Case> cases {
        { 16, 16, false, "Signed Integer PCM" },
        { 24, 24, false, "Signed Integer PCM" },
        { 32, 32, true, "Floating Point PCM" },
        { 20, 24, false, "Signed Integer PCM" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits);
        RecordingRig rig;
        rig.audioTrack ("Bits");
        rig.engine.setRecordBits (c.bits);

        ASSERT_TRUE (rig.engine.startRecording());
        rig.record (true);
        rig.render (8);
        rig.engine.stopRecording();

        const auto file = recordings().getChildFile ("Bits.wav");
        WavFile wav (file);
        ASSERT_TRUE (wav.ok());
        EXPECT_EQ ((int) wav.reader->bitsPerSample, c.written);
        EXPECT_EQ (wav.reader->usesFloatingPointData, c.floating);
        EXPECT_EQ (soxi ("-b", file), juce::String (c.written));
        EXPECT_EQ (soxi ("-e", file), c.encoding);
        EXPECT_EQ (soxi ("-r", file), "48000");

        // The samples come back as they went in, to the depth's precision.
        const float tolerance = c.bits == 16 ? 1.0e-4f : 1.0e-6f;
        for (int i = 0; i < wav.length(); i += 31)
            ASSERT_NEAR (wav.samples.getSample (0, i), leftAt (i), tolerance) << i;
    }
}

TEST (EngineAudioTakes, ShortTakesAreDeleted)
{
    RecordingRig rig;
    const int id = rig.audioTrack ("Short");

    ASSERT_TRUE (rig.engine.startRecording());
    rig.record (true);
    rig.render();  // 5.3 ms
    const auto stop = rig.engine.stopRecording();

    EXPECT_TRUE (stop.messages.isEmpty());
    EXPECT_EQ (stop.clipsAdded, 0);
    EXPECT_TRUE (rig.clips (id).empty());
    EXPECT_FALSE (recordings().getChildFile ("Short.wav").exists());
}

TEST (EngineAudioTakes, TheRecordLatencyIsCutFromTheClip)
{
    RecordingRig rig;
    rig.engine.insertChainOf (0)->insert (
        testing_support::makeSlot (rig.engine.takePluginId(), std::make_unique<testing_support::DelayPlugin> (256)), -1);
    rig.engine.planLatencies();
    ASSERT_EQ (rig.engine.latencyPlan().totalLatency(), 256);

    const int id = rig.audioTrack ("Late");
    rig.engine.transport().locate (4.0);
    rig.render();
    ASSERT_TRUE (rig.engine.startRecording());
    rig.record (true);
    rig.render (20);
    rig.engine.stopRecording();

    const auto clips = rig.clips (id);
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_DOUBLE_EQ (clips[0].start, 4.0);
    EXPECT_NEAR (clips[0].audioOffset, 256 / rate, 1.0e-12);
    EXPECT_NEAR (clips[0].audioLength, (20 * block - 256) / rate, 1.0e-12);
}

TEST (EngineAudioTakes, LoopPassesAllStayInTheFileAndTheClipPlaysTheLast)
{
    RecordingRig rig;
    const int id = rig.audioTrack ("Loop");
    // A loop of one quarter note: 24000 samples at 120 bpm.
    rig.engine.transport().setLoop (true, 0.0, 1.0);

    rig.record (true);
    rig.engine.poll();
    const int blocks = 250;  // 64000 samples: two wraps, and a third pass under way
    for (int i = 0; i < blocks; i += 10)
    {
        rig.render (10);
        rig.engine.poll();
    }
    rig.record (false);
    rig.render();
    rig.engine.poll();

    EXPECT_TRUE (rig.engine.takeRecordingStop().messages.isEmpty());
    WavFile wav (recordings().getChildFile ("Loop.wav"));
    ASSERT_TRUE (wav.ok());
    EXPECT_EQ (wav.length(), blocks * block);

    const auto clips = rig.clips (id);
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_DOUBLE_EQ (clips[0].start, 0.0);
    EXPECT_NEAR (clips[0].audioOffset, 48000 / rate, 1.0e-12);
    EXPECT_NEAR (clips[0].audioLength, (blocks * block - 48000) / rate, 1.0e-12);
}

// A stop first takes in what the audio thread marked since the last poll:
// without it the start would be unknown and the take thrown away.
TEST (EngineAudioTakes, AStopRightAfterRecordingStillPlacesTheTake)
{
    RecordingRig rig;
    const int id = rig.audioTrack ("Quick");
    rig.engine.transport().locate (2.0);
    rig.render();

    ASSERT_TRUE (rig.engine.startRecording());
    rig.record (true);
    rig.render (10);
    const auto stop = rig.engine.stopRecording();

    EXPECT_EQ (stop.clipsAdded, 1);
    const auto clips = rig.clips (id);
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_DOUBLE_EQ (clips[0].start, 2.0);
    EXPECT_TRUE (recordings().getChildFile ("Quick.wav").existsAsFile());
}

TEST (EngineAudioTakes, AnUnreadableTakeIsKeptAndReported)
{
    RecordingRig rig;
    const int id = rig.audioTrack ("Broken");
    ASSERT_TRUE (rig.engine.startRecording());
    rig.record (true);
    rig.render (10);

    // Something else replaced the file under the recording.
    const auto file = recordings().getChildFile ("Broken.wav");
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.replaceWithText ("not audio"));

    const auto stop = rig.engine.stopRecording();
    EXPECT_EQ (stop.clipsAdded, 0);
    EXPECT_TRUE (rig.clips (id).empty());
    EXPECT_EQ (stop.keptFiles, juce::StringArray { file.getFullPathName() });
    ASSERT_EQ (stop.messages.size(), 1);
    EXPECT_EQ (stop.messages[0],
               "The recording on Broken couldn't be read back; it stays in " + file.getFullPathName());
    EXPECT_TRUE (file.existsAsFile());
}

TEST (EngineAudioTakes, ALostPartOfTheRecordingIsReported)
{
    RecordingRig rig;
    const int id = rig.audioTrack ("Vocal");
    ASSERT_TRUE (rig.engine.startRecording());
    rig.record (true);

    {
        // The disk stalls for longer than the writer's buffer holds.
        StalledDisk stall (const_cast<juce::TimeSliceThread&> (rig.engine.recorderThread()));
        rig.render (RecordingWriter::bufferSamples / block + 40);
        EXPECT_GT (rig.engine.recordingTakes()[0].writer->failedWrites(), 0);
    }

    rig.render (4);
    const auto stop = rig.engine.stopRecording();
    ASSERT_EQ (stop.messages.size(), 1);
    EXPECT_EQ (stop.messages[0], "Part of the recording on Vocal couldn't be written");

    // What was written is kept and placed.
    EXPECT_EQ (stop.clipsAdded, 1);
    EXPECT_EQ (rig.clips (id).size(), 1u);
}

TEST (EngineAudioTakes, RecordingAllocatesNothingOnTheAudioThread)
{
    RecordingRig rig;
    rig.audioTrack ("One");
    rig.audioTrack ("Two", { "input:1" });
    rig.engine.transport().setLoop (true, 0.0, 1.0);
    ASSERT_TRUE (rig.engine.startRecording());
    rig.record (true);
    rig.render (4);

    testing_support::AllocationCounter counter;
    rig.render (400);
    EXPECT_EQ (counter.count(), 0);
}

TEST (EngineAudioTakes, AbandoningKeepsTheFilesWithoutClips)
{
    RecordingRig rig;
    const int id = rig.audioTrack ("Kept");
    ASSERT_TRUE (rig.engine.startRecording());
    rig.record (true);
    rig.render (10);

    rig.engine.abandonRecording();
    EXPECT_FALSE (rig.engine.isRecorderActive());
    EXPECT_EQ (rig.track (id).recorder, nullptr);
    EXPECT_TRUE (rig.clips (id).empty());
    EXPECT_EQ (WavFile (recordings().getChildFile ("Kept.wav")).length(), 10 * block);
}

TEST (EngineAudioTakes, APunchedTakeStartsAtThePunchIn)
{
    RecordingRig rig;
    const int id = rig.audioTrack ("Punch");
    RecordOptions options;
    options.autopunch = true;
    rig.engine.transport().setRecordOptions (options);
    rig.engine.transport().setLoop (false, 1.0, 2.0);  // the punch range: 24000 samples from 24000

    rig.record (true);
    rig.engine.poll();
    ASSERT_TRUE (rig.engine.isRecorderActive());  // waiting ahead of the punch-in
    EXPECT_TRUE (rig.engine.recordingPeaks().empty());

    // Past the punch-in, the page sees the take grow.
    rig.render (120);
    rig.engine.poll();
    const auto peaks = rig.engine.recordingPeaks();
    ASSERT_EQ (peaks.size(), 1u);
    EXPECT_EQ (peaks[0].trackId, id);
    EXPECT_GT (peaks[0].peaks.size(), 0u);
    EXPECT_DOUBLE_EQ (peaks[0].sampleRate, rate);

    // Past the punch-out the take ends by itself, while Record stays pressed.
    rig.render (100);
    EXPECT_TRUE (rig.engine.poll());
    EXPECT_TRUE (rig.engine.takeRecordingStop().messages.isEmpty());

    const auto clips = rig.clips (id);
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_NEAR (clips[0].start, 1.0, 256 * ppqPerSample);
    EXPECT_NEAR (clips[0].audioLength, 0.5, 512 / rate);
    EXPECT_TRUE (rig.engine.isRecorderActive());  // the next take waits for the next punch-in

    rig.record (false);
    rig.render();
    rig.engine.poll();
    EXPECT_FALSE (rig.engine.isRecorderActive());
    EXPECT_EQ (rig.clips (id).size(), 1u);  // the empty waiting take left nothing
}

TEST (EngineAudioTakes, ThePollStopsAFinishedPreview)
{
    RecordingRig rig;
    auto data = std::make_shared<AudioData>();
    data->samples.setSize (2, 300);
    data->samples.clear();
    data->sampleRate = data->sourceSampleRate = rate;
    ASSERT_TRUE (rig.engine.setPreviewData ("short.wav", data));

    rig.render (2);
    ASSERT_TRUE (rig.engine.previewFinished());
    rig.engine.poll();
    EXPECT_FALSE (rig.engine.previewFinished());
    EXPECT_TRUE (rig.engine.previewFile().isEmpty());
}
