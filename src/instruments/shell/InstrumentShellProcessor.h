#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A toolkit instrument's shell: stereo out, silent, one program, no state,
// with a plain editor that shows the instrument's name. Each instrument
// derives from it under its own name until its sound engine arrives.
class InstrumentShellProcessor : public juce::AudioProcessor
{
public:
    explicit InstrumentShellProcessor (juce::String instrumentName);
    ~InstrumentShellProcessor() override;

    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    const juce::String name;
};
