#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/engine/EngineRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using engine_render_test::block;
using engine_render_test::RenderRig;

namespace
{
// Two channels at 48 kHz: the left counts up in thousandths, the right is minus the left.
std::shared_ptr<const AudioData> rampData (int frames)
{
    auto data = std::make_shared<AudioData>();
    data->samples.setSize (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        data->samples.setSample (0, i, (float) i * 0.001f);
        data->samples.setSample (1, i, -(float) i * 0.001f);
    }
    data->sampleRate = data->sourceSampleRate = 48000.0;
    return data;
}

// Device inputs for the voice tap: channel c holds c + 1 everywhere.
struct DeviceInputs
{
    std::vector<std::vector<float>> channels;
    std::vector<const float*> pointers;

    explicit DeviceInputs (int count)
    {
        for (int c = 0; c < count; ++c)
            channels.emplace_back ((size_t) block, (float) (c + 1));
        for (auto& channel : channels)
            pointers.push_back (channel.data());
    }
};

void callback (RenderRig& rig, DeviceInputs& inputs)
{
    rig.engine.audioDeviceIOCallbackWithContext (inputs.pointers.data(), (int) inputs.pointers.size(),
                                                 rig.outputs.pointers.data(), engine_render_test::deviceOutputs, block, {});
}
} // namespace

TEST (AudioEngineFeeds, ALoopedPreviewPlaysOnTheAuditionOutputWithItsCrossfadeSampleExactly)
{
    RenderRig rig;
    const auto subs = rig.setSubOutputs ({ Output { -1, "Phones", 4, 5 } });
    rig.engine.setAuditionOutput (subs[0]);

    ASSERT_TRUE (rig.engine.setPreviewData ("ramp.wav", rampData (2000)));
    EXPECT_EQ (rig.engine.previewFile(), "ramp.wav");
    EXPECT_EQ (rig.engine.setPreviewRegion (1000, 1500, 100), 100);

    const auto left = rig.renderChannel (8, 4);

    for (int i = 0; i < 8 * block; ++i)
    {
        const int p = i < 1500 ? i : 1000 + (i - 1500) % 500;
        double expected = p * 0.001;
        if (p >= 1400)
        {
            const double u = (p - 1400) / 100.0;
            expected = std::sqrt (u) * (p - 500) * 0.001 + std::sqrt (1.0 - u) * expected;
        }
        ASSERT_NEAR (left[(size_t) i], expected, 1.0e-5) << "sample " << i;
    }

    for (int i = 0; i < block; ++i)
        ASSERT_FLOAT_EQ (rig.sample (5, i), -rig.sample (4, i)) << "the right channel, sample " << i;
    EXPECT_EQ (rig.outputs.peak (0, block), 0.0f) << "Main doesn't hear the audition output";
    EXPECT_EQ (rig.engine.previewPosition(), 1000 + (8 * block - 1500) % 500);
}

TEST (AudioEngineFeeds, APreviewWithoutDataChangesNothingAndAStopEndsIt)
{
    RenderRig rig;
    EXPECT_EQ (rig.engine.previewPosition(), -1);
    EXPECT_EQ (rig.engine.setPreviewRegion (0, 10, 5), 0) << "nothing held";

    ASSERT_TRUE (rig.engine.setPreviewData ("first.wav", rampData (48000)));
    rig.render();
    EXPECT_FALSE (rig.engine.setPreviewData ("broken.wav", nullptr));
    EXPECT_EQ (rig.engine.previewFile(), "first.wav");

    rig.render();
    EXPECT_NEAR (rig.sample (0, 0), block * 0.001f, 1.0e-6f) << "the first preview plays on";
    EXPECT_EQ (rig.engine.previewPosition(), 2 * block);

    rig.engine.stopPreview();
    EXPECT_EQ (rig.engine.previewPosition(), -1);
    EXPECT_TRUE (rig.engine.previewFile().isEmpty());
    rig.render();
    EXPECT_EQ (rig.outputs.peak (0, block), 0.0f);
}

TEST (AudioEngineFeeds, APreviewThatReachesItsEndFinishesAndAnOfflineRenderLeavesItAlone)
{
    RenderRig rig;
    ASSERT_TRUE (rig.engine.setPreviewData ("short.wav", rampData (300)));

    // An offline render neither plays nor moves the preview.
    rig.engine.setOfflineRender (true);
    std::vector<float> left ((size_t) block), right ((size_t) block);
    float* pair[] = { left.data(), right.data() };
    rig.engine.renderBlock (nullptr, 0, pair, 2, block);
    rig.engine.setOfflineRender (false);
    EXPECT_EQ (*std::max_element (left.begin(), left.end()), 0.0f);
    EXPECT_EQ (rig.engine.previewPosition(), 0);

    rig.render (2);
    EXPECT_TRUE (rig.engine.previewFinished());
    EXPECT_EQ (rig.engine.previewPosition(), 300);
    EXPECT_NEAR (rig.sample (0, 300 - block - 1), 0.299f, 1.0e-6f);
    EXPECT_EQ (rig.sample (0, 300 - block), 0.0f);

    // The main window's next poll lets it go.
    rig.engine.poll();
    EXPECT_FALSE (rig.engine.previewFinished());
    EXPECT_EQ (rig.engine.previewPosition(), -1);
    EXPECT_TRUE (rig.engine.previewFile().isEmpty());
}

