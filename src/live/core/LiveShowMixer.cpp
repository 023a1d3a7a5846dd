#include "live/core/LiveShowMixer.h"

namespace LiveShow
{
Mixer::Mixer() : values (mixerParams())
{
    for (auto& deck : deckValues)
        deck = std::make_unique<AnalogBoard::Settings<deckRows>> (deckParams());

    resetParams();
}

void Mixer::resetParams()
{
    values.reset();

    const int assign = findDeckParam ("assign");
    for (size_t i = 0; i < deckValues.size(); ++i)
    {
        deckValues[i]->reset();
        // Choice captions "A|Thru|B": decks 1 and 3 to A, 2 and 4 to B.
        deckValues[i]->set (assign, i % 2 == 0 ? 0.0f : 2.0f);
    }
}

void Mixer::prepare (double rate, int maxBlock)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    preparedLength = juce::jmax (maxBlock, 1);
    reset();
}

void Mixer::reset()
{
}
} // namespace LiveShow
