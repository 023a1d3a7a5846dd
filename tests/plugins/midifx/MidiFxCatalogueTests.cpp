#include "plugins/midifx/MidiFxDevice.h"
#include "plugins/midifx/MidiFxMagentaDevice.h"
#include "plugins/midifx/MidiFxTestDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST (MidiFxCatalogue, ListsTheEighteenKindsInOrder)
{
    struct Row
    {
        const char* id;
        const char* name;
        std::vector<const char*> params;
    };

    const std::vector<Row> rows {
        { "arpeggiator", "Arpeggiator", { "style", "rate", "gate", "octaves", "hold", "swing", "velocity" } },
        { "chord", "Chord", { "shape", "inversion", "voicing", "added" } },
        { "scale", "Scale", { "mode" } },
        { "pitch", "Pitch", { "semitones", "steps" } },
        { "velocity", "Velocity", { "mode", "low", "high", "curve", "random" } },
        { "velocityCurve", "Velocity Curve", { "curve", "low", "high" } },
        { "length", "Note Length", { "mode", "length", "gate", "stretch" } },
        { "echo", "Echo", { "time", "repeats", "decay", "steps", "dry" } },
        { "repeat", "Note Repeat", { "rate", "gate", "fade" } },
        { "strum", "Strum", { "time", "direction", "tilt" } },
        { "humanize", "Humanize", { "timing", "velocity", "length" } },
        { "random", "Random", { "chance", "range", "direction", "skip" } },
        { "range", "Range", { "low", "high", "mode" } },
        { "euclidean", "Euclidean", { "steps", "pulses", "rotate", "rate", "gate", "source", "note", "velocity", "accent" } },
        { "followChords", "Follow Chords", { "fit", "part" } },
        { "harmonize", "Harmonize", { "track", "fit", "silent" } },
        { "transposeMap", "Transpose Map", { "n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10", "n11" } },
        { "magenta", "Magenta", { "bars", "mode", "temperature", "inKey", "thru" } },
    };

    const auto& kinds = MidiFx::catalogue();
    ASSERT_EQ (kinds.size(), rows.size());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& kind = kinds[i];
        SCOPED_TRACE (rows[i].id);
        EXPECT_EQ (kind.id, rows[i].id);
        EXPECT_EQ (kind.name, rows[i].name);
        EXPECT_FALSE (kind.description.isEmpty());
        EXPECT_EQ (kind.magenta, kind.id == "magenta");
        ASSERT_EQ (kind.params.size(), rows[i].params.size());
        EXPECT_EQ (MidiFx::findKind (kind.id), &kind);

        for (size_t p = 0; p < kind.params.size(); ++p)
        {
            const auto& param = kind.params[p];
            EXPECT_EQ (param.id, rows[i].params[p]);
            EXPECT_LE (param.min, param.defaultValue) << param.id;
            EXPECT_LE (param.defaultValue, param.max) << param.id;

            if (param.unit == MidiFx::ParamUnit::rate || param.unit == MidiFx::ParamUnit::choice)
            {
                EXPECT_EQ (param.min, 0.0f) << param.id;
                EXPECT_EQ (param.max, (float) param.choices.size() - 1) << param.id;
            }
            else
            {
                EXPECT_TRUE (param.choices.isEmpty()) << param.id;
            }
        }

        // A device of the kind starts at its defaults.
        auto device = MidiFx::restoreDevice (kind.id, {});
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->kind, &kind);
        for (size_t p = 0; p < kind.params.size(); ++p)
            EXPECT_EQ (device->param ((int) p), kind.params[p].defaultValue) << kind.params[p].id;
    }

    // Samples of the tables.
    const auto& arp = *MidiFx::findKind ("arpeggiator");
    EXPECT_EQ (arp.params[0].choices[9], "Chord");
    EXPECT_EQ (arp.params[1].choices, MidiFx::noteValues());
    EXPECT_EQ (arp.params[1].defaultValue, 10.0f);
    EXPECT_EQ (arp.params[2].unit, MidiFx::ParamUnit::percent);
    const auto& map = *MidiFx::findKind ("transposeMap");
    EXPECT_EQ (map.params[11].name, juce::String::fromUTF8 ("B \xe2\x86\x92"));
    EXPECT_EQ (map.params[11].choices[12], "Leave out");
    EXPECT_EQ (map.params[11].defaultValue, 11.0f);
    EXPECT_EQ (MidiFx::findKind ("range")->params[2].defaultValue, 1.0f);
    EXPECT_EQ (MidiFx::findKind ("magenta")->params[2].unit, MidiFx::ParamUnit::decimal);
    EXPECT_EQ (MidiFx::findKind ("Arpeggiator"), nullptr);

    EXPECT_NE (dynamic_cast<MidiFx::MagentaDevice*> (MidiFx::restoreDevice ("magenta", {}).get()), nullptr);

    // Offline runs and the assistant take every kind but the model-driven one.
    for (const auto& each : kinds)
        EXPECT_EQ (MidiFx::findToolKind (each.id), each.id == "magenta" ? nullptr : &each) << each.id;
    EXPECT_EQ (MidiFx::findToolKind ("wasm.thing"), nullptr);
}

