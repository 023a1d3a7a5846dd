#include "plugins/builtin/BuiltinPlugin.h"
#include "plugins/builtin/DynamicsAndEqPlugins.h"
#include "plugins/builtin/MasteringPlugin.h"
#include "support/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Spec = BuiltinPlugin::ParamSpec;

Spec spec (double min, double max, double defaultValue, const char* unit, int decimals)
{
    Spec s;
    s.id = 1;
    s.name = "P";
    s.min = min;
    s.max = max;
    s.defaultValue = defaultValue;
    s.unit = unit;
    s.decimals = decimals;
    return s;
}

// A plugin of its own parameters that doubles its input, and counts updates.
class Doubler : public BuiltinPlugin
{
public:
    explicit Doubler (std::vector<Spec> specs) : BuiltinPlugin ({ "velmor.builtin.test-doubler", "Doubler", "Velmor", "1.0", { "audio-effect" } }, std::move (specs)) {}

    int updates = 0;
    int prepares = 0;

    using BuiltinPlugin::fillCurve;

protected:
    void prepareKernel (double, int) override { ++prepares; }
    void updateParameters() override { ++updates; }
    void processStereo (float* left, float* right, int n) override
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] *= 2.0f;
            right[i] *= 2.0f;
        }
    }
};

juce::MemoryBlock block (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String text (const juce::MemoryBlock& b)
{
    return b.toString();
}
} // namespace

TEST (BuiltinParamSpec, DecimalsScaleAndConstrain)
{
    struct Case
    {
        Spec spec;
        double in;
        double stored;
        int decimals;
        bool log;
    };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    auto stepped = spec (0, 4, 1, "", 2);
    stepped.stepped = true;

    const std::vector<Case> cases {
        { spec (-12, 12, 0, "dB", 1), 3.14159, 3.1, 1, false },
        { spec (-12, 12, 0, "dB", 1), nan, 0.0, 1, false },
        { spec (-12, 12, 2, "dB", 1), inf, 2.0, 1, false },
        { spec (-12, 12, 0, "dB", 1), 40.0, 12.0, 1, false },
        { spec (-12, 12, 0, "dB", 1), -3.25, -3.3, 1, false },  // halves away from zero
        { spec (0, 1, 0, "", 0), 0.123456, 0.12, 2, false },
        { spec (0, 7, 0, "dB", 1), 1.2345, 1.23, 2, false },
        { spec (20, 20000, 100, "Hz", 0), 123.456, 123.456, 0, true },
        { spec (20, 20000, 100, "Hz", 0), 5.0, 20.0, 0, true },
        { spec (10, 120, 20, "Hz", 0), 15.0, 15.0, 0, true },
        { spec (40, 200, 90, "Hz", 0), 91.7, 92.0, 0, false },  // max/min under 8: not log-scaled
        { spec (0, 100, 50, "%", 2), 33.3, 33.0, 0, false },
        { stepped, 2.6, 3.0, 0, false },
        { spec (1, 8, 2, ":1", 1), 2.345, 2.35, 2, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.spec.min) + ".." + juce::String (c.spec.max) + " " + c.spec.unit + " " + juce::String (c.in));
        EXPECT_EQ (c.spec.isLogScale(), c.log);
        EXPECT_EQ (c.spec.decimalsOf(), c.decimals);
        EXPECT_NEAR (c.spec.constrain (c.in), c.stored, 1e-12);
    }
}