TEST (AudioEngineFeeds, OnlyTheNewestBackgroundReadPlays)
{
    const testing_support::TempFolder folder;
    juce::AudioBuffer<float> sound (1, 4800);
    sound.clear();
    const auto first = testing_support::writeWavFile (folder.folder.getChildFile ("a.wav"), sound, 48000.0);
    const auto second = testing_support::writeWavFile (folder.folder.getChildFile ("b.wav"), sound, 48000.0);
    const auto third = testing_support::writeWavFile (folder.folder.getChildFile ("c.wav"), sound, 48000.0);

    AudioEngine engine;
    std::vector<std::pair<int, bool>> answers;
    engine.previewAudioWhenRead (first, [&] (bool plays) { answers.emplace_back (1, plays); });
    engine.previewAudioWhenRead (second, [&] (bool plays) { answers.emplace_back (2, plays); });

    for (int i = 0; i < 200 && answers.size() < 2; ++i)
        testing_support::dispatchMessagesFor (10);

    ASSERT_EQ (answers.size(), 2u);
    for (const auto& [request, plays] : answers)
        EXPECT_EQ (plays, request == 2) << "request " << request;
    EXPECT_EQ (engine.previewFile(), second);

    // A stop while a read runs (a file not read before): its answer is dropped.
    answers.clear();
    engine.previewAudioWhenRead (third, [&] (bool plays) { answers.emplace_back (3, plays); });
    engine.stopPreview();
    for (int i = 0; i < 200 && answers.empty(); ++i)
        testing_support::dispatchMessagesFor (10);

    ASSERT_EQ (answers.size(), 1u);
    EXPECT_FALSE (answers[0].second);
    EXPECT_TRUE (engine.previewFile().isEmpty());
    EXPECT_EQ (engine.previewPosition(), -1);
}

TEST (AudioEngineFeeds, ACueBeepSoundsOnTheDeviceAndAnOfflineRenderCancelsIt)
{
    RenderRig rig;
    rig.engine.voiceCue (2);
    rig.render();
    EXPECT_TRUE (rig.engine.cuePlaying());
    EXPECT_GT (rig.outputs.peak (0, block), 0.1f);
    EXPECT_EQ (rig.outputs.peak (0, block), rig.outputs.peak (1, block));

    rig.render (22);  // 5760 samples: the pattern ends in the 23rd block
    EXPECT_FALSE (rig.engine.cuePlaying());
    rig.render();
    EXPECT_EQ (rig.outputs.peak (0, block), 0.0f);

    rig.engine.voiceCue (5);
    rig.render();
    EXPECT_TRUE (rig.engine.cuePlaying());
    rig.engine.setOfflineRender (true);
    rig.render();
    EXPECT_FALSE (rig.engine.cuePlaying());
    rig.engine.setOfflineRender (false);
    rig.render();
    EXPECT_EQ (rig.outputs.peak (0, block), 0.0f) << "the cancelled beep doesn't come back";
}

TEST (AudioEngineFeeds, TheVoiceTapFollowsTheChosenSongInput)
{
    RenderRig rig;
    auto& engine = rig.engine;
    engine.setInputs ({ Input { "Mic", 2, -1, {} }, Input { "Pair", 0, 1, {} } });

    struct Case { int index, left, right; };
    const Case cases[] = { { 0, 2, -1 }, { 1, 0, 1 }, { -1, -1, -1 }, { 2, -1, -1 } };
    for (const auto& test : cases)
    {
        engine.setVoiceInput (test.index);
        EXPECT_EQ (engine.voiceInputLeft(), test.left) << "input " << test.index;
        EXPECT_EQ (engine.voiceInputRight(), test.right) << "input " << test.index;
    }

    // New inputs move the tap along.
    engine.setVoiceInput (1);
    engine.setInputs ({ Input { "Mic", 2, -1, {} } });
    EXPECT_EQ (engine.voiceInputLeft(), -1);
    engine.setInputs ({ Input { "Mic", 2, -1, {} }, Input { "Other", 1, -1, {} } });
    EXPECT_EQ (engine.voiceInputLeft(), 1);

    DeviceInputs inputs (4);
    std::vector<float> heard (4096);
    callback (rig, inputs);
    EXPECT_EQ (engine.readVoiceInput (heard.data(), 4096), 0) << "the tap is off";

    engine.setVoiceTapOn (true);
    callback (rig, inputs);
    ASSERT_EQ (engine.readVoiceInput (heard.data(), 4096), block);
    EXPECT_FLOAT_EQ (heard[0], 2.0f) << "mono: the channel itself";

    engine.setInputs ({ Input { "Pair", 0, 2, {} } });
    engine.setVoiceInput (0);
    callback (rig, inputs);
    ASSERT_EQ (engine.readVoiceInput (heard.data(), 4096), block);
    EXPECT_FLOAT_EQ (heard[block - 1], 2.0f) << "stereo: the average";
}

TEST (AudioEngineFeeds, PreviewsBeepsAndTheVoiceTapAllocateNothing)
{
    RenderRig rig;
    engine_render_test::buildBusySong (rig);
    rig.engine.setInputs ({ Input { "Pair", 0, 1, {} } });
    rig.engine.setVoiceInput (0);
    rig.engine.setVoiceTapOn (true);
    ASSERT_TRUE (rig.engine.setPreviewData ("loop.wav", rampData (4000)));
    rig.engine.setPreviewRegion (1000, 3000, 500);
    DeviceInputs inputs (2);
    callback (rig, inputs);

    std::vector<float> heard (8192);
    testing_support::AllocationCounter counter;

    for (int i = 0; i < 100; ++i)
    {
        if (i % 30 == 0)
            rig.engine.voiceCue (1 + i % 5);
        callback (rig, inputs);
        rig.engine.readVoiceInput (heard.data(), i % 2 == 0 ? 8192 : 0);
    }

    EXPECT_EQ (counter.count(), 0);
}
