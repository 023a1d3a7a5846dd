#include "plugins/vst/Vst3Plugin.h"

#include "plugins/header/PluginHeader.h"

#include <cmath>

namespace
{
std::unique_ptr<juce::AudioPluginFormatManager>& formatList()
{
    static std::unique_ptr<juce::AudioPluginFormatManager> formats;
    return formats;
}

juce::String displayName (const juce::String& path)
{
    const auto slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (slash + 1);
}

struct CategoryFeature
{
    const char* category;
    const char* feature;
};

constexpr CategoryFeature vst3CategoryFeatures[] = {
    { "synth", "synthesizer" },     { "sampler", "sampler" },       { "drum", "drum-machine" },
    { "piano", "synthesizer" },     { "generator", "synthesizer" }, { "external", "synthesizer" },
    { "reverb", "reverb" },         { "delay", "delay" },           { "eq", "equalizer" },
    { "dynamics", "compressor" },   { "distortion", "distortion" }, { "filter", "filter" },
    { "modulation", "chorus" },     { "analyzer", "analyzer" },     { "tools", "utility" },
    { "mastering", "mastering" },   { "pitch shift", "pitch-shifter" }, { "restoration", "restoration" },
    { "spatial", "utility" },       { "surround", "surround" },
};
static_assert (std::size (vst3CategoryFeatures) == 20);

constexpr double fixedPointUnit = 2147483648.0;  // CLAP's positions: 2^31 per unit
} // namespace

juce::AudioPluginFormatManager& pluginFormats()
{
    auto& formats = formatList();
    if (formats == nullptr)
    {
        formats = std::make_unique<juce::AudioPluginFormatManager>();
        formats->addFormat (new juce::VST3PluginFormat());
#if JUCE_PLUGINHOST_VST
        formats->addFormat (new juce::VSTPluginFormat());
#endif
    }
    return *formats;
}

void deletePluginFormats()
{
    formatList().reset();
}

PluginInfo vst3PluginInfo (const juce::PluginDescription& description)
{
    PluginInfo info;
    info.id = description.createIdentifierString();
    info.name = description.name;
    info.vendor = description.manufacturerName.isNotEmpty() ? description.manufacturerName : juce::String ("Unknown vendor");
    info.version = description.version;
    info.features.add (description.isInstrument ? "instrument" : "audio-effect");

    for (auto part : juce::StringArray::fromTokens (description.category, "|", ""))
    {
        part = part.trim().toLowerCase();
        for (const auto& row : vst3CategoryFeatures)
            if (part == row.category && ! info.features.contains (row.feature))
                info.features.add (row.feature);
    }
    return info;
}