TEST (BuiltinParamSpec, Texts)
{
    auto lowCut = spec (10, 120, 20, "Hz", 0);
    lowCut.offAt = "min";
    auto highCut = spec (2000, 22000, 22000, "Hz", 0);
    highCut.offAt = "max";
    auto choices = spec (0, 2, 0, "", 0);
    choices.stepped = true;
    choices.choices = { "A", "B", "C" };

    struct Case
    {
        Spec spec;
        double value;
        const char* text;
    };
    const std::vector<Case> cases {
        { spec (-12, 12, 0, "dB", 1), 3.14159, "+3.1 dB" },
        { spec (-12, 12, 0, "dB", 1), -0.01, "0.0 dB" },
        { spec (0, 24, 0, "dB", 1), 3.0, "3.0 dB" },  // no "+" when the range has no negative side
        { spec (-6, 0, -1, "dBTP", 1), -1.0, "-1.00 dBTP" },
        { spec (1, 8, 2, ":1", 1), 2.0, "2.00:1" },
        { spec (20, 20000, 100, "Hz", 0), 123.456, "123 Hz" },
        { spec (20, 20000, 100, "Hz", 0), 1234.5, "1.23 kHz" },
        { spec (20, 20000, 100, "Hz", 0), 15000.0, "15.0 kHz" },
        { spec (10, 120, 20, "Hz", 0), 20.0, "20.0 Hz" },
        { spec (0.1, 200, 10, "ms", 1), 2.5, "2.50 ms" },
        { spec (0, 100, 100, "%", 0), 100.0, "100 %" },
        { spec (0, 1, 0, "", 0), 0.5, "0.50" },
        { lowCut, 10.0, "Off" },
        { lowCut, 10.0000005, "Off" },
        { lowCut, 10.01, "10.0 Hz" },
        { highCut, 22000.0, "Off" },
        { choices, 2.4, "C" },
        { choices, 7.0, "C" },
        { choices, -3.0, "A" },
        { choices, 0.5, "A" },  // a tie goes to the even index
        { choices, 1.5, "C" },
    };

    for (const auto& c : cases)
    {
        Doubler plugin ({ c.spec });
        EXPECT_EQ (plugin.paramText (0, c.value), c.text) << c.value;
    }

    Doubler plugin ({ spec (0, 1, 0, "", 0) });
    EXPECT_EQ (plugin.paramText (1, 0.5), "");
    EXPECT_EQ (plugin.paramText (-1, 0.5), "");
}

TEST (BuiltinPlugin, SettersAndAutomation)
{
    auto hiddenSwitch = spec (0, 1, 0, "", 0);
    hiddenSwitch.id = 7;
    hiddenSwitch.stepped = true;
    hiddenSwitch.saved = false;
    hiddenSwitch.hidden = true;
    auto gain = spec (-12, 12, 0, "dB", 1);
    gain.id = 3;
    Doubler plugin ({ gain, hiddenSwitch });

    EXPECT_EQ (plugin.indexOfParam (3), 0);
    EXPECT_EQ (plugin.indexOfParam (7), 1);
    EXPECT_EQ (plugin.indexOfParam (5), -1);
    EXPECT_EQ (plugin.indexOfParam (900), -1);
    ASSERT_EQ (plugin.params().size(), 2u);
    EXPECT_TRUE (plugin.params()[1].hidden);
    EXPECT_TRUE (plugin.params()[1].stepped);

    EXPECT_DOUBLE_EQ (plugin.setParam (0, 3.14159), 3.1);
    EXPECT_TRUE (plugin.takeChanged());
    EXPECT_FALSE (plugin.takeChanged());

    // An unsaved parameter changes the sound, not the song.
    plugin.setParam (1, 1.0);
    EXPECT_FALSE (plugin.takeChanged());
    EXPECT_EQ (plugin.setParam (5, 1.0), 0.0);
    EXPECT_EQ (plugin.paramValue (5), 0.0);

    // Automation: a stale hint is corrected; an unknown id changes nothing; nothing marks the song.
    int hint = 1;
    plugin.setParamFromAutomation (3, hint, -4.0);
    EXPECT_EQ (hint, 0);
    EXPECT_DOUBLE_EQ (plugin.valueById (3), -4.0);
    hint = 0;
    plugin.setParamFromAutomation (44, hint, 1.0);
    EXPECT_EQ (hint, -1);
    EXPECT_DOUBLE_EQ (plugin.valueById (3), -4.0);
    EXPECT_FALSE (plugin.takeChanged());

    plugin.touchedParameter.store (1);
    EXPECT_EQ (plugin.takeTouchedParam(), 1);
    EXPECT_EQ (plugin.takeTouchedParam(), -1);
}

