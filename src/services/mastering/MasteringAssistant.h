#pragma once

#include "services/lifetime/ServiceLife.h"

#include <atomic>

// The mastering assistant: listens to the rendered song and proposes the
// mastering plugin's settings, on its thread "Velmor mastering". Declared
// with what the main window's life needs; the analysis comes later.
class MasteringAssistant : public ServiceThread
{
public:
    // The rendered file, loudness and character 0/1/2, the gain compensation.
    MasteringAssistant (juce::File rendered, int loudness, int character, bool compensate);
    ~MasteringAssistant() override;

    const juce::File& file() const noexcept { return rendered; }
    bool isFinished() const noexcept { return finished.load(); }

private:
    void run() override;

    const juce::File rendered;
    const int loudness, character;
    const bool compensate;
    std::atomic<bool> finished { false };
};
