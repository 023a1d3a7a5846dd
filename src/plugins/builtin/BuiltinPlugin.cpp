#include "plugins/builtin/BuiltinPlugin.h"

#include "plugins/builtin/BuiltinCatalogue.h"

#include <cmath>

namespace
{
BuiltinPlugin::ScreenMaker& installedMaker()
{
    static BuiltinPlugin::ScreenMaker maker;
    return maker;
}

double powerOfTen (int decimals) noexcept
{
    return decimals <= 0 ? 1.0 : (decimals == 1 ? 10.0 : 100.0);
}

juce::String fixed (double value, int decimals)
{
    value += 0.0;  // no "-0"
    if (decimals <= 0)
        return juce::String ((juce::int64) std::llround (value));
    const auto text = juce::String (value, decimals);
    return text == "-" + juce::String (0.0, decimals) ? juce::String (0.0, decimals) : text;
}

// A property name that is a plain decimal number, as an id; -1 otherwise.
int idFromKey (const juce::String& key)
{
    if (key.isEmpty() || key.length() > 9 || ! key.containsOnly ("0123456789"))
        return -1;
    return key.getIntValue();
}
} // namespace

//==============================================================================
bool BuiltinPlugin::ParamSpec::isLogScale() const noexcept
{
    return (unit == "Hz" || unit == "ms" || unit == "s") && ! stepped && min > 0.0 && max / min >= 8.0;
}

int BuiltinPlugin::ParamSpec::decimalsOf() const noexcept
{
    if (stepped || unit == "%")
        return 0;

    auto d = juce::jlimit (0, 2, decimals);
    if (d >= 2)
        return 2;

    while (powerOfTen (d) * (max - min) < 100.0 && d < 2)
        ++d;
    return d;
}

int BuiltinPlugin::ParamSpec::displayDecimals (double x) const noexcept
{
    if (isLogScale())
        return std::abs (x) < 10.0 ? 2 : (std::abs (x) < 100.0 ? 1 : 0);
    return decimalsOf();
}

double BuiltinPlugin::ParamSpec::constrain (double x) const noexcept
{
    if (! std::isfinite (x))
        x = defaultValue;

    auto v = x < min ? min : std::min (x, max);
    if (isLogScale())
        return v;

    const auto scale = powerOfTen (decimalsOf());
    v = std::round (v * scale) / scale;
    return juce::jlimit (min, max, v);
}

//==============================================================================
const BuiltinPlugin::ScreenMaker& BuiltinPlugin::screenMaker()
{
    return installedMaker();
}

void BuiltinPlugin::setScreenMaker (ScreenMaker maker)
{
    installedMaker() = std::move (maker);
}

BuiltinPlugin::BuiltinPlugin (PluginInfo infoToUse, std::vector<ParamSpec> specsToUse)
    : pluginInfo (std::move (infoToUse)), specs (std::move (specsToUse))
{
    infos.push_back (pluginInfo);

    values = std::make_unique<std::atomic<double>[]> (specs.size());
    int largestId = -1;
    parameters.reserve (specs.size());

    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto& spec = specs[i];
        PluginParam param;
        param.id = (uint32_t) juce::jmax (0, spec.id);
        param.name = spec.name;
        param.min = spec.min;
        param.max = spec.max;
        param.defaultValue = spec.defaultValue;
        param.stepped = spec.stepped;
        param.hidden = spec.hidden;
        param.readOnly = false;
        parameters.push_back (param);
        values[i].store (spec.defaultValue);
        largestId = juce::jmax (largestId, spec.id);
    }

    idToIndex.assign ((size_t) (largestId + 1), -1);
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id >= 0)
            idToIndex[(size_t) specs[i].id] = (int) i;
}

BuiltinPlugin::~BuiltinPlugin()
{
    screen.reset();
}

