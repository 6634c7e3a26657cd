#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The window's tooltips, shown only while the pointer is over it. JUCE's tooltip window polls the
    pointer eight times a second, and has the desktop poll it ten times a second as well, wherever
    the pointer is: an idle window in a host would keep waking for it. So the tooltip window exists
    only from the moment the pointer enters the window until it leaves. */
class PointerTooltips final : private juce::MouseListener
{
public:
    /** Watches the window and everything in it; the window must outlive this. */
    PointerTooltips (juce::Component& window, int delayMs);
    ~PointerTooltips() override;

    /** The tooltip window while the pointer is over the window, else nullptr. */
    juce::TooltipWindow* tooltipWindow() const noexcept { return tooltips.get(); }

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    juce::Component& window;
    const int delayMs;
    std::unique_ptr<juce::TooltipWindow> tooltips;
};
