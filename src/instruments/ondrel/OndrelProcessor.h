#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The physical-modelling instrument as a toolkit audio processor. For now it
// is the instrument's shell: stereo out, silent, with a plain editor; its
// models and voices come with the instrument itself.
class OndrelProcessor : public juce::AudioProcessor
{
public:
    OndrelProcessor();
    ~OndrelProcessor() override;

    const juce::String getName() const override { return "Ondrel"; }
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
};
