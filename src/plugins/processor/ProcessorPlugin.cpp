#include "plugins/processor/ProcessorPlugin.h"

#include "plugins/header/PluginHeader.h"

#include <cmath>

namespace
{
constexpr double fixedPointUnit = 2147483648.0;  // CLAP's positions: 2^31 per unit
} // namespace

//==============================================================================
void ProcessorPlugin::PlayHead::setBlock (const clap_event_transport* transport, int offsetSamples) noexcept
{
    hasTransport = transport != nullptr;
    if (hasTransport)
        record = *transport;
    offset = offsetSamples;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> ProcessorPlugin::PlayHead::getPosition() const
{
    PositionInfo position;
    position.setTimeInSamples (0);
    if (stoppedDefaults)
    {
        position.setIsPlaying (false);
        position.setIsRecording (false);
        position.setIsLooping (false);
        position.setTimeSignature (TimeSignature { 4, 4 });
        position.setTimeInSeconds (0.0);
        position.setPpqPosition (0.0);
        position.setPpqPositionOfLastBarStart (0.0);
        position.setLoopPoints (LoopPoints { 0.0, 0.0 });
        position.setBarCount (0);
    }
    if (! hasTransport)
        return position;

    const auto flags = record.flags;
    position.setIsPlaying ((flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
    position.setIsRecording ((flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
    position.setIsLooping ((flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);

    const auto rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const auto offsetSeconds = offset / rate;
    const bool hasTempo = (flags & CLAP_TRANSPORT_HAS_TEMPO) != 0;
    if (hasTempo)
        position.setBpm (record.tempo);

    if ((flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0)
        position.setTimeSignature (TimeSignature { record.tsig_num, record.tsig_denom });

    if ((flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
    {
        // A later piece of a long block starts that much further into the song.
        const auto offsetBeats = hasTempo ? offsetSeconds * record.tempo / 60.0 : 0.0;
        position.setPpqPosition ((double) record.song_pos_beats / fixedPointUnit + offsetBeats);
        position.setPpqPositionOfLastBarStart ((double) record.bar_start / fixedPointUnit);
        position.setLoopPoints (LoopPoints { (double) record.loop_start_beats / fixedPointUnit,
                                             (double) record.loop_end_beats / fixedPointUnit });
        position.setBarCount (record.bar_number);
    }

    if ((flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
    {
        const auto seconds = (double) record.song_pos_seconds / fixedPointUnit + offsetSeconds;
        position.setTimeInSeconds (seconds);
        position.setTimeInSamples ((juce::int64) std::llround (seconds * rate));
    }
    return position;
}

//==============================================================================
ProcessorPlugin::ScreenWindow::ScreenWindow (Plugin& plugin, const juce::String& title, juce::AudioProcessorEditor* editor)
    : juce::DocumentWindow (title, juce::Colour (0xff2b2d31), juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);
    auto header = std::make_unique<PluginHeader> (plugin);
    setConstrainer (&header->constrainer());
    setMenuBarComponent (header.release());
    setContentOwned (editor, true);
    setResizable (editor->isResizable(), false);
    centreWithSize (getWidth(), getHeight());
}

ProcessorPlugin::ScreenWindow::~ScreenWindow()
{
    setConstrainer (nullptr);
    clearContentComponent();
    setMenuBarComponent (nullptr);
}

void ProcessorPlugin::ScreenWindow::closeButtonPressed()
{
    setVisible (false);
}

//==============================================================================
ProcessorPlugin::ProcessorPlugin (std::unique_ptr<juce::AudioProcessor> processorToHost, Options options)
    : processor (std::move (processorToHost)),
      midiReserve (std::max (8192, options.midiReserve)),
      forgetTransportAfterBlock (options.stoppedWithoutTransport),
      playHead (options.stoppedWithoutTransport)
{
    // The second input bus is the sidechain: it takes the key when there is one.
    if (processor->getBusCount (true) > 1)
        if (auto* bus = processor->getBus (true, 1); bus != nullptr && ! bus->isEnabled())
            bus->enable (true);

    mainInputChannels = processor->getBusCount (true) > 0 ? processor->getChannelCountOfBus (true, 0) : 0;
    totalOutputs = processor->getTotalNumOutputChannels();

    const auto* bypass = processor->getBypassParameter();
    const auto& list = processor->getParameters();
    for (int i = 0; i < list.size(); ++i)
    {
        auto* parameter = list[i];
        PluginParam param;
        param.id = options.paramId ? options.paramId (*parameter, i, parameters) : (uint32_t) i;
        param.name = parameter->getName (64);
        param.min = 0.0;
        param.max = 1.0;
        param.defaultValue = juce::jlimit (0.0, 1.0, (double) parameter->getDefaultValue());
        param.stepped = parameter->isDiscrete() || parameter->isBoolean();
        param.hidden = ! parameter->isAutomatable() || parameter == bypass;
        param.readOnly = false;
        parameters.push_back (param);
        parameterObjects.push_back (parameter);
    }

    processor->addListener (this);
    processor->setPlayHead (&playHead);
}

ProcessorPlugin::~ProcessorPlugin()
{
    window.reset();
    processor->removeListener (this);
    processor->setPlayHead (nullptr);
    if (prepared.exchange (false))
        processor->releaseResources();
    processor.reset();
}

//==============================================================================
bool ProcessorPlugin::getState (juce::MemoryBlock& out)
{
    out.reset();
    processor->getStateInformation (out);
    return true;
}

bool ProcessorPlugin::setState (const juce::MemoryBlock& in)
{
    processor->setStateInformation (in.getData(), (int) in.getSize());
    return true;
}

int ProcessorPlugin::indexOfParam (uint32_t id) const
{
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].id == id)
            return (int) i;
    return -1;
}

double ProcessorPlugin::paramValue (int index) const
{
    if (index < 0 || index >= (int) parameterObjects.size())
        return 0.0;
    return parameterObjects[(size_t) index]->getValue();
}

juce::String ProcessorPlugin::paramText (int index, double value) const
{
    if (index < 0 || index >= (int) parameterObjects.size())
        return {};

    const auto* parameter = parameterObjects[(size_t) index];
    const auto text = parameter->getText ((float) value, 64);
    const auto label = parameter->getLabel();
    if (label.isEmpty() || text.endsWith (label))
        return text;
    return text + " " + label;
}

double ProcessorPlugin::setParam (int index, double value)
{
    if (index < 0 || index >= (int) parameterObjects.size())
        return 0.0;

    const auto kept = std::isfinite (value) ? juce::jlimit (0.0, 1.0, value) : parameters[(size_t) index].defaultValue;
    parameterObjects[(size_t) index]->setValueNotifyingHost ((float) kept);
    return kept;
}

void ProcessorPlugin::setParamFromAutomation (uint32_t id, int& indexHint, double value)
{
    const auto count = (int) parameters.size();
    if (indexHint < 0 || indexHint >= count || parameters[(size_t) indexHint].id != id)
    {
        indexHint = -1;
        for (int i = 0; i < count; ++i)
            if (parameters[(size_t) i].id == id)
                indexHint = i;  // the last match wins
    }

    if (indexHint < 0 || ! std::isfinite (value))
        return;
    parameterObjects[(size_t) indexHint]->setValue ((float) juce::jlimit (0.0, 1.0, value));
}

//==============================================================================
bool ProcessorPlugin::prepare (double sampleRate, int blockSize)
{
    blockSize = std::max (1, blockSize);
    if (prepared.load() && sampleRate == lastRate && blockSize <= lastBlockSize)
        return true;

    if (prepared.exchange (false))
        processor->releaseResources();

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    mainInputChannels = processor->getBusCount (true) > 0 ? processor->getChannelCountOfBus (true, 0) : 0;
    totalInputs = processor->getTotalNumInputChannels();
    totalOutputs = processor->getTotalNumOutputChannels();
    sidechainStart = -1;
    sidechainChannels = 0;
    if (processor->getBusCount (true) >= 2)
    {
        if (auto* bus = processor->getBus (true, 1); bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0)
        {
            sidechainStart = bus->getChannelIndexInProcessBlockBuffer (0);
            sidechainChannels = std::min (bus->getNumberOfChannels(), 2);
            prepareSidechain (blockSize);
        }
    }

    // At least a stereo pair, so the main outputs always have two channels to come from.
    const auto channels = std::max ({ totalInputs, totalOutputs, 2 });
    if (workBuffer.getNumChannels() != channels || workBuffer.getNumSamples() != blockSize)
        workBuffer.setSize (channels, blockSize);

    makesMidi = processor->producesMidi();
    midiOut.ensureSize ((size_t) midiReserve);
    midiBuffer.ensureSize ((size_t) midiReserve);

    lastRate = sampleRate;
    lastBlockSize = blockSize;
    playHead.setSampleRate (sampleRate);
    prepared.store (true);
    return true;
}

void ProcessorPlugin::release()
{
    if (prepared.exchange (false))
        processor->releaseResources();
}

void ProcessorPlugin::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                               juce::MidiBuffer& midi, const clap_event_transport* transport)
{
    midiOut.clear();
    if (numSamples <= 0)
        return;

    if (! prepared.load() || lastBlockSize <= 0)
    {
        if (outL != nullptr)
            juce::FloatVectorOperations::clear (outL, numSamples);
        if (outR != nullptr && outR != outL)
            juce::FloatVectorOperations::clear (outR, numSamples);
        return;
    }

    for (int offset = 0; offset < numSamples; offset += lastBlockSize)
    {
        const auto piece = std::min (lastBlockSize, numSamples - offset);
        playHead.setBlock (transport, offset);
        processPiece (inL, inR, outL, outR, offset, piece, midi);
    }
    if (forgetTransportAfterBlock)
        playHead.clear();
}

void ProcessorPlugin::processPiece (const float* inL, const float* inR, float* outL, float* outR, int offset, int numSamples,
                                    const juce::MidiBuffer& midi)
{
    const auto channels = workBuffer.getNumChannels();
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::clear (workBuffer.getWritePointer (c), numSamples);

    if (inL != nullptr && mainInputChannels > 0)
        juce::FloatVectorOperations::copy (workBuffer.getWritePointer (0), inL + offset, numSamples);
    if (mainInputChannels > 1 && (inR != nullptr || inL != nullptr))
        juce::FloatVectorOperations::copy (workBuffer.getWritePointer (1), (inR != nullptr ? inR : inL) + offset, numSamples);

    if (sidechainChannels > 0 && sidechain.getNumSamples() >= offset + numSamples)
        for (int i = 0; i < sidechainChannels; ++i)
            if (sidechainStart + i < channels)
                juce::FloatVectorOperations::copy (workBuffer.getWritePointer (sidechainStart + i),
                                                   sidechain.getReadPointer (std::min (i, sidechain.getNumChannels() - 1)) + offset,
                                                   numSamples);

    midiBuffer.clear();
    if (! midi.isEmpty())
        for (const auto metadata : midi)
            if (metadata.samplePosition >= offset && metadata.samplePosition < offset + numSamples)
                midiBuffer.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition - offset);

    // Refers to the work buffer's channels; up to 32 channel pointers live inside the buffer object.
    juce::AudioBuffer<float> piece (workBuffer.getArrayOfWritePointers(), channels, numSamples);
    processor->processBlock (piece, midiBuffer);

    if (makesMidi)
        for (const auto metadata : midiBuffer)
            if (metadata.samplePosition >= 0 && metadata.samplePosition < numSamples)
                midiOut.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition + offset);

    if (totalOutputs > 0)
    {
        if (outL != nullptr)
            juce::FloatVectorOperations::copy (outL + offset, workBuffer.getReadPointer (0), numSamples);
        if (outR != nullptr && outR != outL)
            juce::FloatVectorOperations::copy (outR + offset, workBuffer.getReadPointer (totalOutputs > 1 ? 1 : 0), numSamples);
    }
    else
    {
        if (outL != nullptr)
            juce::FloatVectorOperations::clear (outL + offset, numSamples);
        if (outR != nullptr && outR != outL)
            juce::FloatVectorOperations::clear (outR + offset, numSamples);
    }
}

//==============================================================================
int ProcessorPlugin::screenKind() const
{
    return processor->hasEditor() ? ScreenKind::native : ScreenKind::none;
}

bool ProcessorPlugin::makeWindow (const juce::String& title)
{
    if (window != nullptr)
        return true;
    if (! processor->hasEditor())
        return false;
    auto* editor = processor->createEditorIfNeeded();
    if (editor == nullptr)
        return false;
    window = std::make_unique<ScreenWindow> (*this, title, editor);
    return true;
}

bool ProcessorPlugin::openScreen (const juce::String& title)
{
    if (! makeWindow (title))
        return false;
    window->setName (title);
    window->setVisible (true);
    window->toFront (true);
    return true;
}

void ProcessorPlugin::closeScreen()
{
    if (window != nullptr)
        window->setVisible (false);
}

juce::Component* ProcessorPlugin::screenWindow (const juce::String& title, bool& flagA, bool& flagB)
{
    if (! makeWindow (title))
        return nullptr;
    window->setName (title);
    flagA = true;
    flagB = true;
    return window.get();
}
