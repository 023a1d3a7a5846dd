#include "plugins/header/PluginHeader.h"

#include "platform/FileNames.h"
#include "platform/Launcher.h"
#include "plugins/core/Plugin.h"
#include "plugins/preset/PresetFile.h"
#include "services/settings/UserData.h"

#include <vector>

namespace
{
constexpr juce::uint32 onGreen = 0xff3ddc84;
constexpr juce::int64 presetSizeLimit = 67108864;  // 64 MiB

struct BypassHandler
{
    juce::uint32 id;
    BypassGetter getter;
    BypassSetter setter;
};

struct BypassHandlers
{
    std::vector<BypassHandler> list;
    juce::uint32 lastId = 0;
};

BypassHandlers& bypassHandlers()
{
    static BypassHandlers handlers;
    return handlers;
}

// The first handler that knows the plugin, or null.
BypassHandler* handlerOf (Plugin& plugin)
{
    for (auto& handler : bypassHandlers().list)
        if (handler.getter && handler.getter (plugin) >= 0)
            return &handler;
    return nullptr;
}

PresetAlertSink& alertSink()
{
    static PresetAlertSink sink;
    return sink;
}

PresetsFolderOpener& folderOpener()
{
    static PresetsFolderOpener opener;
    return opener;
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
    setButtonText (on ? "On" : "Off");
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

juce::uint32 registerBypassHandler (BypassGetter getter, BypassSetter setter)
{
    auto& handlers = bypassHandlers();
    const auto id = ++handlers.lastId;
    handlers.list.push_back ({ id, std::move (getter), std::move (setter) });
    return id;
}

void unregisterBypassHandler (juce::uint32 id)
{
    std::erase_if (bypassHandlers().list, [id] (const BypassHandler& handler) { return handler.id == id; });
}

int pluginBypassState (Plugin& plugin)
{
    for (auto& handler : bypassHandlers().list)
        if (handler.getter)
            if (const auto state = handler.getter (plugin); state >= 0)
                return state > 0 ? 1 : 0;
    return -1;
}

juce::String formatLabel (const juce::String& formatName)
{
    return formatName.equalsIgnoreCase ("Velmor") ? juce::String ("VELMOR") : formatName.toUpperCase();
}

juce::File presetsFolderOf (const juce::String& pluginName)
{
    const auto presets = UserData::getFolder().getChildFile ("Presets");
    presets.createDirectory();
    auto folderName = legalPresetName (pluginName).trim();
    if (folderName.isEmpty())
        folderName = "Preset";

    const auto folder = presets.getChildFile (folderName);
    return Platform::staysInside (folder, presets) && folder.getParentDirectory() == presets ? folder : juce::File();
}

void setPresetAlertSink (PresetAlertSink sink)
{
    alertSink() = std::move (sink);
}

void setPresetsFolderOpener (PresetsFolderOpener opener)
{
    folderOpener() = std::move (opener);
}

void showPresetAlert (juce::Component* header, const juce::String& title, const juce::String& message)
{
    if (auto& sink = alertSink())
    {
        sink (title, message);
        return;
    }

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, {}, header);
}

PluginHeader* installPluginHeader (juce::DocumentWindow& window, Plugin& plugin)
{
    auto header = std::make_unique<PluginHeader> (plugin);
    auto* made = header.get();
    window.setConstrainer (&made->constrainer());
    window.setMenuBarComponent (header.release());
    return made;
}

//==============================================================================
void PluginHeader::Constrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                            const juce::Rectangle<int>& limits, bool isStretchingTop,
                                            bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    auto content = bounds.withHeight (juce::jmax (0, bounds.getHeight() - height));
    const auto previousContent = previousBounds.withHeight (juce::jmax (0, previousBounds.getHeight() - height));
    juce::ComponentBoundsConstrainer::checkBounds (content, previousContent, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);
    const auto total = content.getHeight() + height;
    bounds = content.withHeight (total > 0 ? total : 0);
}

