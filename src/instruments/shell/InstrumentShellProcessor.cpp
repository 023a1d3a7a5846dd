#include "instruments/shell/InstrumentShellProcessor.h"

namespace
{
// The plain editor: the instrument's name on its panel colour.
class PlainEditor : public juce::AudioProcessorEditor
{
public:
    explicit PlainEditor (juce::AudioProcessor& processor) : juce::AudioProcessorEditor (processor)
    {
        setSize (480, 280);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff202226));
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.setFont (22.0f);
        g.drawText (processor.getName(), getLocalBounds(), juce::Justification::centred);
    }
};
} // namespace

InstrumentShellProcessor::InstrumentShellProcessor (juce::String instrumentName)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      name (std::move (instrumentName))
{
}

InstrumentShellProcessor::~InstrumentShellProcessor() = default;

juce::AudioProcessorEditor* InstrumentShellProcessor::createEditor()
{
    return new PlainEditor (*this);
}
