#include "services/onnx/OnnxRuntime.h"
#include "services/stemmodel/StemModel.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;

namespace
{
const float gains[] = { 0.5f, 1.0f, 2.0f, -1.5f };

// The stand-in stem models, written once for the whole test program.
class StemModelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TempFolder>();
        juce::ChildProcess python;
        ASSERT_TRUE (python.start (juce::StringArray { VELMOR_DEBIAN_PYTHON, VELMOR_STEM_MODEL_SCRIPT,
                                                       folder->folder.getFullPathName() }));
        const auto output = python.readAllProcessOutput();
        ASSERT_TRUE (python.waitForProcessToFinish (120000));
        ASSERT_EQ (python.getExitCode(), 0u) << output;
        runtime = std::make_unique<OnnxRuntime> (juce::File (VELMOR_ONNXRUNTIME_LIBRARY).getParentDirectory());
    }

    static void TearDownTestSuite()
    {
        runtime.reset();
        folder.reset();
    }

    void SetUp() override
    {
        ASSERT_EQ (runtime->problem(), "");
        waveform.resize (stems::waveformSize);
        for (size_t i = 0; i < waveform.size(); ++i)
            waveform[i] = float (i % 977) * 0.001f - 0.4f;
        spectrum.resize (stems::spectrumSize);
        for (size_t i = 0; i < spectrum.size(); ++i)
            spectrum[i] = float (i % 1013) * 0.002f - 1.0f;
    }

    static juce::File model (const char* name) { return folder->file (name); }

    static inline std::unique_ptr<TempFolder> folder;
    static inline std::unique_ptr<OnnxRuntime> runtime;
    std::vector<float> waveform, spectrum;
};
} // namespace

TEST_F (StemModelTest, BothFormsRunEverySourceAsItsGainTimesTheInput)
{
    for (const char* name : { "three.onnx", "two.onnx" })
    {
        StemModel stemModel (*runtime->api());
        ASSERT_EQ (stemModel.open (model (name), 2, 4), "") << name;
        EXPECT_EQ (stemModel.hasSeparateSpectrum(), juce::String (name) == "three.onnx");
        std::vector<float> spectrumOut, waveformOut;
        ASSERT_EQ (stemModel.run (waveform.data(), spectrum.data(), spectrumOut, waveformOut, nullptr), "") << name;
        ASSERT_EQ (spectrumOut.size(), 4 * stems::spectrumSize);
        ASSERT_EQ (waveformOut.size(), 4 * stems::waveformSize);
        for (size_t j = 0; j < 4; ++j)
        {
            for (size_t i = 0; i < stems::spectrumSize; i += 4099)
                ASSERT_FLOAT_EQ (spectrumOut[j * stems::spectrumSize + i], gains[j] * spectrum[i]) << name << " " << j << " " << i;
            for (size_t i = 0; i < stems::waveformSize; i += 1201)
                ASSERT_FLOAT_EQ (waveformOut[j * stems::waveformSize + i], gains[j] * waveform[i]) << name << " " << j << " " << i;
        }
    }
}