//==============================================================================
juce::String BuiltinPlugin::formatName() const { return "Built-in"; }
PluginInfo BuiltinPlugin::info() const { return pluginInfo; }
std::vector<PluginInfo> BuiltinPlugin::filePlugins() const { return infos; }
juce::File BuiltinPlugin::file() const { return programFile(); }
int BuiltinPlugin::role() const { return PluginRole::effect; }
int BuiltinPlugin::numInputs() const { return 2; }
int BuiltinPlugin::numOutputs() const { return 2; }
bool BuiltinPlugin::hasState() const { return true; }

bool BuiltinPlugin::takeChanged()
{
    return changed.exchange (false);
}

//==============================================================================
bool BuiltinPlugin::getState (juce::MemoryBlock& out)
{
    auto* params = new juce::DynamicObject();
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].saved)
            params->setProperty (juce::String (specs[i].id), values[i].load());

    auto* state = new juce::DynamicObject();
    state->setProperty ("plugin", pluginInfo.id);
    state->setProperty ("version", 1);
    state->setProperty ("params", juce::var (params));

    const auto extra = extraState();
    if (! extra.isVoid())
        state->setProperty ("extra", extra);

    if (hasPreset)
    {
        state->setProperty ("preset", presetName);
        state->setProperty ("presetGroup", presetGroup);
        state->setProperty ("presetModified", presetModified);
    }

    const auto text = juce::JSON::toString (juce::var (state), true, 15);
    out.reset();
    out.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return true;
}

bool BuiltinPlugin::setState (const juce::MemoryBlock& in)
{
    const auto text = in.isEmpty() ? juce::String() : juce::String::fromUTF8 (static_cast<const char*> (in.getData()), (int) in.getSize());
    juce::var state;
    if (! juce::JSON::parse (text, state).wasOk() || ! state.isObject())
        return false;
    if (state.getProperty ("plugin", {}).toString() != pluginInfo.id)
        return false;

    if (auto* params = state.getProperty ("params", {}).getDynamicObject())
    {
        for (const auto& property : params->getProperties())
        {
            const auto id = idFromKey (property.name.toString());
            const auto& value = property.value;
            // Only numbers are values; anything else leaves the parameter as it is.
            if (id < 0 || id >= (int) idToIndex.size() || ! (value.isInt() || value.isInt64() || value.isDouble()))
                continue;
            const auto index = idToIndex[(size_t) id];
            if (index >= 0 && specs[(size_t) index].saved)
                setParam (index, (double) value);
        }
    }

    setExtraState (state.getProperty ("extra", {}));

    presetName = {};
    presetGroup = {};
    presetModified = false;
    hasPreset = false;
    if (const auto* object = state.getDynamicObject(); object->hasProperty ("preset") && ! object->getProperty ("preset").isMethod())
    {
        presetName = object->getProperty ("preset").toString();
        presetGroup = object->getProperty ("presetGroup").toString();
        presetModified = (bool) object->getProperty ("presetModified");
        hasPreset = true;
    }

    changed.store (false);
    return true;
}

//==============================================================================
std::vector<PluginParam> BuiltinPlugin::params() const { return parameters; }

int BuiltinPlugin::indexOfParam (uint32_t id) const
{
    return id < idToIndex.size() ? idToIndex[id] : -1;
}

double BuiltinPlugin::paramValue (int index) const
{
    return index >= 0 && index < (int) specs.size() ? values[(size_t) index].load() : 0.0;
}

double BuiltinPlugin::readParamValue (int index) const
{
    return paramValue (index);
}

juce::String BuiltinPlugin::paramText (int index, double x) const
{
    if (index < 0 || index >= (int) specs.size())
        return {};

    const auto& spec = specs[(size_t) index];
    if ((spec.offAt == "min" && x <= spec.min + 0.000001) || (spec.offAt == "max" && x >= spec.max - 0.000001))
        return "Off";

    if (! spec.choices.isEmpty())
    {
        const auto position = std::isfinite (x) ? std::nearbyint (juce::jlimit (-1.0e6, 1.0e6, x - spec.min)) : 0.0;
        return spec.choices[juce::jlimit (0, spec.choices.size() - 1, (int) position)];
    }

    if (spec.unit == "Hz" && x >= 1000.0 && std::isfinite (x))
        return fixed (x / 1000.0, x >= 10000.0 ? 1 : 2) + " kHz";

    const auto v = spec.constrain (x);
    auto text = fixed (v, spec.displayDecimals (v));
    if (spec.unit.startsWith ("dB") && v > 0.0 && spec.min < 0.0)
        text = "+" + text;

    if (spec.unit.isEmpty())
        return text;
    if (spec.unit.startsWithChar (':'))
        return text + spec.unit;
    return text + " " + spec.unit;
}

