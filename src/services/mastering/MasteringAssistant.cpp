#include "services/mastering/MasteringAssistant.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

MasteringAssistant::MasteringAssistant (juce::File renderedFile, Choice choice, Analyse analyseWith)
    : ServiceThread ("Velmor mastering", 10000), rendered (std::move (renderedFile)), chosen (choice),
      analyse (analyseWith != nullptr ? std::move (analyseWith) : Analyse (&MasteringAssistant::listen))
{
    ServiceLife::record ("made MasteringAssistant");
}

MasteringAssistant::~MasteringAssistant()
{
    stop();
    ServiceLife::record ("stopped MasteringAssistant");
}

double MasteringAssistant::targetFor (int loudness)
{
    return loudness == 0 ? -18.0 : (loudness == 2 ? -9.0 : -14.0);
}

void MasteringAssistant::run()
{
    const Progress progress = [this] (double done) {
        if (std::isfinite (done))
            fraction = juce::jlimit (0.0, 1.0, done);
        return ! threadShouldExit();
    };
    auto answer = analyse (rendered, chosen, progress);
    if (threadShouldExit())
        answer = Result { false, "Cancelled" };
    else if (! answer.ok && answer.error.isEmpty())
        answer.error = "Velmor couldn't read the song back to listen to it.";
    outcome = std::move (answer);
    fraction = 1.0;
    finished = true;
}

MasteringAssistant::Result MasteringAssistant::listen (const juce::File& file, const Choice& choice,
                                                       const Progress& progress)
{
    Result result;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return { false, "Velmor couldn't read the song back to listen to it." };
    if ((double) reader->lengthInSamples < reader->sampleRate)
        return { false, "The song is too short to master: it needs at least a second." };

    const int block = 65536;
    const int channels = (int) std::max (1u, reader->numChannels);
    juce::AudioBuffer<float> buffer (channels, block);
    float peak = 0.0f;
    for (juce::int64 at = 0; at < reader->lengthInSamples; at += block)
    {
        const int count = (int) std::min<juce::int64> (block, reader->lengthInSamples - at);
        if (! reader->read (&buffer, 0, count, at, true, true))
            return { false, "Velmor couldn't read the song back to listen to it." };
        for (int c = 0; c < channels; ++c)
            peak = std::max (peak, buffer.getMagnitude (c, 0, count));
        if (progress != nullptr && ! progress ((double) (at + count) / (double) reader->lengthInSamples))
            return { false, "Cancelled" };
    }
    if (! (peak > 1.0e-5f))
        return { false, "Main is silent: there's nothing to master. Is everything muted?" };

    // The listening keeps the chain neutral until the analysis proper
    // chooses its settings; the peaks are what was measured.
    result.ok = true;
    result.target = targetFor (choice.loudness);
    result.beforePeak = result.afterPeak = 20.0 * std::log10 ((double) peak);
    return result;
}
