#include "support/Oracles.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/engine/EngineRenderTestSupport.h"

#include <gtest/gtest.h>

// The preview's edges beside the other work of the engine: a file that
// can't be read, and an offline render that starts while one plays.

using engine_render_test::block;
using engine_render_test::RenderRig;

namespace
{
// A second of a steady 0.25 on both channels, as a WAV file.
juce::String steadyFile (const testing_support::TempFolder& folder)
{
    juce::AudioBuffer<float> sound (2, 48000);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (sound.getWritePointer (c), 0.25f, 48000);
    return testing_support::writeWavFile (folder.file ("steady.wav"), sound, 48000.0, 32);
}
} // namespace

TEST (AudioEnginePreviewEdges, AFileThatCantBeReadLeavesThePreviewPlaying)
{
    const testing_support::TempFolder folder;
    RenderRig rig;
    const auto file = steadyFile (folder);
    ASSERT_TRUE (rig.engine.previewAudio (file));
    rig.render();
    EXPECT_NEAR (rig.sample (0, 10), 0.25f, 1.0e-6f);

    EXPECT_FALSE (rig.engine.previewAudio (folder.path ("missing.wav")));
    EXPECT_EQ (rig.engine.previewFile(), file);
    rig.render();
    EXPECT_NEAR (rig.sample (0, 10), 0.25f, 1.0e-6f);
    EXPECT_EQ (rig.engine.previewPosition(), 2 * block);
}

TEST (AudioEnginePreviewEdges, AnOfflineRenderStopsThePreview)
{
    const testing_support::TempFolder folder;
    RenderRig rig;
    ASSERT_TRUE (rig.engine.previewAudio (steadyFile (folder)));
    rig.render();

    AudioEngine::MixdownSettings settings;
    settings.end = 1.0;
    settings.tail = 0.0;
    settings.mainFile = folder.path ("Song.wav");
    ASSERT_EQ (rig.engine.startMixdown (settings), "");
    EXPECT_TRUE (rig.engine.previewFile().isEmpty());
    EXPECT_EQ (rig.engine.previewPosition(), -1);

    juce::String status, file;
    while (! rig.engine.finishMixdown (status, file))
        juce::Thread::sleep (1);
    EXPECT_EQ (status, "");

    // Nothing of it plays once the device has the engine back.
    rig.render();
    EXPECT_EQ (rig.outputs.peak (0, block), 0.0f);
    // The preview stayed out of the file.
    const auto audio = testing_support::readAudio (juce::File (file));
    EXPECT_EQ (audio.buffer.getMagnitude (0, audio.buffer.getNumSamples()), 0.0f);
}
