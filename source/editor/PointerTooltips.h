#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's tooltips, driven by the pointer's own events: a control's tip appears where the
    pointer has rested on it for a moment, and goes at the next move away, click or scroll. Nothing
    watches the pointer meanwhile. (JUCE's tooltip window asks the X server where the pointer is
    eight times a second, and has the desktop ask ten times a second as well: a window in a host,
    with the pointer resting over it, would keep waking for that.) */
class PointerTooltips final : private juce::MouseListener, private juce::Timer
{
public:
    /** Watches the window and everything in it, and shows the tips inside it; the window must
        outlive this. */
    PointerTooltips (juce::Component& window, int delayMs);
    ~PointerTooltips() override;

    /** The tip on show, or an empty string. */
    juce::String shownTip() const;
    /** Where the tip is shown, in the window. */
    juce::Rectangle<int> shownTipBounds() const { return bubble.getBounds(); }

private:
    /** The tip itself, drawn by the window's look. */
    struct Bubble final : juce::Component
    {
        juce::String text;
        void paint (juce::Graphics& g) override { getLookAndFeel().drawTooltip (g, text, getWidth(), getHeight()); }
    };

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void timerCallback() override;

    /** The pointer is over `component` at `position` (in the window): a tip already shown follows
        it at once, otherwise one appears after the delay. */
    void pointerAt (juce::Component* component, juce::Point<int> position);
    void show (const juce::String& tip, juce::Point<int> position);
    void hide();

    juce::Component& window;
    const int delayMs;
    Bubble bubble;
    juce::Component::SafePointer<juce::Component> under, dismissedOn;
    juce::Point<int> pointer;
};
