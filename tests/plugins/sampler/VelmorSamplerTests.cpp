#include "plugins/sampler/VelmorSampler.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

TEST (VelmorSamplerLeast, SamplesFolderAndItsHook)
{
    VelmorSampler::setSamplesFolderHook ({});
    EXPECT_EQ (VelmorSampler::samplesFolder(),
               juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Velmor/Samples"));
    testing_support::TempFolder folder;
    VelmorSampler::setSamplesFolderHook ([&] { return folder.folder; });
    EXPECT_EQ (VelmorSampler::samplesFolder(), folder.folder);
    VelmorSampler::setSamplesFolderHook ({});

    VelmorSampler sampler;
    EXPECT_EQ (sampler.info().id, "velmor.builtin.sampler");
    EXPECT_EQ (sampler.role(), PluginRole::instrument);
    sampler.load (folder.file ("kit.sfz"), true);
    EXPECT_EQ (sampler.loadedFile(), folder.file ("kit.sfz"));
    juce::MemoryBlock state;
    ASSERT_TRUE (sampler.getState (state));
    VelmorSampler restored;
    ASSERT_TRUE (restored.setState (state));
    EXPECT_EQ (restored.loadedFile(), folder.file ("kit.sfz"));
}
