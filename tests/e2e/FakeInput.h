/*
 * Drives the X display with synthetic pointer motion, button and key events through libX11 and
 * libXtst loaded at run time, so the test build does not link against either. The constructor
 * resolves every function it needs and opens the default display only when all of them resolve.
 * ready() reports that, and the input methods should be called only when it is true, since they
 * call the resolved pointers without checking them. Each method flushes, so its events reach the
 * server before the test runs its message loop.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <dlfcn.h>
#include <initializer_list>

/** Pointer and key input through the X test extension, the way the display's own devices give it.
    The display has one pointer: the test build runs the tests that use this alone. */
class FakeInput
{
public:
    FakeInput()
    {
        x11 = dlopen ("libX11.so.6", RTLD_NOW);
        xtst = dlopen ("libXtst.so.6", RTLD_NOW);
        /* If either library is missing, display stays null: ready() is false and the destructor
           closes nothing. */
        if (x11 == nullptr || xtst == nullptr)
            return;
        openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
        flush = reinterpret_cast<Flush> (dlsym (x11, "XFlush"));
        keysymToKeycode = reinterpret_cast<KeysymToKeycode> (dlsym (x11, "XKeysymToKeycode"));
        motion = reinterpret_cast<Motion> (dlsym (xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<ButtonOrKey> (dlsym (xtst, "XTestFakeButtonEvent"));
        keyEvent = reinterpret_cast<ButtonOrKey> (dlsym (xtst, "XTestFakeKeyEvent"));
        if (openDisplay && closeDisplay && flush && keysymToKeycode && motion && button && keyEvent)
            display = openDisplay (nullptr);
    }
    ~FakeInput()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    bool ready() const { return display != nullptr; }

    void moveTo (juce::Point<int> screen)
    {
        /* Screen -1 targets the current screen, and the coordinates are absolute screen pixels. */
        motion (display, -1, screen.x, screen.y, 0);
        flush (display);
    }
    void mouseButton (bool down)
    {
        button (display, 1, down ? 1 : 0, 0);
        flush (display);
    }
    /** Presses and releases a key (an X keysym) with the keysyms of its modifiers held. */
    void chord (std::initializer_list<unsigned long> modifiers, unsigned long keysym)
    {
        /* Modifiers go down in the listed order before the key and come up after it is released,
           so the key is seen with all of them held. */
        for (auto m : modifiers)
            keyEvent (display, keysymToKeycode (display, m), 1, 0);
        keyEvent (display, keysymToKeycode (display, keysym), 1, 0);
        keyEvent (display, keysymToKeycode (display, keysym), 0, 0);
        for (auto m : modifiers)
            keyEvent (display, keysymToKeycode (display, m), 0, 0);
        flush (display);
    }

private:
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using Flush = int (*) (void*);
    using KeysymToKeycode = unsigned char (*) (void*, unsigned long);
    using Motion = int (*) (void*, int, int, int, unsigned long);
    using ButtonOrKey = int (*) (void*, unsigned, int, unsigned long);

    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    Flush flush = nullptr;
    KeysymToKeycode keysymToKeycode = nullptr;
    Motion motion = nullptr;
    ButtonOrKey button = nullptr;
    ButtonOrKey keyEvent = nullptr;
};
