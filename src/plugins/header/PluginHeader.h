#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Plugin;

// The bar across the top of every plugin window: the ON/OFF switch that
// bypasses the plugin where it sits in the song, the PRESETS menu (the
// program's own preset files for any plugin, VST3 preset files for VST3
// plugins), a badge with the plugin's format and the plugin's name. The
// window uses the header's constrainer as its own, so its limits apply to
// the content below the header.
//
// Which slot holds a plugin is the engine's business: the header asks the
// registered bypass handlers, and shows the switch only when one of them
// knows the plugin.
class PluginHeader : public juce::Component,
                     private juce::Timer
{
public:
    static constexpr int height = 24;

    // The ON/OFF switch. It doesn't act by itself: the header places it and
    // handles its clicks.
    class Switch : public juce::Button  // a Button is its own tooltip client
    {
    public:
        Switch();

        void setOn (bool shouldBeOn);
        bool isOn() const noexcept { return on; }

        void paintButton (juce::Graphics& g, bool mouseOver, bool buttonDown) override;

    private:
        bool on = true;
    };

    // Checks a window's bounds with the header's height taken off, so the
    // window's limits hold for the content below the header.
    class Constrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;
    };

    // What a plugin offers for VST3 preset files (.vstpreset); the hosted
    // VST3 and VST2 plugins carry it, and the header offers it for "VST3" only.
    class Vst3Presets
    {
    public:
        virtual ~Vst3Presets() = default;
        virtual juce::MemoryBlock getVst3Preset() const = 0;
        virtual bool setVst3Preset (const juce::MemoryBlock& preset) = 0;
    };

    explicit PluginHeader (Plugin& plugin);
    ~PluginHeader() override;

    Switch& bypassSwitch() noexcept { return *switchButton; }
    juce::TextButton& presetsButton() noexcept { return *presetsButtonPtr; }
    Constrainer& constrainer() noexcept { return boundsConstrainer; }
    const juce::String& getFormatLabel() const noexcept { return formatLabelText; }
    const juce::String& getPluginName() const noexcept { return name; }
    int getSwitchState() const noexcept { return switchState; }

    // Asks the handlers again and shows the answer.
    void refreshSwitch();

    // The PRESETS menu, shown below its button; `makePresetMenu` builds it and
    // `presetMenuChosen` acts on the chosen item (0: dismissed).
    void showPresetMenu();
    juce::PopupMenu makePresetMenu() const;
    void presetMenuChosen (int result);

    // The dialogs; their answers arrive in writePresetFile and readPresetFile.
    void savePreset (bool vst3);
    void openPreset (bool vst3);
    void writePresetFile (const juce::File& chosen, bool vst3);
    void readPresetFile (const juce::File& chosen, bool vst3);

    // The file the save dialog suggests.
    juce::File suggestedPresetFile (bool vst3) const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void toggle();
    void layout();
    bool offersVst3Presets() const;

    Plugin& plugin;
    std::unique_ptr<Switch> switchButton;
    std::unique_ptr<juce::TextButton> presetsButtonPtr;
    Constrainer boundsConstrainer;
    int switchState = -1;
    juce::String formatLabelText;
    juce::String name;
    std::unique_ptr<juce::FileChooser> chooser;
};

// Makes a header for the plugin, sets it as the window's menu-bar component
// and its constrainer as the window's constrainer; answers the header.
PluginHeader* installPluginHeader (juce::DocumentWindow& window, Plugin& plugin);

// The bypass handlers: each knows, for a plugin it holds, whether it plays
// (1), is bypassed (0) or isn't one of its plugins (-1), and switches it
// (plugin, on). Ids start at 1. Message thread.
using BypassGetter = std::function<int (Plugin&)>;
using BypassSetter = std::function<void (Plugin&, bool)>;
juce::uint32 registerBypassHandler (BypassGetter getter, BypassSetter setter);
void unregisterBypassHandler (juce::uint32 id);

// The first handler that knows the plugin decides: 1 plays, 0 bypassed; -1 none.
int pluginBypassState (Plugin& plugin);

// A plugin format name as the header's badge shows it: upper case, and
// "VELMOR" for the program's own format (any case).
juce::String formatLabel (const juce::String& formatName);

// The one presets-folder rule: the user data folder's "Presets", then the
// plugin's name made a legal file name ("Preset" when nothing is left). An
// empty File when the name would lead outside "Presets".
juce::File presetsFolderOf (const juce::String& pluginName);

// Warnings of the preset dialogs: an asynchronous message box over the
// header, unless a sink is set (the tests set one to read them).
void showPresetAlert (juce::Component* header, const juce::String& title, const juce::String& message);
using PresetAlertSink = std::function<void (const juce::String& title, const juce::String& message)>;
void setPresetAlertSink (PresetAlertSink sink);

// How "Show Presets Folder" opens the folder: the program's launcher, unless
// the tests put something else in. Answers "" or the reason it couldn't.
using PresetsFolderOpener = std::function<juce::String (const juce::File& folder)>;
void setPresetsFolderOpener (PresetsFolderOpener opener);