//==============================================================================
void Vst3Plugin::PlayHead::setBlock (const clap_event_transport* transport, int offsetSamples) noexcept
{
    hasTransport = transport != nullptr;
    if (hasTransport)
        record = *transport;
    offset = offsetSamples;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Vst3Plugin::PlayHead::getPosition() const
{
    PositionInfo position;
    position.setTimeInSamples (0);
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
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { record.tsig_num, record.tsig_denom });

    if ((flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
    {
        const auto offsetBeats = hasTempo ? offsetSeconds * record.tempo / 60.0 : 0.0;
        position.setPpqPosition ((double) record.song_pos_beats / fixedPointUnit + offsetBeats);
        position.setPpqPositionOfLastBarStart ((double) record.bar_start / fixedPointUnit);
        position.setLoopPoints (juce::AudioPlayHead::LoopPoints { (double) record.loop_start_beats / fixedPointUnit,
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
Vst3Plugin::ScreenWindow::ScreenWindow (Vst3Plugin& plugin, const juce::String& title, juce::AudioProcessorEditor* editor)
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

Vst3Plugin::ScreenWindow::~ScreenWindow()
{
    setConstrainer (nullptr);
    clearContentComponent();
    setMenuBarComponent (nullptr);
}

void Vst3Plugin::ScreenWindow::closeButtonPressed()
{
    setVisible (false);
}

//==============================================================================
Vst3Plugin::Vst3Plugin (std::unique_ptr<juce::AudioPluginInstance> hosted, const juce::PluginDescription& description,
                        std::vector<PluginInfo> filePlugins, juce::String path, juce::String formatName)
    : instance (std::move (hosted)),
      format (std::move (formatName)),
      pluginInfo (vst3PluginInfo (description)),
      allInfos (std::move (filePlugins)),
      filePath (std::move (path)),
      pluginRole (description.isInstrument ? PluginRole::instrument : PluginRole::effect)
{
    if (instance->getBusCount (true) > 1)
        if (auto* bus = instance->getBus (true, 1); bus != nullptr && ! bus->isEnabled())
            bus->enable (true);

    mainInputChannels = instance->getBusCount (true) > 0 ? instance->getChannelCountOfBus (true, 0) : 0;
    totalOutputChannels = instance->getTotalNumOutputChannels();

    const auto* bypass = instance->getBypassParameter();
    const auto& parameters = instance->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        PluginParam param;
        param.id = (uint32_t) i;
        if (auto* hostedParameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
        {
            const auto text = hostedParameter->getParameterID();
            param.id = text.containsOnly ("0123456789") && text.isNotEmpty() ? (uint32_t) text.getLargeIntValue() : 0u;
        }
        param.name = parameter->getName (64);
        param.defaultValue = juce::jlimit (0.0, 1.0, (double) parameter->getDefaultValue());
        param.stepped = parameter->isDiscrete() || parameter->isBoolean();
        param.hidden = ! parameter->isAutomatable() || parameter == bypass;
        paramList.push_back (param);
        paramObjects.push_back (parameter);
    }

    instance->addListener (this);
    instance->setPlayHead (&playHead);
}

Vst3Plugin::~Vst3Plugin()
{
    window.reset();
    instance->removeListener (this);
    instance->setPlayHead (nullptr);
    if (active.exchange (false))
        instance->releaseResources();
    instance.reset();
}

bool Vst3Plugin::getState (juce::MemoryBlock& out)
{
    out.reset();
    instance->getStateInformation (out);
    return true;
}

bool Vst3Plugin::setState (const juce::MemoryBlock& in)
{
    instance->setStateInformation (in.getData(), (int) in.getSize());
    return true;
}

int Vst3Plugin::indexOfParam (uint32_t id) const
{
    for (size_t i = 0; i < paramList.size(); ++i)
        if (paramList[i].id == id)
            return (int) i;
    return -1;
}

double Vst3Plugin::paramValue (int index) const
{
    if (index < 0 || index >= (int) paramObjects.size())
        return 0.0;
    return paramObjects[(size_t) index]->getValue();
}

double Vst3Plugin::readParamValue (int index) const
{
    return paramValue (index);
}

juce::String Vst3Plugin::paramText (int index, double value) const
{
    if (index < 0 || index >= (int) paramObjects.size())
        return {};

    const auto* parameter = paramObjects[(size_t) index];
    const auto text = parameter->getText ((float) value, 64);
    const auto label = parameter->getLabel();
    if (label.isEmpty() || text.endsWith (label))
        return text;
    return text + " " + label;
}

double Vst3Plugin::setParam (int index, double value)
{
    if (index < 0 || index >= (int) paramObjects.size())
        return 0.0;

    const auto kept = std::isfinite (value) ? juce::jlimit (0.0, 1.0, value) : paramList[(size_t) index].defaultValue;
    paramObjects[(size_t) index]->setValueNotifyingHost ((float) kept);
    return kept;
}

void Vst3Plugin::setParamFromAutomation (uint32_t id, int& indexHint, double value)
{
    const auto count = (int) paramList.size();
    if (indexHint < 0 || indexHint >= count || paramList[(size_t) indexHint].id != id)
    {
        indexHint = -1;
        for (int i = 0; i < count; ++i)
            if (paramList[(size_t) i].id == id)
                indexHint = i;  // the last match wins
    }

    if (indexHint < 0 || ! std::isfinite (value))
        return;
    paramObjects[(size_t) indexHint]->setValue ((float) juce::jlimit (0.0, 1.0, value));
}

//==============================================================================
bool Vst3Plugin::prepare (double sampleRate, int maxBlock)
{
    maxBlock = std::max (1, maxBlock);
    if (active.load() && sampleRate == preparedRate && preparedBlock >= maxBlock)
        return true;

    if (active.exchange (false))
        instance->releaseResources();

    instance->setRateAndBufferSizeDetails (sampleRate, maxBlock);
    instance->prepareToPlay (sampleRate, maxBlock);

    mainInputChannels = instance->getBusCount (true) > 0 ? instance->getChannelCountOfBus (true, 0) : 0;
    totalInputChannels = instance->getTotalNumInputChannels();
    totalOutputChannels = instance->getTotalNumOutputChannels();
    sidechainFirstChannel = -1;
    sidechainChannels = 0;
    if (instance->getBusCount (true) >= 2)
    {
        if (auto* bus = instance->getBus (true, 1); bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0)
        {
            sidechainFirstChannel = bus->getChannelIndexInProcessBlockBuffer (0);
            sidechainChannels = std::min (bus->getNumberOfChannels(), 2);
            prepareSidechain (maxBlock);
        }
    }

    const auto channels = (totalInputChannels < 3 && totalOutputChannels < 3) ? 2 : std::max (totalInputChannels, totalOutputChannels);
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != maxBlock)
        buffer.setSize (channels, maxBlock);

    makesMidi = instance->producesMidi();
    midiOut.ensureSize (12296);
    instanceMidi.ensureSize (12296);

    preparedRate = sampleRate;
    preparedBlock = maxBlock;
    playHead.setSampleRate (sampleRate);
    active.store (true);
    return true;
}

void Vst3Plugin::release()
{
    if (active.exchange (false))
        instance->releaseResources();
}

void Vst3Plugin::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                          juce::MidiBuffer& midi, const clap_event_transport* transport)
{
    midiOut.clear();

    if (! active.load() || numSamples <= 0 || preparedBlock <= 0)
    {
        if (numSamples > 0)
        {
            if (outL != nullptr)
                juce::FloatVectorOperations::clear (outL, numSamples);
            if (outR != nullptr && outR != outL)
                juce::FloatVectorOperations::clear (outR, numSamples);
        }
        return;
    }

    for (int offset = 0; offset < numSamples; offset += preparedBlock)
    {
        const auto piece = std::min (preparedBlock, numSamples - offset);
        playHead.setBlock (transport, offset);
        processPiece (inL, inR, outL, outR, offset, piece, midi);
    }
}

void Vst3Plugin::processPiece (const float* inL, const float* inR, float* outL, float* outR, int offset, int numSamples,
                               const juce::MidiBuffer& midi)
{
    const auto channels = buffer.getNumChannels();
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (c), numSamples);

    if (inL != nullptr && mainInputChannels > 0)
        juce::FloatVectorOperations::copy (buffer.getWritePointer (0), inL + offset, numSamples);
    if (mainInputChannels >= 2 && channels >= 2 && (inR != nullptr || inL != nullptr))
        juce::FloatVectorOperations::copy (buffer.getWritePointer (1), (inR != nullptr ? inR : inL) + offset, numSamples);

    if (sidechainChannels > 0 && sidechain.getNumSamples() >= offset + numSamples)
        for (int i = 0; i < sidechainChannels; ++i)
            if (sidechainFirstChannel + i < channels)
                juce::FloatVectorOperations::copy (buffer.getWritePointer (sidechainFirstChannel + i),
                                                   sidechain.getReadPointer (std::min (i, sidechain.getNumChannels() - 1)) + offset,
                                                   numSamples);

    instanceMidi.clear();
    if (! midi.isEmpty())
        for (const auto metadata : midi)
            if (metadata.samplePosition >= offset && metadata.samplePosition < offset + numSamples)
                instanceMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition - offset);

    juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, numSamples);
    instance->processBlock (piece, instanceMidi);

    if (makesMidi)
        for (const auto metadata : instanceMidi)
            if (metadata.samplePosition >= 0 && metadata.samplePosition < numSamples)
                midiOut.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition + offset);

    if (totalOutputChannels > 0)
    {
        if (outL != nullptr)
            juce::FloatVectorOperations::copy (outL + offset, buffer.getReadPointer (0), numSamples);
        if (outR != nullptr && outR != outL)
            juce::FloatVectorOperations::copy (outR + offset, buffer.getReadPointer (totalOutputChannels >= 2 && channels >= 2 ? 1 : 0), numSamples);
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
int Vst3Plugin::screenKind() const
{
    return instance->hasEditor() ? ScreenKind::native : ScreenKind::none;
}

bool Vst3Plugin::makeWindow (const juce::String& title)
{
    if (window != nullptr)
        return true;
    if (! instance->hasEditor())
        return false;
    auto* editor = instance->createEditorIfNeeded();
    if (editor == nullptr)
        return false;
    window = std::make_unique<ScreenWindow> (*this, title, editor);
    return true;
}

bool Vst3Plugin::openScreen (const juce::String& title)
{
    if (! makeWindow (title))
        return false;
    window->setName (title);
    window->setVisible (true);
    window->toFront (true);
    return true;
}

void Vst3Plugin::closeScreen()
{
    if (window != nullptr)
        window->setVisible (false);
}

juce::Component* Vst3Plugin::screenWindow (const juce::String& title, bool& flagA, bool& flagB)
{
    if (! makeWindow (title))
        return nullptr;
    window->setName (title);
    flagA = true;
    flagB = true;
    return window.get();
}

//==============================================================================
void Vst3Plugin::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    changed.store (true);
}

void Vst3Plugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    changed.store (true);
}