void BuiltinPlugin::storeValue (int index, double value) noexcept
{
    values[(size_t) index].store (specs[(size_t) index].constrain (value));
    needsUpdate.store (true);
}

double BuiltinPlugin::setParam (int index, double value)
{
    if (index < 0 || index >= (int) specs.size())
        return 0.0;

    storeValue (index, value);
    if (specs[(size_t) index].saved)
        changed.store (true);
    return values[(size_t) index].load();
}

int BuiltinPlugin::takeTouchedParam()
{
    return touchedParameter.exchange (-1);
}

void BuiltinPlugin::setParamFromAutomation (uint32_t id, int& indexHint, double value)
{
    const auto count = (int) specs.size();
    if (indexHint < 0 || indexHint >= count || (uint32_t) specs[(size_t) indexHint].id != id)
        indexHint = id < idToIndex.size() ? idToIndex[id] : -1;

    if (indexHint >= 0)
        storeValue (indexHint, value);
}

//==============================================================================
bool BuiltinPlugin::prepare (double rate, int maxBlock)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    prepareKernel (sampleRate, juce::jmax (maxBlock, 1));
    needsUpdate.store (true);
    prepared.store (true);
    return true;
}

void BuiltinPlugin::release()
{
    prepared.store (false);
}

bool BuiltinPlugin::isPrepared() const
{
    return prepared.load();
}

void BuiltinPlugin::stopProcessing() {}

void BuiltinPlugin::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                             juce::MidiBuffer&, const clap_event_transport* transport)
{
    if (outL == nullptr || outR == nullptr || numSamples <= 0)
        return;

    if (inL != nullptr && inL != outL)
        juce::FloatVectorOperations::copy (outL, inL, numSamples);
    // Without a right input the left one feeds the right side too.
    if (const auto* right = inR != nullptr ? inR : inL; right != nullptr && right != outR)
        juce::FloatVectorOperations::copy (outR, right, numSamples);

    if (! prepared.load())
        return;

    playInfo = transport;
    if (needsUpdate.exchange (false))
        updateParameters();

    measure (0, outL, outR, numSamples);
    processStereo (outL, outR, numSamples);
    measure (2, outL, outR, numSamples);
    playInfo = nullptr;
}

//==============================================================================
int BuiltinPlugin::screenKind() const
{
    return panelName() != nullptr ? ScreenKind::native : ScreenKind::none;
}

bool BuiltinPlugin::openScreen (const juce::String& title)
{
    if (panelName() == nullptr)
        return false;
    if (screen == nullptr && screenMaker())
        screen = screenMaker() (*this);
    if (screen == nullptr)
        return false;
    screen->show (title);
    return true;
}

void BuiltinPlugin::closeScreen()
{
    if (screen != nullptr)
        screen->hide();
}

juce::Component* BuiltinPlugin::screenWindow (const juce::String& title, bool& flagA, bool& flagB)
{
    if (panelName() == nullptr)
        return nullptr;
    if (screen == nullptr && screenMaker())
        screen = screenMaker() (*this);
    return screen != nullptr ? screen->window (title, flagA, flagB) : nullptr;
}

//==============================================================================
const char* BuiltinPlugin::panelName() const { return nullptr; }

