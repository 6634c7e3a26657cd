#pragma once

#include "editor/GlowDisc.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Circular visualiser: three glowing discs sized by the low, mid and high levels of the processed
    signal, an orbiting arc and a bright core. The editor's timer writes the values and repaints. */
class CoreViz final : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

    float lowLevel = 0.0f, midLevel = 0.0f, highLevel = 0.0f;
    /** Angle of the orbiting arc in radians; grows without bound, only its sine and cosine matter. */
    float angle = 0.0f;

private:
    GlowDisc discs[3];
};