void Vst3Plugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    touchedParam.store (parameterIndex);
}

//==============================================================================
juce::MemoryBlock Vst3Plugin::getVst3Preset() const
{
    struct Reader : juce::ExtensionsVisitor
    {
        juce::MemoryBlock preset;
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
    } reader;

    if (format == "VST3")
        instance->getExtensions (reader);
    return reader.preset;
}

bool Vst3Plugin::setVst3Preset (const juce::MemoryBlock& preset)
{
    if (format != "VST3" || preset.isEmpty())
        return false;

    struct Writer : juce::ExtensionsVisitor
    {
        const juce::MemoryBlock& preset;
        bool done = false;
        explicit Writer (const juce::MemoryBlock& p) : preset (p) {}
        void visitVST3Client (const VST3Client& client) override { done = client.setPreset (preset); }
    } writer (preset);

    instance->getExtensions (writer);
    if (writer.done)
        changed.store (true);
    return writer.done;
}

//==============================================================================
std::unique_ptr<Vst3Plugin> createHostedPlugin (const juce::String& path, const juce::String& toolkitFormatName,
                                                const juce::String& displayFormatName, const juce::String& pluginId,
                                                juce::String& error)
{
    error = {};
    auto& formats = pluginFormats();
    juce::AudioPluginFormat* format = nullptr;
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (formats.getFormat (i)->getName() == toolkitFormatName)
            format = formats.getFormat (i);

    if (format == nullptr)
    {
        error = displayFormatName + " plugins can't be loaded in this Velmor.";
        return nullptr;
    }

    const auto name = displayName (path);
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format->findAllTypesForFile (descriptions, path);
    if (descriptions.isEmpty())
    {
        error = name + " has no " + displayFormatName + " plugin Velmor can load.";
        return nullptr;
    }

    const juce::PluginDescription* chosen = nullptr;
    if (pluginId.isEmpty())
        chosen = descriptions.getFirst();
    else
        for (auto* description : descriptions)
            if (description->createIdentifierString() == pluginId)
                chosen = description;

    if (chosen == nullptr)
    {
        error = name + " no longer has that plugin.";
        return nullptr;
    }

    std::vector<PluginInfo> infos;
    for (auto* description : descriptions)
        infos.push_back (vst3PluginInfo (*description));

    juce::String toolkitError;
    auto instance = format->createInstanceFromDescription (*chosen, 48000.0, 512, toolkitError);
    if (instance == nullptr)
    {
        error = toolkitError.isNotEmpty() ? toolkitError : "Couldn't load " + chosen->name + ".";
        return nullptr;
    }

    return std::make_unique<Vst3Plugin> (std::move (instance), *chosen, std::move (infos), path, displayFormatName);
}

std::unique_ptr<Vst3Plugin> createVst3Plugin (const juce::String& path, const juce::String& pluginId, juce::String& error)
{
    auto plugin = createHostedPlugin (path, "VST3", "VST3", pluginId, error);
    return plugin;
}

std::vector<PluginInfo> listVst3Plugins (const juce::String& path, juce::String& error)
{
    error = {};
    std::vector<PluginInfo> infos;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    for (int i = 0; i < pluginFormats().getNumFormats(); ++i)
        if (auto* format = pluginFormats().getFormat (i); format->getName() == "VST3")
            format->findAllTypesForFile (descriptions, path);

    for (auto* description : descriptions)
        infos.push_back (vst3PluginInfo (*description));

    if (infos.empty())
        error = displayName (path) + " has no VST3 plugin Velmor can load.";
    return infos;
}
