#include "editor/PointerTooltips.h"

#include "look/Palette.h"

PointerTooltips::PointerTooltips (juce::Component& w, int delay) : window (w), delayMs (delay)
{
    window.addMouseListener (this, true);
}

PointerTooltips::~PointerTooltips()
{
    window.removeMouseListener (this);
}

void PointerTooltips::mouseEnter (const juce::MouseEvent&)
{
    if (tooltips != nullptr)
        return;
    tooltips = std::make_unique<juce::TooltipWindow> (&window, delayMs);
    tooltips->setColour (juce::TooltipWindow::textColourId, Palette::textColour);
}

void PointerTooltips::mouseExit (const juce::MouseEvent&)
{
    // By the time a component hears that the pointer left it, the component now under the pointer
    // is known: moving between two controls keeps the tooltips, leaving the window ends them.
    if (!window.isMouseOver (true))
        tooltips.reset();
}