TEST (MidiFxCatalogue, NoteValues)
{
    const auto& values = MidiFx::noteValues();
    ASSERT_EQ (values.size(), 16);
    EXPECT_EQ (values[0], "1/1");
    EXPECT_EQ (values[13], "1/32");
    EXPECT_EQ (values[14], "1/32 triplet");
    EXPECT_EQ (values[15], "1/64");

    struct Case
    {
        float index;
        double length;
    };

    const std::vector<Case> cases { { 0, 4.0 },     { 2, 3.0 },      { 3, 4.0 / 3.0 }, { 6, 2.0 / 3.0 },
                                    { 8, 0.75 },    { 9, 1.0 / 3.0 }, { 10, 0.25 },    { 12, 1.0 / 6.0 },
                                    { 14, 1.0 / 12.0 }, { 15, 0.0625 }, { -1, 4.0 },   { 99, 0.0625 },
                                    { 9.5f, 0.25 }, { 8.5f, 0.75 },  { std::numeric_limits<float>::quiet_NaN(), 4.0 } };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (MidiFx::noteValueLength (c.index), c.length) << c.index;

    EXPECT_EQ (MidiFx::ParamUnit::name (MidiFx::ParamUnit::track), "track");
    EXPECT_EQ (MidiFx::ParamUnit::name (5), "rate");
    EXPECT_EQ (MidiFx::ParamUnit::name (42), "number");
}

TEST (MidiFxCatalogue, SetParamOnTheKindsOwnParameters)
{
    auto arp = MidiFx::restoreDevice ("arpeggiator", {});
    auto scale = MidiFx::restoreDevice ("scale", {});

    EXPECT_EQ (arp->setParam (3, 2.5f), 2.0f) << "octaves: half to even";
    EXPECT_EQ (arp->setParam (3, 3.5f), 4.0f);
    EXPECT_EQ (arp->setParam (2, 2.5f), 5.0f) << "gate: clamped, unrounded";
    EXPECT_FLOAT_EQ (arp->setParam (2, 80.4f), 80.4f);
    EXPECT_EQ (arp->setParam (12, 1.0f), 0.0f);
    EXPECT_EQ (scale->setParam (3, 1.0f), 0.0f) << "an index the kind lacks";
    EXPECT_EQ (scale->param (3), 0.0f);
    EXPECT_FLOAT_EQ (arp->setParam (2, std::nanf ("")), 80.4f) << "not a number keeps the value";
}

TEST (MidiFxCatalogue, SavedStatesRestore)
{
    const auto state = juce::JSON::parse (R"({"id": 4, "type": "arpeggiator", "on": false,
        "params": {"rate": 13, "gate": "90", "octaves": 2.6, "hold": true, "nonsense": 5}})");
    auto arp = MidiFx::restoreDevice ("arpeggiator", state);
    ASSERT_NE (arp, nullptr);
    EXPECT_EQ (arp->param (1), 13.0f);
    EXPECT_EQ (arp->param (2), 80.0f) << "a text is not a number";
    EXPECT_EQ (arp->param (3), 3.0f);
    EXPECT_EQ (arp->param (4), 1.0f);

    const auto listed = juce::JSON::parse (R"({"params": [1, 2, 3]})");
    EXPECT_EQ (MidiFx::restoreDevice ("arpeggiator", listed)->param (1), 10.0f) << "an array is not an object";

    const auto magentaState = juce::JSON::parse (
        "{\"params\": {\"bars\": 3, \"temperature\": 1.25}, \"tool\": \"" + juce::String::repeatedString ("x", 300)
        + "\", \"toolName\": \"Melody RNN\", \"generator\": true}");
    auto device = MidiFx::restoreDevice ("magenta", magentaState);
    auto* magenta = dynamic_cast<MidiFx::MagentaDevice*> (device.get());
    ASSERT_NE (magenta, nullptr);
    EXPECT_EQ (magenta->tool.length(), 200);
    EXPECT_EQ (magenta->toolName, "Melody RNN");
    EXPECT_TRUE (magenta->generator.load());
    EXPECT_EQ (magenta->param (0), 3.0f);
    EXPECT_FLOAT_EQ (magenta->param (2), 1.25f);

    auto plain = dynamic_cast<MidiFx::MagentaDevice*> (MidiFx::restoreDevice ("magenta", {}).release());
    std::unique_ptr<MidiFx::MagentaDevice> owned (plain);
    EXPECT_TRUE (owned->tool.isEmpty());
    EXPECT_FALSE (owned->generator.load());
}

namespace
{
int fallbackCalls = 0;

std::unique_ptr<MidiFx::Device> fallback (const juce::String& type, const juce::var&)
{
    ++fallbackCalls;
    return type == "wasm.thing" ? std::make_unique<midifx_test::PassDevice>() : nullptr;
}
} // namespace

TEST (MidiFxCatalogue, UnknownTypesGoToTheFallbackWhenOneIsInstalled)
{
    EXPECT_EQ (MidiFx::restoreDevice ("wasm.thing", {}), nullptr) << "no fallback yet";

    MidiFx::setFallbackFactory (fallback);
    EXPECT_NE (MidiFx::restoreDevice ("wasm.thing", {}), nullptr);
    EXPECT_EQ (MidiFx::restoreDevice ("other", {}), nullptr);
    EXPECT_NE (MidiFx::restoreDevice ("chord", {}), nullptr);
    EXPECT_EQ (fallbackCalls, 2) << "catalogue kinds never reach it";

    MidiFx::setFallbackFactory (nullptr);
    EXPECT_EQ (MidiFx::restoreDevice ("wasm.thing", {}), nullptr);
}
