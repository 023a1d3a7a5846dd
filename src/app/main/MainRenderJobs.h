#pragma once

#include "app/main/MainComponent.h"
#include "services/analysis/RecordingAnalysis.h"
#include "services/analysis/RecordingPlacement.h"
#include "services/mastering/MasteringAssistant.h"
#include "services/session/SessionPlayers.h"
#include "services/stems/StemSplitter.h"

#include <functional>
#include <memory>
#include <vector>

namespace velmor
{
// The outside work behind the render handlers. Each one left empty is the
// real service; tests give scripted stand-ins.
struct MainComponent::RenderStandIns
{
    std::function<std::unique_ptr<MasteringAssistant> (const juce::File& rendered, MasteringAssistant::Choice choice)>
        assistant;
    // The model download of a kind (1 the six-stem model) and the split.
    std::function<std::unique_ptr<StemSplitter::Download> (int kind)> download;
    std::function<std::unique_ptr<StemSplitter> (StemSplitter::Request request)> splitter;
    std::function<bool (int kind)> hasModel;
    // Why the ONNX Runtime can't be used by stem splitting (empty when it can).
    std::function<juce::String()> stemRuntimeProblem;
    // The recording analysis's listening.
    RecordingAnalysis::Pipeline listening;
    std::function<juce::String (AudioEngine& engine, BrowserLibrary& library, const SessionPlayers::Request& request,
                                std::vector<int>& newTrackIds, juce::StringArray& notes)>
        addPlayers;
};

// What the render handlers keep between the page's events and the timer's ticks.
struct MainComponent::RenderJobs
{
    RenderStandIns standIns;

    // The mastering run: 0 idle, 1 rendering, 2 analysing.
    struct Mastering
    {
        int state = 0;
        MasteringAssistant::Choice choice;
        int bypassedInsert = 0;
        int songGeneration = 0;
        MasteringAssistant::Result result;  // the last finished analysis, while it is applied
    } mastering;

    // The clip export waiting for its render (trackId 0: none).
    struct ClipExport
    {
        int trackId = 0, clipId = 0;
        juce::File renderFile, target;
        double bpm = 0.0, beats = 0.0;
        int numerator = 4, denominator = 4;
    } clipExport;
    std::unique_ptr<juce::FileChooser> clipChooser;
    // The folder the user last chose for clip exports (none yet: empty).
    juce::File chosenClipFolder;

    // The track being frozen (0: none).
    struct Freeze
    {
        int trackId = 0;
        int songGeneration = 0;
        juce::String file;
    } freeze;

    // The stem split: 0 idle, 1 downloading the model, 2 splitting.
    struct Stems
    {
        int state = 0;
        StemSplitter::Request request;
        int trackId = 0, clipId = 0;
        int songGeneration = 0;
        double clipStart = 0.0;
        double gain = 0.0, fadeIn = 0.0, fadeOut = 0.0;
        bool muteOriginal = true;
        double lastProgress = 0.0;
    } stems;

    // Listening to a recording for its chords and tempo.
    struct Listening
    {
        std::unique_ptr<RecordingAnalysis> analysis;
        int trackId = 0;
        juce::String signature;
        RecordingAnalysis::Result heard;
        RecordingPlacement grid;
        double lastProgress = 0.0;
    } listening;
};
} // namespace velmor