float BuiltinPlugin::readMeter (const juce::String& name) const
{
    const auto peak = [this] (int i) { return peaks[(size_t) i].load (std::memory_order_relaxed); };
    const auto over = [this] (int i) { return (float) (overs[(size_t) i].load (std::memory_order_relaxed) & 0xffffff); };

    if (name == "in L") return peak (0);
    if (name == "in R") return peak (1);
    if (name == "out L" || name == "plugin.out L") return peak (2);
    if (name == "out R" || name == "plugin.out R") return peak (3);
    if (name == "in") return juce::jmax (peak (0), peak (1));
    if (name == "out") return juce::jmax (peak (2), peak (3));
    if (name == "over L") return over (2);
    if (name == "over R") return over (3);
    return 0.0f;
}

juce::StringArray BuiltinPlugin::meterNames() const { return {}; }

void BuiltinPlugin::readCurve (const juce::String&, float* out, int n) const
{
    if (out != nullptr && n > 0)
        std::fill (out, out + n, 0.0f);
}

juce::StringArray BuiltinPlugin::curveNames() const { return {}; }
void BuiltinPlugin::playNote (int, float) {}
bool BuiltinPlugin::isNoteHeld (int) const { return false; }
void BuiltinPlugin::setWheel (int, float) {}
juce::var BuiltinPlugin::extraState() const { return {}; }
void BuiltinPlugin::setExtraState (const juce::var&) {}

//==============================================================================
int BuiltinPlugin::indexOfId (int id) const noexcept
{
    return id >= 0 && id < (int) idToIndex.size() ? idToIndex[(size_t) id] : -1;
}

double BuiltinPlugin::valueById (int id) const noexcept
{
    const auto index = indexOfId (id);
    return index >= 0 ? values[(size_t) index].load() : 0.0;
}

void BuiltinPlugin::setValueById (int id, double value)
{
    if (const auto index = indexOfId (id); index >= 0)
        setParam (index, value);
}

const BuiltinPlugin::ParamSpec* BuiltinPlugin::specAt (int index) const noexcept
{
    return index >= 0 && index < (int) specs.size() ? &specs[(size_t) index] : nullptr;
}

float BuiltinPlugin::peakLevel (int which) const noexcept
{
    return which >= 0 && which < 4 ? peaks[(size_t) which].load (std::memory_order_relaxed) : 0.0f;
}

bool BuiltinPlugin::isPlaying() const noexcept
{
    return playInfo != nullptr && (playInfo->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
}

double BuiltinPlugin::tempo() const noexcept
{
    if (playInfo != nullptr && (playInfo->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && playInfo->tempo > 1.0)
        return playInfo->tempo;
    return 120.0;
}

void BuiltinPlugin::measure (int which, const float* left, const float* right, int numSamples) noexcept
{
    if (which != 0 && which != 2)
        return;

    const auto decay = (float) std::exp (-(double) numSamples / (0.25 * sampleRate));
    const float* sides[2] = { left, right };

    for (int side = 0; side < 2; ++side)
    {
        float p = 0.0f;
        if (sides[side] != nullptr && numSamples > 0)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (sides[side], numSamples);
            p = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
        }

        auto& peak = peaks[(size_t) (which + side)];
        peak.store (juce::jmax (peak.load (std::memory_order_relaxed) * decay, p), std::memory_order_relaxed);
        if (p > 1.0f)
            overs[(size_t) (which + side)].fetch_add (1, std::memory_order_relaxed);
    }
}

void BuiltinPlugin::fillCurve (float* out, int n, double fullScaleDb, const std::function<double (double)>& response)
{
    if (out == nullptr)
        return;
    if (n > 0)
        std::fill (out, out + n, 0.0f);
    if (n < 1026 || ! response)
        return;

    out[0] = -1.0f;
    for (int i = 0; i < 1024; ++i)
    {
        const auto f = 20.0 * std::pow (1000.0, i / 1023.0);
        auto level = response (f) / fullScaleDb;
        if (! std::isfinite (level))
            level = 0.0;
        out[1 + i] = (float) juce::jlimit (-1.0, 1.0, level);
    }
    if (out[1] < 0.0f)
        out[1] = 0.0f;
}
