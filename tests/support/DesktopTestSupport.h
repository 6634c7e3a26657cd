#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

/** The tests run under a bare virtual display without a window manager, so some window-manager atoms
    do not exist and X reports harmless errors when a window or menu is shown. JUCE installs its
    lenient error handler only in stand-alone applications and Xlib's default one ends the process,
    so tests that put windows on screen install one, in the Xlib that JUCE loaded. */
inline void ignoreXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW))
        if (auto* setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

/** The popup menu window that is open on the desktop, or nullptr. */
inline juce::Component* openMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
            return c;
    return nullptr;
}

/** A picture of a window with a popup menu where it opened, both on the desktop. */
inline juce::Image snapshotWithMenu (juce::Component& window, juce::Component& menu)
{
    const auto windowArea = window.getScreenBounds();
    const auto menuArea = menu.getScreenBounds();
    const auto area = windowArea.getUnion (menuArea);
    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (picture);
    g.fillAll (juce::Colours::black);
    g.drawImageAt (window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f),
                   windowArea.getX() - area.getX(), windowArea.getY() - area.getY());
    g.drawImageAt (menu.createComponentSnapshot (menu.getLocalBounds(), true, 1.0f),
                   menuArea.getX() - area.getX(), menuArea.getY() - area.getY());
    return picture;
}
