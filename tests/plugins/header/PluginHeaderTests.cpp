#include "plugins/header/PluginHeader.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"
#include "support/TestPlugins.h"

#include "services/settings/UserData.h"

#include <gtest/gtest.h>

namespace
{
juce::Image paintSwitch (PluginHeader::Switch& button, bool over, bool down)
{
    button.setBounds (0, 0, 52, 24);
    juce::Image image (juce::Image::ARGB, 52, 24, true);
    juce::Graphics g (image);
    button.paintButton (g, over, down);
    return image;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST (PluginHeaderSwitch, StartsOnAndDescribesItsState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    PluginHeader::Switch button;
    EXPECT_EQ (button.getName(), "ON/OFF");
    EXPECT_TRUE (button.isOn());
    EXPECT_EQ (button.getTooltip(), "On: click to switch it off (bypassed)");
    EXPECT_EQ (button.getTitle(), "On");
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    button.setOn (false);
    EXPECT_EQ (button.getTooltip(), "Off (bypassed): click to switch it on");
    EXPECT_EQ (button.getTitle(), "Off");
}

TEST (PluginHeaderSwitch, PaintsItsBodyLampAndText)
{
    juce::ScopedJuceInitialiser_GUI gui;
    PluginHeader::Switch button;

    // On: the lamp at (r + 1.5, r + 3.5) with r = (24 - 7) / 2 is green; the
    // body beside the text is the dark green; outside the body, nothing.
    auto on = paintSwitch (button, false, false);
    const auto r = (24.0f - 7.0f) / 2.0f;
    EXPECT_TRUE (near (on.getPixelAt ((int) (r + 1.5f), (int) (r + 3.5f)), juce::Colour (0xff3ddc84)));
    EXPECT_TRUE (near (on.getPixelAt (48, 12), juce::Colour (0xff1d3a29), 12));
    EXPECT_EQ (on.getPixelAt (26, 1).getAlpha(), 0);
    EXPECT_EQ (on.getPixelAt (26, 22).getAlpha(), 0);

    // Some pixels of the text are the light text colour.
    int textPixels = 0;
    for (int x = (int) (2 * r + 1.5f); x < 47; ++x)
        for (int y = 4; y < 20; ++y)
            textPixels += on.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
    EXPECT_GT (textPixels, 5);

    // Off: grey lamp and body; hovering brightens it, pressing darkens that.
    button.setOn (false);
    auto off = paintSwitch (button, false, false);
    EXPECT_TRUE (near (off.getPixelAt ((int) (r + 1.5f), (int) (r + 3.5f)), juce::Colour (0xff5b5e66)));
    const auto body = off.getPixelAt (48, 12);
    EXPECT_TRUE (near (body, juce::Colour (0xff34363c), 12));

    const auto hovered = paintSwitch (button, true, false).getPixelAt (48, 12);
    const auto pressed = paintSwitch (button, true, true).getPixelAt (48, 12);
    EXPECT_GT (hovered.getBrightness(), body.getBrightness());
    EXPECT_LT (pressed.getBrightness(), hovered.getBrightness());
}

TEST (PluginHeader, ShowsTheSwitchOnlyForPluginsAProviderKnows)
{
    juce::ScopedJuceInitialiser_GUI gui;
    testing_support::GainPlugin known (1.0f), unknown (1.0f);

    bool knownOn = true;
    const auto id = registerBypassHandler ([&] (Plugin& p) { return &p == &known ? (knownOn ? 1 : 0) : -1; },
                                           [&] (Plugin& p, bool on)
                                           {
                                               if (&p == &known)
                                                   knownOn = on;
                                           });
    {
        PluginHeader header (known);
        header.setSize (300, PluginHeader::height);
        EXPECT_TRUE (header.bypassSwitch().isVisible());
        EXPECT_EQ (header.bypassSwitch().getBounds(), juce::Rectangle<int> (8, 0, 52, 24));
        EXPECT_TRUE (header.bypassSwitch().isOn());

        // A click bypasses the plugin through the provider.
        header.bypassSwitch().triggerClick();
        testing_support::dispatchMessagesFor (50);
        EXPECT_FALSE (knownOn);
        EXPECT_FALSE (header.bypassSwitch().isOn());

        PluginHeader other (unknown);
        EXPECT_FALSE (other.bypassSwitch().isVisible());
    }
    unregisterBypassHandler (id);
}

namespace
{
// A plugin with a state of bytes, and optionally VST3 presets.
class StatePlugin : public testing_support::BarePlugin
{
public:
    StatePlugin (juce::String formatToShow, juce::String pluginId, juce::String pluginName)
        : format (std::move (formatToShow)), id (std::move (pluginId)), shownName (std::move (pluginName))
    {
    }

    juce::String formatName() const override { return format; }
    PluginInfo info() const override { return { id, shownName, "Maker", "1", { "audio-effect" } }; }
    bool hasState() const override { return true; }
    bool getState (juce::MemoryBlock& out) override
    {
        out = state;
        return ! state.isEmpty();
    }
    bool setState (const juce::MemoryBlock& in) override
    {
        if (refuseState)
            return false;
        state = in;
        return true;
    }

    juce::String format, id, shownName;
    juce::MemoryBlock state { "settings", 8 };
    bool refuseState = false;
};

class Vst3StatePlugin : public StatePlugin,
                        public PluginHeader::Vst3Presets
{
public:
    using StatePlugin::StatePlugin;
    juce::MemoryBlock getVst3Preset() const override { return preset; }
    bool setVst3Preset (const juce::MemoryBlock& data) override
    {
        taken = data;
        return accept;
    }

    juce::MemoryBlock preset, taken;
    bool accept = true;
};

class PresetFiles : public ::testing::Test
{
protected:
    PresetFiles()
    {
        setPresetAlertSink ([this] (const juce::String& title, const juce::String& message) { alerts.push_back ({ title, message }); });
    }
    ~PresetFiles() override { setPresetAlertSink ({}); }

    std::pair<juce::String, juce::String> lastAlert() const
    {
        return alerts.empty() ? std::pair<juce::String, juce::String>() : alerts.back();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    testing_support::TempFolder temp;
    std::vector<std::pair<juce::String, juce::String>> alerts;
};
} // namespace

TEST (PluginHeaderLayout, TheBarAndItsLabels)
{
    juce::ScopedJuceInitialiser_GUI gui;
    StatePlugin clap ("CLAP", "com.example.synth", "Synth");
    StatePlugin own ("velmor", "velmor.made.x", "Mine");
    PluginHeader header (clap);
    EXPECT_EQ (header.getWidth(), 400);
    EXPECT_EQ (header.getHeight(), 24);
    EXPECT_EQ (header.getFormatLabel(), "CLAP");
    EXPECT_EQ (header.getPluginName(), "Synth");
    EXPECT_EQ (header.getSwitchState(), -1);
    EXPECT_EQ (PluginHeader (own).getFormatLabel(), "VELMOR");
    EXPECT_EQ (formatLabel ("Vst2"), "VST2");

    // Nobody holds the plugin: no switch, and PRESETS moves to the left.
    EXPECT_FALSE (header.bypassSwitch().isVisible());
    EXPECT_EQ (header.presetsButton().getBounds(), juce::Rectangle<int> (8, 4, 74, 16));
    EXPECT_EQ (header.presetsButton().getButtonText(), juce::String::fromUTF8 ("PRESETS \xe2\x96\xbe"));
    EXPECT_FALSE (header.presetsButton().getWantsKeyboardFocus());

    // A bypassed plugin: "Off" and its tooltip, PRESETS beside the switch, the name in grey.
    bool on = false;
    const auto id = registerBypassHandler ([&] (Plugin& p) { return &p == &clap ? (on ? 1 : 0) : -1; },
                                           [&] (Plugin&, bool next) { on = next; });
    header.refreshSwitch();
    EXPECT_EQ (header.getSwitchState(), 0);
    EXPECT_TRUE (header.bypassSwitch().isVisible());
    EXPECT_FALSE (header.bypassSwitch().isOn());
    EXPECT_EQ (header.bypassSwitch().getButtonText(), "Off");
    EXPECT_EQ (header.bypassSwitch().getTooltip(), "Off (bypassed): click to switch it on");
    EXPECT_EQ (header.presetsButton().getBounds(), juce::Rectangle<int> (66, 4, 74, 16));

    juce::Image image (juce::Image::ARGB, 400, 24, true);
    {
        juce::Graphics g (image);
        header.paintEntireComponent (g, false);
    }
    int grey = 0, light = 0;
    for (int x = 150; x < 300; ++x)
        for (int y = 4; y < 20; ++y)
        {
            const auto pixel = image.getPixelAt (x, y);
            grey += pixel.getRed() > 0x70 && pixel.getRed() < 0x9a ? 1 : 0;
            light += pixel.getRed() > 0xc8 ? 1 : 0;
        }
    EXPECT_GT (grey, 5);
    EXPECT_EQ (light, 0);
    EXPECT_EQ (image.getPixelAt (200, 23), juce::Colour (0xff111214));

    // Switched from elsewhere: seen at the next look (the timer's 250 ms).
    on = true;
    testing_support::dispatchMessagesFor (400);
    EXPECT_EQ (header.getSwitchState(), 1);
    EXPECT_EQ (header.bypassSwitch().getButtonText(), "On");
    unregisterBypassHandler (id);
}

TEST (PluginHeaderLayout, TheConstrainerLimitsTheContentBelowTheHeader)
{
    PluginHeader::Constrainer constrainer;
    constrainer.setSizeLimits (100, 100, 500, 300);
    juce::Rectangle<int> bounds (0, 0, 50, 50);
    constrainer.checkBounds (bounds, { 0, 0, 200, 200 }, {}, false, false, true, true);
    EXPECT_EQ (bounds.getWidth(), 100);
    EXPECT_EQ (bounds.getHeight(), 124);
    bounds = { 0, 0, 900, 900 };
    constrainer.checkBounds (bounds, { 0, 0, 200, 200 }, {}, false, false, true, true);
    EXPECT_EQ (bounds.getHeight(), 324);
}

TEST (PluginHeaderBypass, HandlersAreAskedInOrder)
{
    testing_support::GainPlugin plugin;
    const auto first = registerBypassHandler ([] (Plugin&) { return -1; }, {});
    const auto second = registerBypassHandler ([] (Plugin&) { return 5; }, {});
    const auto third = registerBypassHandler ([] (Plugin&) { return 0; }, {});
    EXPECT_GT (second, first);
    EXPECT_EQ (pluginBypassState (plugin), 1);
    unregisterBypassHandler (second);
    EXPECT_EQ (pluginBypassState (plugin), 0);
    unregisterBypassHandler (third);
    unregisterBypassHandler (first);
    EXPECT_EQ (pluginBypassState (plugin), -1);
}

TEST_F (PresetFiles, SavesAndOpensTheProgramsOwnPreset)
{
    StatePlugin synth ("CLAP", "com.example.synth", "Synth");
    PluginHeader header (synth);
    const auto suggested = header.suggestedPresetFile (false);
    EXPECT_EQ (suggested.getFileName(), "Synth preset.velmorpreset");
    EXPECT_EQ (suggested.getParentDirectory(), UserData::getFolder().getChildFile ("Presets/Synth"));
    EXPECT_EQ (presetsFolderOf ("../../etc"), UserData::getFolder().getChildFile ("Presets/....etc"));
    EXPECT_NE (presetsFolderOf (".."), UserData::getFolder());

    // A typed name with another extension still saves as .velmorpreset.
    header.writePresetFile (temp.file ("Mine.txt"), false);
    ASSERT_TRUE (alerts.empty()) << lastAlert().second;
    const auto saved = temp.file ("Mine.velmorpreset");
    const auto json = juce::JSON::parse (saved.loadFileAsString());
    EXPECT_EQ (json["format"].toString(), "Velmor preset");
    EXPECT_EQ (json["pluginId"].toString(), "com.example.synth");
    EXPECT_EQ (json["pluginFormat"].toString(), "CLAP");
    EXPECT_EQ (json["vendor"].toString(), "Maker");
    EXPECT_EQ (json["name"].toString(), "Mine");
    EXPECT_EQ (json["state"].toString(), juce::Base64::toBase64 ("settings", 8));

    synth.state = juce::MemoryBlock ("other", 5);
    header.readPresetFile (saved, false);
    EXPECT_TRUE (alerts.empty());
    EXPECT_EQ (synth.state, juce::MemoryBlock ("settings", 8));

    // Another format's build of the plugin, with another id, is refused.
    StatePlugin vst3 ("VST3", "VST3-synth", "Synth");
    PluginHeader other (vst3);
    vst3.state = juce::MemoryBlock ("mine", 4);
    other.readPresetFile (saved, false);
    EXPECT_EQ (lastAlert(), std::make_pair (juce::String ("Couldn't open the preset"),
                                            juce::String ("This preset is for Synth, not Synth.")));
    EXPECT_EQ (vst3.state, juce::MemoryBlock ("mine", 4));
}

TEST_F (PresetFiles, OpeningRefusesWhatIsntOneOfItsPresets)
{
    StatePlugin synth ("CLAP", "com.example.synth", "Synth");
    PluginHeader header (synth);

    struct Case
    {
        const char* text;
        juce::String title, message;
    };
    const std::vector<Case> cases {
        { "not json", "Couldn't open the preset", "p.velmorpreset isn't a Velmor preset." },
        { R"({"format":"Other preset","state":"AA=="})", "Couldn't open the preset", "p.velmorpreset isn't a Velmor preset." },
        { R"({"format":"Velmor preset","plugin":"Drums"})", "Open it on its panel",
          "p.velmorpreset is one of Drums's own presets: choose it in the preset manager on its panel." },
        { R"({"format":"Velmor preset","pluginId":"x","state":"AA=="})", "Couldn't open the preset",
          "This preset is for another plugin, not Synth." },
        { R"({"state":"@@@","pluginId":"com.example.synth","format":"Velmor preset"})", "Couldn't open the preset",
          "p.velmorpreset is damaged." },
    };
    for (const auto& c : cases)
    {
        temp.file ("p.velmorpreset").replaceWithText (c.text);
        alerts.clear();
        header.readPresetFile (temp.file ("p.velmorpreset"), false);
        EXPECT_EQ (lastAlert(), std::make_pair (c.title, c.message)) << c.text;
        EXPECT_EQ (synth.state, juce::MemoryBlock ("settings", 8));
    }

    synth.refuseState = true;
    temp.file ("p.velmorpreset").replaceWithText (R"({"format":"Velmor preset","pluginId":"com.example.synth","state":"AAE="})");
    header.readPresetFile (temp.file ("p.velmorpreset"), false);
    EXPECT_EQ (lastAlert().second, "Synth didn't take the preset's settings.");

    // Nothing chosen, or a folder: nothing at all.
    alerts.clear();
    header.readPresetFile ({}, false);
    header.readPresetFile (temp.folder, false);
    EXPECT_TRUE (alerts.empty());

    // A plugin that gives no settings can't be saved.
    synth.state.reset();
    header.writePresetFile (temp.file ("x.velmorpreset"), false);
    EXPECT_EQ (lastAlert(), std::make_pair (juce::String ("Couldn't save the preset"), juce::String ("Synth didn't give its settings.")));
    EXPECT_FALSE (temp.file ("x.velmorpreset").exists());
}

TEST_F (PresetFiles, TheSizeLimitIs64MiB)
{
    StatePlugin synth ("CLAP", "com.example.synth", "Synth");
    PluginHeader header (synth);
    const auto big = temp.file ("big.velmorpreset");
    {
        juce::FileOutputStream out (big);
        out.writeRepeatedByte (' ', 67108864);
    }
    header.readPresetFile (big, false);
    EXPECT_NE (lastAlert().second, "big.velmorpreset is too big to be a preset.");
    {
        juce::FileOutputStream out (big);
        out.setPosition (67108864);
        out.writeByte (' ');
    }
    alerts.clear();
    header.readPresetFile (big, false);
    EXPECT_EQ (lastAlert(), std::make_pair (juce::String ("Couldn't open the preset"),
                                            juce::String ("big.velmorpreset is too big to be a preset.")));
    big.deleteFile();
}

TEST_F (PresetFiles, Vst3PresetsForVst3PluginsOnly)
{
    Vst3StatePlugin vst3 ("VST3", "VST3-x", "Comp");
    Vst3StatePlugin vst2 ("VST2", "VST-x", "Comp");
    StatePlugin clap ("CLAP", "x", "Comp");
    PluginHeader header (vst3), vst2Header (vst2), clapHeader (clap);

    auto enabled = [] (PluginHeader& h, int id)
    {
        const auto menu = h.makePresetMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled;
        return false;
    };
    EXPECT_TRUE (enabled (header, 3));
    EXPECT_TRUE (enabled (header, 4));
    EXPECT_FALSE (enabled (vst2Header, 3));
    EXPECT_FALSE (enabled (clapHeader, 4));
    EXPECT_TRUE (enabled (clapHeader, 1));
    EXPECT_TRUE (enabled (clapHeader, 5));

    // 47 bytes aren't a preset; 48 starting with "VST3" go to the plugin.
    juce::MemoryBlock data ("VST3", 4);
    data.setSize (47, true);
    temp.file ("p.vstpreset").replaceWithData (data.getData(), data.getSize());
    header.readPresetFile (temp.file ("p.vstpreset"), true);
    EXPECT_EQ (lastAlert(), std::make_pair (juce::String ("Couldn't open the VST3 preset"), juce::String ("p.vstpreset isn't a VST3 preset.")));
    data.setSize (48, true);
    temp.file ("p.vstpreset").replaceWithData (data.getData(), data.getSize());
    alerts.clear();
    header.readPresetFile (temp.file ("p.vstpreset"), true);
    EXPECT_TRUE (alerts.empty());
    EXPECT_EQ (vst3.taken, data);

    vst3.accept = false;
    header.readPresetFile (temp.file ("p.vstpreset"), true);
    EXPECT_EQ (lastAlert().second, "p.vstpreset isn't one of Comp's presets.");
    vst2Header.readPresetFile (temp.file ("p.vstpreset"), true);
    EXPECT_EQ (lastAlert().second, "p.vstpreset isn't a VST3 preset.");

    // Saving: the plugin's bytes, or the alert when it gives none.
    header.writePresetFile (temp.file ("saved"), true);
    EXPECT_EQ (lastAlert().second, "Comp didn't give its settings as a VST3 preset.");
    vst3.preset = juce::MemoryBlock ("VST3-preset-bytes", 17);
    alerts.clear();
    header.writePresetFile (temp.file ("saved"), true);
    EXPECT_TRUE (alerts.empty());
    juce::MemoryBlock written;
    temp.file ("saved.vstpreset").loadFileAsData (written);
    EXPECT_EQ (written, vst3.preset);
}

TEST_F (PresetFiles, ShowPresetsFolderGoesThroughTheLauncher)
{
    StatePlugin synth ("CLAP", "x", "My Synth");
    PluginHeader header (synth);
    juce::File opened;
    setPresetsFolderOpener ([&] (const juce::File& folder) { opened = folder; return juce::String(); });
    header.presetMenuChosen (5);
    EXPECT_EQ (opened, UserData::getFolder().getChildFile ("Presets/My Synth"));
    EXPECT_TRUE (opened.isDirectory());
    setPresetsFolderOpener ({});
}