//==============================================================================
PluginHeader::PluginHeader (Plugin& pluginToShow)
    : plugin (pluginToShow),
      switchButton (std::make_unique<Switch>()),
      presetsButtonPtr (std::make_unique<juce::TextButton> (juce::String::fromUTF8 ("PRESETS \xe2\x96\xbe")))
{
    switchButton->onClick = [this] { toggle(); };
    addChildComponent (*switchButton);

    auto& button = *presetsButtonPtr;
    button.setTooltip ("Save or open a preset file: Velmor's own (any plugin), or a VST3 preset (.vstpreset)");
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setWantsKeyboardFocus (false);
    const auto face = juce::Colour (0xff34363c);
    button.setColour (juce::TextButton::buttonColourId, face);
    button.setColour (juce::TextButton::buttonOnColourId, face.brighter (0.2f));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffdcdfe4));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffdcdfe4));
    button.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff8b9098).withAlpha (0.45f));
    button.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (button);

    name = plugin.info().name;
    formatLabelText = formatLabel (plugin.formatName());

    setSize (400, height);
    refreshSwitch();
    startTimer (250);
}

PluginHeader::~PluginHeader()
{
    stopTimer();
}

void PluginHeader::refreshSwitch()
{
    const auto state = pluginBypassState (plugin);
    if (state == switchState)
        return;

    switchState = state;
    switchButton->setVisible (state >= 0);
    if (switchButton->isOn() != (state != 0))
        switchButton->setOn (state != 0);

    layout();
    repaint();
}

void PluginHeader::toggle()
{
    const auto state = pluginBypassState (plugin);
    if (state < 0)
        return;

    if (auto* handler = handlerOf (plugin); handler != nullptr && handler->setter)
        handler->setter (plugin, state == 0);
    refreshSwitch();
}

void PluginHeader::timerCallback()
{
    refreshSwitch();
}

void PluginHeader::layout()
{
    const auto h = getHeight();
    switchButton->setBounds (8, 0, 52, h);
    const auto x = switchButton->isVisible() ? switchButton->getRight() + 6 : 8;
    presetsButtonPtr->setBounds (x, 4, 74, juce::jmax (0, h - 8));
}

void PluginHeader::resized()
{
    layout();
}

void PluginHeader::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2c31), 0.0f, 0.0f, juce::Colour (0xff1e2024), 0.0f,
                                             (float) h, false));
    g.fillAll();
    g.setColour (juce::Colour (0xff111214));
    g.fillRect (0, h - 1, w, 1);

    const auto left = presetsButtonPtr->getRight() + 10;
    auto area = juce::Rectangle<int> (left, 0, juce::jmax (0, w - 10 - left), h);

    if (formatLabelText.isNotEmpty())
    {
        const juce::Font badgeFont (9.5f, juce::Font::bold);
        const auto badgeWidth = (int) std::ceil (badgeFont.getStringWidthFloat (formatLabelText)) + 12;
        if (badgeWidth > 0 && badgeWidth < area.getWidth() / 2.0)
        {
            const auto badge = area.removeFromRight (badgeWidth);
            const juce::Rectangle<float> box ((float) badge.getX() + 0.5f, 5.5f, juce::jmax (0.0f, (float) badgeWidth - 1.0f),
                                              juce::jmax (0.0f, (float) h - 11.0f));
            g.setColour (juce::Colour (0x8c8b9098));
            g.drawRoundedRectangle (box, 3.0f, 1.0f);
            g.setColour (juce::Colour (0xff8b9098));
            g.setFont (badgeFont);
            g.drawText (formatLabelText, box, juce::Justification::centred, false);
            area.removeFromRight (juce::jmin (8, area.getWidth()));
        }
    }

    g.setColour (juce::Colour (switchState == 0 ? 0xff8b9098 : 0xffdcdfe4));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawFittedText (name, area, juce::Justification::centredLeft, 1, 0.9f);
}

//==============================================================================
bool PluginHeader::offersVst3Presets() const
{
    return dynamic_cast<const Vst3Presets*> (&plugin) != nullptr && plugin.formatName() == "VST3";
}