TEST (BuiltinPlugin, StateRoundTripAndRefusals)
{
    CompressorPlugin compressor;
    compressor.setValueById (1, -30.0);
    compressor.setValueById (9, 1.0);
    compressor.presetName = "Punch";
    compressor.presetGroup = "Drums";
    compressor.presetModified = true;
    compressor.hasPreset = true;

    juce::MemoryBlock saved;
    ASSERT_TRUE (compressor.getState (saved));
    const auto state = juce::JSON::parse (text (saved));
    EXPECT_EQ (state["plugin"].toString(), "velmor.builtin.compressor");
    EXPECT_EQ ((int) state["version"], 1);
    EXPECT_DOUBLE_EQ ((double) state["params"]["1"], -30.0);
    EXPECT_EQ (state["preset"].toString(), "Punch");
    EXPECT_FALSE (text (saved).containsChar ('\n'));
    EXPECT_FALSE (state.hasProperty ("extra"));

    CompressorPlugin other;
    ASSERT_TRUE (other.setState (saved));
    for (int id = 1; id <= 9; ++id)
        EXPECT_DOUBLE_EQ (other.valueById (id), compressor.valueById (id)) << id;
    EXPECT_EQ (other.presetName, "Punch");
    EXPECT_EQ (other.presetGroup, "Drums");
    EXPECT_TRUE (other.presetModified);
    EXPECT_TRUE (other.hasPreset);
    EXPECT_FALSE (other.takeChanged());  // restoring is no change

    // Not this plugin's state, or no state at all: false and nothing changes.
    for (const auto* bad : { R"({"plugin": "velmor.builtin.eq", "params": {"1": -50}})", "not json", "[1, 2]", "",
                             R"({"plugin": "velmor.builtin.Compressor", "params": {"1": -50}})" })
    {
        EXPECT_FALSE (other.setState (block (bad))) << bad;
        EXPECT_DOUBLE_EQ (other.valueById (1), -30.0) << bad;
        EXPECT_TRUE (other.hasPreset);
    }

    // Unknown ids, names that aren't numbers and values that aren't numbers are
    // passed over; a value out of range is constrained; missing ones stay; no preset clears it.
    ASSERT_TRUE (other.setState (block (
        R"({"plugin": "velmor.builtin.compressor", "params": {"2": 50, "99": 1, "x": 3, "01x": 4, "3": "fast", "4": null, "99999999999999999999": 1}})")));
    EXPECT_DOUBLE_EQ (other.valueById (2), 20.0);
    EXPECT_DOUBLE_EQ (other.valueById (3), 10.0);
    EXPECT_DOUBLE_EQ (other.valueById (4), 120.0);
    EXPECT_DOUBLE_EQ (other.valueById (1), -30.0);
    EXPECT_FALSE (other.hasPreset);
    EXPECT_EQ (other.presetName, "");

    // Unsaved parameters neither appear in the state nor are read from it.
    MasteringPlugin mastering;
    mastering.setListen (true, true);
    juce::MemoryBlock masteringState;
    mastering.getState (masteringState);
    const auto params = juce::JSON::parse (text (masteringState))["params"];
    EXPECT_FALSE (params.hasProperty ("30"));
    EXPECT_FALSE (params.hasProperty ("31"));
    EXPECT_TRUE (params.hasProperty ("32"));
    MasteringPlugin restored;
    ASSERT_TRUE (restored.setState (block (R"({"plugin": "velmor.builtin.mastering", "params": {"30": 1, "31": 1}})")));
    EXPECT_FALSE (restored.isListeningToOriginal());
    EXPECT_FALSE (restored.isSameLoudness());
}