TEST_F (StemModelTest, PlanesAndSourcesLandInOrder)
{
    {
        // Three inputs: tag 100 source + 10 channel + 1 real, 2 imaginary, 3 waveform.
        StemModel stemModel (*runtime->api());
        ASSERT_EQ (stemModel.open (model ("tagged3.onnx"), 1, 4), "");
        EXPECT_EQ (stemModel.outputs(), juce::StringArray ({ "out_spec_real", "out_spec_imag", "out_wave" }));
        std::vector<float> spectrumOut, waveformOut;
        ASSERT_EQ (stemModel.run (waveform.data(), spectrum.data(), spectrumOut, waveformOut, nullptr), "");
        for (int j = 0; j < 4; ++j)
            for (int plane = 0; plane < 4; ++plane)
            {
                const float expected = float (100 * j + 10 * (plane / 2) + (plane % 2 == 0 ? 1 : 2));
                const size_t block = size_t (j) * stems::spectrumSize + size_t (plane) * stems::planeSize;
                EXPECT_EQ (spectrumOut[block], expected);
                EXPECT_EQ (spectrumOut[block + stems::planeSize - 1], expected);
            }
        for (int j = 0; j < 4; ++j)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (waveformOut[size_t (j) * stems::waveformSize + size_t (c) * stems::segmentSamples + 17],
                           float (100 * j + 10 * c + 3));
    }
    {
        // Two inputs: tag 100 source + 10 plane on the spectrum, + 5 on the waveform's channels.
        StemModel stemModel (*runtime->api());
        ASSERT_EQ (stemModel.open (model ("tagged2.onnx"), 1, 4), "");
        std::vector<float> spectrumOut, waveformOut;
        ASSERT_EQ (stemModel.run (waveform.data(), spectrum.data(), spectrumOut, waveformOut, nullptr), "");
        for (int j = 0; j < 4; ++j)
            for (int plane = 0; plane < 4; ++plane)
                EXPECT_EQ (spectrumOut[size_t (j) * stems::spectrumSize + size_t (plane) * stems::planeSize + 5],
                           float (100 * j + 10 * plane));
        EXPECT_EQ (waveformOut[3 * stems::waveformSize + stems::segmentSamples], 315.0f);
    }
}

TEST_F (StemModelTest, ModelsOfAnotherShapeAreRefused)
{
    const juce::String unknown = "That isn't the model Velmor knows.";
    for (const char* name : { "wrongnames.onnx", "oneinput.onnx", "mismatch.onnx" })
    {
        StemModel stemModel (*runtime->api());
        EXPECT_EQ (stemModel.open (model (name), 1, 4), unknown) << name;
    }

    // A six-stem model opened as a four-stem one opens, but no run fits.
    StemModel sixAsFour (*runtime->api());
    ASSERT_EQ (sixAsFour.open (model ("three6.onnx"), 1, 4), "");
    std::vector<float> spectrumOut, waveformOut;
    EXPECT_EQ (sixAsFour.run (waveform.data(), spectrum.data(), spectrumOut, waveformOut, nullptr), unknown);

    StemModel six (*runtime->api());
    ASSERT_EQ (six.open (model ("three6.onnx"), 1, 6), "");
    ASSERT_EQ (six.run (waveform.data(), spectrum.data(), spectrumOut, waveformOut, nullptr), "");
    EXPECT_EQ (spectrumOut.size(), 6 * stems::spectrumSize);
}

TEST_F (StemModelTest, AFileThatIsNoModelCannotBeOpened)
{
    TempFolder temp;
    const auto bad = temp.file ("bad.onnx");
    ASSERT_TRUE (bad.replaceWithText ("not a model"));
    StemModel stemModel (*runtime->api());
    const auto text = stemModel.open (bad, 1, 4);
    EXPECT_TRUE (text.startsWith ("The model couldn't be opened: ")) << text;
    EXPECT_GT (text.length(), juce::String ("The model couldn't be opened: ").length());
}

TEST_F (StemModelTest, ATerminatedRunEndsWithTheRuntimesSentence)
{
    const auto& api = *runtime->api();
    StemModel stemModel (api);
    ASSERT_EQ (stemModel.open (model ("two.onnx"), 1, 4), "");
    OrtRunOptions* options = nullptr;
    ASSERT_EQ (OnnxRuntime::statusText (api, api.CreateRunOptions (&options)), "");
    ASSERT_EQ (OnnxRuntime::statusText (api, api.RunOptionsSetTerminate (options)), "");
    std::vector<float> spectrumOut, waveformOut;
    const auto text = stemModel.run (waveform.data(), spectrum.data(), spectrumOut, waveformOut, options);
    EXPECT_NE (text, "");
    EXPECT_NE (text, "That isn't the model Velmor knows.");
    api.ReleaseRunOptions (options);
}
