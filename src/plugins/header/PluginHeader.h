#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Plugin;

// The bar across the top of every plugin window: the ON/OFF switch that
// bypasses the plugin and the PRESETS menu. The window uses the header's
// constrainer as its own.
//
// Which slot holds a plugin is the engine's business: the window asks the
// registered bypass providers, and shows the switch only when one of them
// knows the plugin. The PRESETS menu's contents come with the preset files.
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

    // Keeps the window's content at least as wide as the header's controls.
    class Constrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        Constrainer();
    };

    // Knows, for a plugin it holds, whether it plays: 1 playing, 0 bypassed,
    // -1 not one of its plugins; and switches it (plugin, on).
    struct BypassProvider
    {
        std::function<int (Plugin&)> state;
        std::function<void (Plugin&, bool)> setOn;
    };

    // Registered by the owner of the plugins' slots (the engine's host);
    // answers an id for removal. Message thread.
    static int addBypassProvider (BypassProvider provider);
    static void removeBypassProvider (int providerId);

    PluginHeader (Plugin& plugin, juce::String pluginName);
    ~PluginHeader() override;

    Switch& bypassSwitch() noexcept { return *switchButton; }
    Constrainer& constrainer() noexcept { return *boundsConstrainer; }

    // Asks the providers again and shows the answer.
    void refreshBypass();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void toggle();

    Plugin& plugin;
    std::unique_ptr<Switch> switchButton;
    std::unique_ptr<juce::TextButton> presetsButton;
    std::unique_ptr<Constrainer> boundsConstrainer;
    juce::String pluginName;
    juce::String lastPresetFolder;
};