TEST (BuiltinPlugin, BlockOrderAndMeters)
{
    Doubler plugin ({ spec (0, 1, 0, "", 0) });
    juce::MidiBuffer midi;
    std::vector<float> inL (64, 0.25f), inR (64, -0.75f), outL (64, 9.0f), outR (64, 9.0f);

    // Never prepared: the input passes through and the meters stay at 0.
    plugin.process (inL.data(), inR.data(), outL.data(), outR.data(), 64, midi, nullptr);
    EXPECT_EQ (outL[10], 0.25f);
    EXPECT_EQ (outR[10], -0.75f);
    EXPECT_EQ (plugin.readMeter ("out"), 0.0f);
    EXPECT_EQ (plugin.updates, 0);

    // A missing right input feeds the right side from the left.
    plugin.process (inL.data(), nullptr, outL.data(), outR.data(), 64, midi, nullptr);
    EXPECT_EQ (outR[3], 0.25f);

    ASSERT_TRUE (plugin.prepare (0.0, 0));
    EXPECT_EQ (plugin.prepares, 1);
    plugin.process (inL.data(), inR.data(), outL.data(), outR.data(), 64, midi, nullptr);
    EXPECT_EQ (plugin.updates, 1);
    EXPECT_EQ (outL[0], 0.5f);
    EXPECT_EQ (outR[0], -1.5f);
    EXPECT_FLOAT_EQ (plugin.readMeter ("in L"), 0.25f);
    EXPECT_FLOAT_EQ (plugin.readMeter ("in R"), 0.75f);
    EXPECT_FLOAT_EQ (plugin.readMeter ("in"), 0.75f);
    EXPECT_FLOAT_EQ (plugin.readMeter ("plugin.out R"), 1.5f);
    EXPECT_FLOAT_EQ (plugin.readMeter ("out"), 1.5f);
    EXPECT_EQ (plugin.readMeter ("over R"), 1.0f);
    EXPECT_EQ (plugin.readMeter ("over L"), 0.0f);
    EXPECT_EQ (plugin.readMeter ("no such meter"), 0.0f);

    // In place, unchanged parameters: no update; each block over full scale counts once.
    plugin.process (outL.data(), outR.data(), outL.data(), outR.data(), 64, midi, nullptr);
    EXPECT_EQ (plugin.updates, 1);
    EXPECT_EQ (outL[0], 1.0f);
    EXPECT_EQ (plugin.readMeter ("over R"), 2.0f);

    plugin.setParam (0, 1.0);
    plugin.process (inL.data(), inR.data(), outL.data(), outR.data(), 0, midi, nullptr);
    EXPECT_EQ (plugin.updates, 1);  // n = 0 does nothing at all
    plugin.process (inL.data(), inR.data(), outL.data(), outR.data(), 64, midi, nullptr);
    EXPECT_EQ (plugin.updates, 2);

    // Released, it passes through again.
    plugin.release();
    EXPECT_FALSE (plugin.isPrepared());
    plugin.process (inL.data(), inR.data(), outL.data(), outR.data(), 64, midi, nullptr);
    EXPECT_EQ (outL[0], 0.25f);
}

TEST (BuiltinPlugin, CurveFiller)
{
    std::vector<float> curve (1026, 5.0f);
    Doubler::fillCurve (curve.data(), 1026, 12.0, [] (double f) { return f < 1000.0 ? -6.0 : 30.0; });
    EXPECT_EQ (curve[0], -1.0f);
    EXPECT_EQ (curve[1], 0.0f);  // the first point is raised to 0
    EXPECT_EQ (curve[2], -0.5f);
    EXPECT_EQ (curve[1024], 1.0f);
    EXPECT_EQ (curve[1025], 0.0f);  // the part after the 1024 points stays zeroed

    std::vector<float> shortCurve (1025, 5.0f);
    Doubler::fillCurve (shortCurve.data(), 1025, 12.0, [] (double) { return 6.0; });
    for (auto v : shortCurve)
        ASSERT_EQ (v, 0.0f);
    Doubler::fillCurve (nullptr, 1026, 12.0, [] (double) { return 6.0; });
}

TEST (BuiltinPlugin, ScreensComeFromTheInstalledMaker)
{
    struct CountingScreen : BuiltinPlugin::Screen
    {
        int* shows;
        explicit CountingScreen (int* s) : shows (s) {}
        void show (const juce::String&) override { ++*shows; }
        void hide() override {}
        juce::Component* window (const juce::String&, bool& a, bool& b) override
        {
            a = b = false;
            return nullptr;
        }
    };

    EqPlugin eq;
    Doubler withoutPanel ({});
    EXPECT_EQ (eq.screenKind(), ScreenKind::native);
    EXPECT_EQ (withoutPanel.screenKind(), ScreenKind::none);
    EXPECT_FALSE (eq.openScreen ("EQ"));  // no maker installed

    int made = 0, shows = 0;
    BuiltinPlugin::setScreenMaker ([&] (BuiltinPlugin&) {
        ++made;
        return std::make_unique<CountingScreen> (&shows);
    });
    EXPECT_TRUE (eq.openScreen ("EQ"));
    EXPECT_TRUE (eq.openScreen ("EQ"));
    EXPECT_FALSE (withoutPanel.openScreen ("x"));
    EXPECT_EQ (made, 1);
    EXPECT_EQ (shows, 2);
    bool a = true, b = true;
    eq.screenWindow ("EQ", a, b);
    EXPECT_FALSE (a);
    EXPECT_FALSE (b);
    BuiltinPlugin::setScreenMaker ({});
}
