#include "services/onnx/OnnxRuntime.h"

#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using testing_support::TempFolder;

namespace
{
const juce::String notNext = "ONNX Runtime (libonnxruntime.so) isn't next to Velmor: building Velmor puts it there.";
const juce::String tooOld = "This ONNX Runtime is older than Velmor needs.";

enum class Beside
{
    nothing,
    folder,
    library
};

// Runs the probe from a folder of its own, with what the case puts beside
// it, and answers its output lines. `variable` is VELMOR_ONNXRUNTIME's value;
// unset when null.
juce::StringArray runProbe (const TempFolder& temp, Beside beside, const char* variable, const juce::String& argument = {})
{
    const auto probe = temp.file ("velmor-probe");
    EXPECT_TRUE (juce::File (VELMOR_ONNX_PROBE).copyFileTo (probe));
    probe.setExecutePermission (true);
    const auto besideIt = temp.file ("libonnxruntime.so");
    if (beside == Beside::folder)
        besideIt.createDirectory();
    if (beside == Beside::library)
    {
        EXPECT_TRUE (juce::File (VELMOR_ONNXRUNTIME_LIBRARY).copyFileTo (besideIt));
    }

    juce::StringArray command { "/usr/bin/env" };
    if (variable == nullptr)
        command.addArray ({ "-u", "VELMOR_ONNXRUNTIME" });
    else
        command.add (juce::String ("VELMOR_ONNXRUNTIME=") + variable);
    command.add (probe.getFullPathName());
    if (argument.isNotEmpty())
        command.addArray (juce::StringArray::fromLines (argument));

    juce::ChildProcess process;
    EXPECT_TRUE (process.start (command));
    const auto output = process.readAllProcessOutput();
    EXPECT_TRUE (process.waitForProcessToFinish (60000));
    return juce::StringArray::fromLines (output.trimEnd());
}
} // namespace

TEST (OnnxRuntimeLoading, EachFailureIsItsOwnSentence)
{
    const juce::String missing = "/nonexistent-velmor/lib/libonnxruntime.so.1.28.0";
    struct Case
    {
        const char* what;
        Beside beside;
        const char* variable;
        juce::String expected;
    };
    const Case cases[] = {
        { "no library beside the program", Beside::nothing, nullptr, notNext },
        { "a folder of the library's name", Beside::folder, nullptr, notNext },
        { "the variable names a missing file, the default unlooked at", Beside::library, missing.toRawUTF8(),
          "ONNX Runtime (libonnxruntime.so.1.28.0) couldn't be loaded." },
        { "an empty variable counts as unset", Beside::library, "", "usable" },
        { "the real library beside the program", Beside::library, nullptr, "usable" },
        { "the variable names the real library", Beside::nothing, VELMOR_ONNXRUNTIME_LIBRARY, "usable" },
        { "a library without OrtGetApiBase", Beside::nothing, VELMOR_FAKE_ORT_NO_BASE, tooOld },
        { "a library whose GetApi answers null", Beside::nothing, VELMOR_FAKE_ORT_NULL_API, tooOld },
    };
    for (const auto& c : cases)
    {
        TempFolder temp;
        const auto lines = runProbe (temp, c.beside, c.variable);
        ASSERT_EQ (lines.size(), 1) << c.what;
        EXPECT_EQ (lines[0], c.expected) << c.what;
    }
}

TEST (OnnxRuntimeLoading, AFailedLoadIsNotRetried)
{
    TempFolder temp;
    const auto lines = runProbe (temp, Beside::nothing, "/nonexistent-velmor/libonnxruntime.so", VELMOR_ONNXRUNTIME_LIBRARY);
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "ONNX Runtime (libonnxruntime.so) couldn't be loaded.");
    EXPECT_EQ (lines[1], lines[0]);
}

TEST (OnnxRuntimeLoading, DrumHitsNeverLoadItAndPitchedNotesReportWhyItCantBeUsed)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    juce::AudioBuffer<float> silence (1, 4410);
    silence.clear();
    {
        auto stream = temp.file ("clip.wav").createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()));
    }
    for (const auto& [library, note] : { std::pair<juce::String, juce::String> { VELMOR_ONNXRUNTIME_LIBRARY, "ok" },
                                         std::pair<juce::String, juce::String> { VELMOR_FAKE_ORT_NULL_API, tooOld } })
    {
        const auto lines = runProbe (temp, Beside::nothing, library.toRawUTF8(), "--convert\n" + temp.path ("clip.wav"));
        ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("|");
        EXPECT_EQ (lines[0], "ok");
        EXPECT_EQ (lines[1], "not loaded");
        EXPECT_EQ (lines[2], note);
    }
}

TEST (OnnxRuntimeLoading, StatusesBecomeSentences)
{
    const OnnxRuntime runtime (juce::File (VELMOR_ONNXRUNTIME_LIBRARY).getParentDirectory());
    if (std::getenv (OnnxRuntime::pathVariable) != nullptr)
        GTEST_SKIP() << "VELMOR_ONNXRUNTIME is set";
    ASSERT_EQ (runtime.problem(), "");
    ASSERT_NE (runtime.api(), nullptr);
    const auto& api = *runtime.api();

    EXPECT_EQ (OnnxRuntime::statusText (api, nullptr), "");
    EXPECT_EQ (OnnxRuntime::statusText (api, api.CreateStatus (1, "Something broke.")), "Something broke.");
    EXPECT_EQ (OnnxRuntime::statusText (api, api.CreateStatus (1, "")), "ONNX Runtime failed.");

    // A real failing call's message comes through whole.
    OrtSessionOptions* options = nullptr;
    ASSERT_EQ (OnnxRuntime::statusText (api, api.CreateSessionOptions (&options)), "");
    const auto text = OnnxRuntime::statusText (api, api.AddSessionConfigEntry (options, "", "0"));
    EXPECT_TRUE (text.containsIgnoreCase ("config key")) << text;
    api.ReleaseSessionOptions (options);
}