juce::PopupMenu PluginHeader::makePresetMenu() const
{
    const auto hasState = plugin.hasState();
    const auto vst3 = offersVst3Presets();

    juce::PopupMenu menu;
    menu.addSectionHeader ("Velmor preset (any plugin)");
    menu.addItem (1, juce::String::fromUTF8 ("Save Preset\xe2\x80\xa6"), hasState);
    menu.addItem (2, juce::String::fromUTF8 ("Open Preset\xe2\x80\xa6"), hasState);
    menu.addSeparator();
    menu.addSectionHeader ("VST3 preset (.vstpreset)");
    menu.addItem (3, juce::String::fromUTF8 ("Save as VST3 Preset\xe2\x80\xa6"), vst3);
    menu.addItem (4, juce::String::fromUTF8 ("Open VST3 Preset\xe2\x80\xa6"), vst3);
    menu.addSeparator();
    menu.addItem (5, "Show Presets Folder");
    return menu;
}

void PluginHeader::showPresetMenu()
{
    juce::Component::SafePointer<PluginHeader> self (this);
    makePresetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (presetsButtonPtr.get()),
                                    [self] (int result)
                                    {
                                        if (self != nullptr)
                                            self->presetMenuChosen (result);
                                    });
}

void PluginHeader::presetMenuChosen (int result)
{
    switch (result)
    {
        case 1: savePreset (false); break;
        case 2: openPreset (false); break;
        case 3: savePreset (true); break;
        case 4: openPreset (true); break;
        case 5:
        {
            const auto folder = presetsFolderOf (name);
            if (folder == juce::File() || ! folder.createDirectory())
            {
                showPresetAlert (this, "Couldn't open the presets folder", "Couldn't make the folder " + folder.getFullPathName());
                return;
            }

            const auto& opener = folderOpener();
            const auto problem = opener ? opener (folder) : Platform::openWithDesktop (folder.getFullPathName());
            if (problem.isNotEmpty())
                showPresetAlert (this, "Couldn't open the presets folder", problem);
            break;
        }
        default: break;
    }
}

juce::File PluginHeader::suggestedPresetFile (bool vst3) const
{
    auto fileName = legalPresetName (name + " preset").trim();
    if (fileName.isEmpty())
        fileName = "Preset";
    return presetsFolderOf (name).getChildFile (fileName + (vst3 ? ".vstpreset" : ".velmorpreset"));
}

void PluginHeader::savePreset (bool vst3)
{
    const auto folder = presetsFolderOf (name);
    folder.createDirectory();
    const juce::String ext = vst3 ? ".vstpreset" : ".velmorpreset";

    chooser = std::make_unique<juce::FileChooser> (vst3 ? "Save as VST3 preset" : "Save preset", suggestedPresetFile (vst3),
                                                   "*" + ext);
    juce::Component::SafePointer<PluginHeader> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [self, vst3] (const juce::FileChooser& done)
                          {
                              if (self != nullptr)
                                  self->writePresetFile (done.getResult(), vst3);
                          });
}

void PluginHeader::openPreset (bool vst3)
{
    const auto folder = presetsFolderOf (name);
    const auto start = folder != juce::File() && folder.isDirectory() ? folder : UserData::getFolder();
    const juce::String ext = vst3 ? ".vstpreset" : ".velmorpreset";

    chooser = std::make_unique<juce::FileChooser> (vst3 ? "Open a VST3 preset" : "Open a preset", start, "*" + ext);
    juce::Component::SafePointer<PluginHeader> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [self, vst3] (const juce::FileChooser& done)
                          {
                              if (self != nullptr)
                                  self->readPresetFile (done.getResult(), vst3);
                          });
}

