#include "plugins/header/PluginHeader.h"

#include <map>

namespace
{
constexpr juce::uint32 onGreen = 0xff3ddc84;

struct Providers
{
    std::map<int, PluginHeader::BypassProvider> byId;
    int nextId = 1;
};

Providers& providers()
{
    static Providers list;
    return list;
}

// The first provider that knows the plugin: its answer, or -1.
int bypassStateOf (Plugin& plugin, PluginHeader::BypassProvider** found)
{
    for (auto& [id, provider] : providers().byId)
    {
        if (! provider.state)
            continue;

        const auto state = provider.state (plugin);
        if (state >= 0)
        {
            if (found != nullptr)
                *found = &provider;
            return state;
        }
    }

    return -1;
}
} // namespace

PluginHeader::Switch::Switch()
    : juce::Button ("ON/OFF")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("On: click to switch it off (bypassed)");
    setTitle ("On");
}

void PluginHeader::Switch::setOn (bool shouldBeOn)
{
    on = shouldBeOn;
    setTooltip (on ? "On: click to switch it off (bypassed)" : "Off (bypassed): click to switch it on");
    setTitle (on ? "On" : "Off");
    repaint();
}

void PluginHeader::Switch::paintButton (juce::Graphics& g, bool mouseOver, bool buttonDown)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    auto body = juce::Colour (on ? 0xff1d3a29 : 0xff34363c);
    if (mouseOver)
        body = body.brighter (0.18f);
    if (buttonDown)
        body = body.darker (0.15f);

    const auto bodyHeight = juce::jmax (0.0f, h - 7.0f);
    const auto radius = bodyHeight / 2.0f;
    const juce::Rectangle<float> rect (0.5f, 3.5f, juce::jmax (0.0f, w - 1.0f), bodyHeight);

    g.setColour (body);
    g.fillRoundedRectangle (rect, radius);

    g.setColour (juce::Colour (on ? onGreen : 0xff8b9098).withAlpha ((juce::uint8) 0x73));
    g.drawRoundedRectangle (rect, radius, 1.0f);

    const juce::Point<float> lamp (radius + 1.5f, radius + 3.5f);
    if (on)
    {
        g.setColour (juce::Colour (onGreen).withAlpha ((juce::uint8) 0x47));
        g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (lamp));
    }
    g.setColour (juce::Colour (on ? onGreen : 0xff5b5e66));
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (lamp));

    const auto textX = 2.0f * radius + 1.5f;
    const auto textWidth = juce::jmax (0.0f, juce::jmax (0.0f, (w - 1.0f) + 0.5f - textX) - 5.0f);
    g.setColour (juce::Colour (on ? 0xffe9f7ee : 0xff8b9098));
    g.setFont (juce::Font (10.5f, juce::Font::bold));
    g.drawText (on ? "ON" : "OFF", juce::Rectangle<float> (textX, 3.5f, textWidth, bodyHeight),
                juce::Justification::centred, false);
}

PluginHeader::Constrainer::Constrainer()
{
    setMinimumSize (160, height);
}

int PluginHeader::addBypassProvider (BypassProvider provider)
{
    auto& list = providers();
    const auto id = list.nextId++;
    list.byId[id] = std::move (provider);
    return id;
}

void PluginHeader::removeBypassProvider (int providerId)
{
    providers().byId.erase (providerId);
}

PluginHeader::PluginHeader (Plugin& pluginToShow, juce::String name)
    : plugin (pluginToShow),
      switchButton (std::make_unique<Switch>()),
      presetsButton (std::make_unique<juce::TextButton> ("PRESETS")),
      boundsConstrainer (std::make_unique<Constrainer>()),
      pluginName (std::move (name))
{
    addChildComponent (*switchButton);
    addAndMakeVisible (*presetsButton);
    switchButton->onClick = [this] { toggle(); };
    setSize (400, height);
    refreshBypass();
    startTimer (250);
}

PluginHeader::~PluginHeader()
{
    stopTimer();
    lastPresetFolder = {};
    pluginName = {};
    boundsConstrainer.reset();
    presetsButton.reset();
    switchButton.reset();
}

void PluginHeader::refreshBypass()
{
    const auto state = bypassStateOf (plugin, nullptr);
    switchButton->setVisible (state >= 0);
    if (state >= 0 && switchButton->isOn() != (state == 1))
        switchButton->setOn (state == 1);
}

void PluginHeader::toggle()
{
    BypassProvider* provider = nullptr;
    const auto state = bypassStateOf (plugin, &provider);
    if (state < 0 || provider == nullptr || ! provider->setOn)
        return;

    provider->setOn (plugin, state != 1);
    refreshBypass();
}

void PluginHeader::timerCallback()
{
    refreshBypass();
}

void PluginHeader::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1f2125));
}

void PluginHeader::resized()
{
    switchButton->setBounds (8, 0, 52, getHeight());
    presetsButton->setBounds (juce::jmax (68, getWidth() - 88), 2, 80, getHeight() - 4);
}
