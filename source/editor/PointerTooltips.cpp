#include "editor/PointerTooltips.h"

namespace
{
/** The tip of the component under the pointer, or of the nearest of its parents that has one. */
juce::String tipFor (juce::Component* component, const juce::Component& window)
{
    for (auto* c = component; c != nullptr && c != &window; c = c->getParentComponent())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
        {
            if (c->isCurrentlyBlockedByAnotherModalComponent())
                return {};
            if (auto tip = client->getTooltip(); tip.isNotEmpty())
                return tip;
        }
    return {};
}
} // namespace

PointerTooltips::PointerTooltips (juce::Component& w, int delay) : window (w), delayMs (delay)
{
    bubble.setOpaque (true);
    bubble.setInterceptsMouseClicks (false, false);
    bubble.setAccessible (false);
    bubble.setAlwaysOnTop (true);
    // Kept as an image: a tip resting over moving spectra is drawn again with every repaint under
    // it, and laying out its text each time would cost more than all the rest of the repaint.
    bubble.setBufferedToImage (true);
    window.addChildComponent (bubble);
    window.addMouseListener (this, true);
}

PointerTooltips::~PointerTooltips()
{
    window.removeMouseListener (this);
    window.removeChildComponent (&bubble);
}

juce::String PointerTooltips::shownTip() const
{
    return bubble.isVisible() ? bubble.text : juce::String();
}

void PointerTooltips::mouseEnter (const juce::MouseEvent& e)
{
    pointerAt (e.eventComponent, e.getEventRelativeTo (&window).getPosition());
}

void PointerTooltips::mouseMove (const juce::MouseEvent& e)
{
    pointerAt (e.eventComponent, e.getEventRelativeTo (&window).getPosition());
}

void PointerTooltips::mouseExit (const juce::MouseEvent&)
{
    // By the time a component hears that the pointer left it, the component now under the pointer
    // is known: moving between two controls goes on in its mouseEnter, leaving the window ends it.
    if (!window.isMouseOver (true))
    {
        under = nullptr;
        dismissedOn = nullptr;
        hide();
    }
}

void PointerTooltips::mouseDown (const juce::MouseEvent& e)
{
    // A click puts the tip away until the pointer moves on to another control.
    dismissedOn = e.eventComponent;
    hide();
}

void PointerTooltips::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&)
{
    dismissedOn = e.eventComponent;
    hide();
}

void PointerTooltips::pointerAt (juce::Component* component, juce::Point<int> position)
{
    if (component == &bubble)
        return;
    if (component != dismissedOn.getComponent())
        dismissedOn = nullptr;
    const bool sameControl = component == under.getComponent();
    under = component;
    pointer = position;
    if (dismissedOn != nullptr || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        hide();
        return;
    }
    const auto tip = tipFor (component, window);
    if (bubble.isVisible())
    {
        // A tip on show stays while the pointer moves within its control, and changes at once to
        // the next control's tip.
        if (tip.isEmpty())
            hide();
        else if (tip != bubble.text || !sameControl)
            show (tip, position);
        return;
    }
    if (tip.isNotEmpty())
        startTimer (delayMs);
    else
        stopTimer();
}

void PointerTooltips::timerCallback()
{
    stopTimer();
    if (under == nullptr || dismissedOn != nullptr || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;
    if (const auto tip = tipFor (under.getComponent(), window); tip.isNotEmpty())
        show (tip, pointer);
}

void PointerTooltips::show (const juce::String& tip, juce::Point<int> position)
{
    stopTimer();
    if (bubble.text != tip)
    {
        bubble.text = tip;
        bubble.repaint();
    }
    bubble.setBounds (window.getLookAndFeel().getTooltipBounds (tip, position, window.getLocalBounds()));
    bubble.setVisible (true);
    bubble.toFront (false);
}

void PointerTooltips::hide()
{
    stopTimer();
    bubble.setVisible (false);
}
