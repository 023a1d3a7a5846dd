#include "plugins/clap/WclapPlugin.h"

#include "plugins/header/PluginHeader.h"

#include <cmath>

namespace
{
double usableScale (double scale)
{
    return scale > 0.0 ? scale : 1.0;
}
} // namespace

WclapPlugin::NativeScreen::Holder::Holder (NativeScreen& screenOwner)
    : owner (screenOwner)
{
    setSize (400, 300);
}

void WclapPlugin::NativeScreen::Holder::resized()
{
    owner.placeArea();
    if (owner.resizeFromPlugin)
        return;

    auto& plugin = owner.owner;
    if (! plugin.guiCreated || plugin.extGui == nullptr || plugin.extGui->set_size == nullptr)
        return;

    const auto scale = usableScale (plugin.scale);
    auto width = (uint32_t) std::max (1.0, std::nearbyint (getWidth() * scale));
    auto height = (uint32_t) std::max (1.0, std::nearbyint (getHeight() * scale));
    if (plugin.extGui->adjust_size != nullptr)
        plugin.extGui->adjust_size (plugin.plugin, &width, &height);
    plugin.extGui->set_size (plugin.plugin, width, height);
    owner.setPluginSize ((int) width, (int) height);
}

void WclapPlugin::NativeScreen::Holder::moved()
{
    owner.placeArea();
}

WclapPlugin::NativeScreen::NativeScreen (WclapPlugin& plugin, const juce::String& title)
    : juce::DocumentWindow (title, juce::Colour (0xff2b2d31), juce::DocumentWindow::closeButton, true),
      owner (plugin)
{
    setUsingNativeTitleBar (true);
    auto bar = std::make_unique<PluginHeader> (plugin);
    header = bar.get();
    setConstrainer (&bar->constrainer());
    setMenuBar (nullptr);
    setMenuBarComponent (bar.release());
    setContentNonOwned (&holderComponent, true);
    setResizable (false, false);
}

WclapPlugin::NativeScreen::~NativeScreen()
{
    areaComponent.removeFromDesktop();
    setConstrainer (nullptr);
    clearContentComponent();
    setMenuBarComponent (nullptr);
}

void WclapPlugin::NativeScreen::closeButtonPressed()
{
    if (owner.guiCreated && owner.extGui != nullptr && owner.extGui->hide != nullptr)
        owner.extGui->hide (owner.plugin);
    setVisible (false);
}

void WclapPlugin::NativeScreen::placeArea()
{
    if (! areaComponent.isOnDesktop())
        return;

    // The area is a child window of this window's own: its position is
    // relative to this window.
    areaComponent.setBounds (getLocalArea (&holderComponent, holderComponent.getLocalBounds()));
}

juce::Rectangle<int> WclapPlugin::NativeScreen::logicalSize (int width, int height, double scale)
{
    const auto s = usableScale (scale);
    return { std::max (40, (int) std::nearbyint (width / s)), std::max (40, (int) std::nearbyint (height / s)) };
}

void WclapPlugin::NativeScreen::setPluginSize (int width, int height)
{
    const auto size = logicalSize (width, height, owner.scale);
    const juce::ScopedValueSetter<bool> fromPlugin (resizeFromPlugin, true);
    holderComponent.setSize (size.getWidth(), size.getHeight());
}

//==============================================================================
bool WclapPlugin::openScreen (const juce::String& title)
{
    if (! canShowNative || ! initialised)
        return false;

    if (screen == nullptr)
    {
        auto window = std::make_unique<NativeScreen> (*this, title);
        window->centreWithSize (window->getWidth(), window->getHeight());
        window->setVisible (true);

        auto* peer = window->getPeer();
        if (peer == nullptr)
            return false;

        if (! extGui->create (plugin, CLAP_WINDOW_API_X11, false))
            return false;
        guiCreated = true;

        scale = std::max (0.5, peer->getPlatformScaleFactor());
        if (extGui->set_scale != nullptr && ! extGui->set_scale (plugin, scale))
            scale = 1.0;

        // The window is the screen now, so that size requests reach it.
        screen = std::move (window);

        uint32_t width = 0, height = 0;
        if (extGui->get_size != nullptr && extGui->get_size (plugin, &width, &height) && width > 0 && height > 0)
            screen->setPluginSize ((int) width, (int) height);

        // Making the window resizable gives it a new native window: the area
        // goes into the one it has after that.
        const bool resizable = extGui->can_resize != nullptr && extGui->can_resize (plugin);
        screen->setResizable (resizable, false);
        peer = screen->getPeer();

        auto& area = screen->area();
        if (peer != nullptr)
            area.addToDesktop (0, peer->getNativeHandle());
        screen->placeArea();
        area.setVisible (true);

        clap_window parent {};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = (clap_xwnd) reinterpret_cast<uintptr_t> (area.getWindowHandle());
        if (parent.x11 == 0 || ! extGui->set_parent (plugin, &parent))
        {
            if (extGui->destroy != nullptr)
                extGui->destroy (plugin);
            guiCreated = false;
            screen.reset();
            return false;
        }
    }

    screen->setName (title);
    screen->setVisible (true);
    screen->toFront (true);
    if (extGui->show != nullptr)
        extGui->show (plugin);
    return true;
}

void WclapPlugin::closeScreen()
{
    if (screen == nullptr)
        return;
    if (guiCreated && extGui->hide != nullptr)
        extGui->hide (plugin);
    screen->setVisible (false);
}