void PluginHeader::writePresetFile (const juce::File& chosen, bool vst3)
{
    if (chosen == juce::File())
        return;

    const auto file = chosen.withFileExtension (vst3 ? ".vstpreset" : ".velmorpreset");

    if (vst3)
    {
        const auto* presets = dynamic_cast<const Vst3Presets*> (&plugin);
        const auto data = presets != nullptr && offersVst3Presets() ? presets->getVst3Preset() : juce::MemoryBlock();
        if (data.isEmpty())
        {
            showPresetAlert (this, "Couldn't save the VST3 preset", name + " didn't give its settings as a VST3 preset.");
            return;
        }

        juce::TemporaryFile temporary (file);
        const auto written = temporary.getFile().replaceWithData (data.getData(), data.getSize())
                             && temporary.overwriteTargetFileWithTemporary();
        if (! written)
            showPresetAlert (this, "Couldn't save the VST3 preset", "Couldn't write " + file.getFullPathName());
        return;
    }

    juce::MemoryBlock state;
    if (! plugin.getState (state) || state.isEmpty())
    {
        showPresetAlert (this, "Couldn't save the preset", name + " didn't give its settings.");
        return;
    }

    const auto info = plugin.info();
    auto* extra = new juce::DynamicObject();
    extra->setProperty ("pluginId", info.id);
    extra->setProperty ("pluginFormat", plugin.formatName());
    extra->setProperty ("vendor", info.vendor);
    extra->setProperty ("state", juce::Base64::toBase64 (state.getData(), state.getSize()));

    const auto problem = savePresetFile (file, name, file.getFileNameWithoutExtension(), {}, juce::var (extra));
    if (problem.isNotEmpty())
        showPresetAlert (this, "Couldn't save the preset", problem);
}

void PluginHeader::readPresetFile (const juce::File& chosen, bool vst3)
{
    if (chosen == juce::File() || chosen.isDirectory() || ! chosen.existsAsFile())
        return;

    const auto fileName = chosen.getFileName();
    if (chosen.getSize() > presetSizeLimit)
    {
        showPresetAlert (this, "Couldn't open the preset", fileName + " is too big to be a preset.");
        return;
    }

    if (vst3)
    {
        juce::MemoryBlock data;
        auto* presets = dynamic_cast<Vst3Presets*> (&plugin);
        if (presets == nullptr || ! offersVst3Presets() || ! chosen.loadFileAsData (data) || data.getSize() < 48
            || std::memcmp (data.getData(), "VST3", 4) != 0)
        {
            showPresetAlert (this, "Couldn't open the VST3 preset", fileName + " isn't a VST3 preset.");
            return;
        }

        if (! presets->setVst3Preset (data))
            showPresetAlert (this, "Couldn't open the VST3 preset", fileName + " isn't one of " + name + "'s presets.");
        return;
    }

    const auto json = juce::JSON::parse (chosen.loadFileAsString());
    if (! json.isObject() || ! json["format"].isString() || json["format"].toString() != "Velmor preset")
    {
        showPresetAlert (this, "Couldn't open the preset", fileName + " isn't a Velmor preset.");
        return;
    }

    const auto presetPlugin = json["plugin"].isString() ? json["plugin"].toString() : juce::String();
    const auto stateText = json["state"].isString() ? json["state"].toString() : juce::String();
    if (stateText.isEmpty())
    {
        showPresetAlert (this, "Open it on its panel",
                         fileName + " is one of " + presetPlugin + "'s own presets: choose it in the preset manager on its panel.");
        return;
    }

    if (json["pluginId"].toString() != plugin.info().id)
    {
        showPresetAlert (this, "Couldn't open the preset",
                         "This preset is for " + (json.hasProperty ("plugin") ? presetPlugin : juce::String ("another plugin"))
                             + ", not " + name + ".");
        return;
    }

    juce::MemoryOutputStream decoded;
    if (! juce::Base64::convertFromBase64 (decoded, stateText) || decoded.getDataSize() == 0)
    {
        showPresetAlert (this, "Couldn't open the preset", fileName + " is damaged.");
        return;
    }

    if (! plugin.setState (decoded.getMemoryBlock()))
        showPresetAlert (this, "Couldn't open the preset", name + " didn't take the preset's settings.");
}
