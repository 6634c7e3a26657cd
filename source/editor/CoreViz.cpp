/*
 * Paints the visualiser centred in its bounds: a panel disc, three level-sized glow discs, an arc
 * at the current angle, an outline and a core whose size and brightness follow the summed levels.
 */
#include "editor/CoreViz.h"

#include "look/Palette.h"

void CoreViz::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float cx = bounds.getX() + 0.5f * bounds.getWidth();
    const float cy = bounds.getY() + 0.5f * bounds.getHeight();
    // Inset by 3 so the outline and the arc's 1.6 stroke stay inside the bounds.
    const float r = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f - 3.0f;

    g.setColour (Palette::panel);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    const float levels[] = {lowLevel, midLevel, highLevel};
    const juce::Colour colours[] = {Palette::hot, Palette::accent, Palette::darkRed};
    for (int i = 0; i < 3; ++i)
    {
        // A level of 0.45 or more saturates; for example, 0.2 gives s = 0.44. Disc i starts at
        // 0.3, 0.52 or 0.74 of r and grows from 0.85 to 1.1 times that as s rises.
        const float s = juce::jlimit (0.0f, 1.0f, levels[i] * 2.2f);
        const float ri = (0.3f + 0.22f * (float) i) * r * (0.85f + 0.25f * s);
        discs[i].draw (g, { cx, cy }, ri, ri, colours[i], colours[i].withAlpha (0.0f), 0.1f + 0.5f * s);
    }

    juce::Path orbit;
    orbit.addCentredArc (cx, cy, r - 1.5f, r - 1.5f, 0.0f, angle, angle + 1.9f, true);
    g.setColour (Palette::hot.withAlpha (0.55f));
    g.strokePath (orbit, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (Palette::textColour.withAlpha (0.16f));
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.0f);

    // With all levels at 0 the core has radius 2 and alpha 0.35; a summed level of 1.25 or more
    // gives radius 5 and alpha 0.95.
    const float t = juce::jlimit (0.0f, 1.0f, (lowLevel + midLevel + highLevel) * 0.8f);
    const float u = 2.0f + 3.0f * t;
    g.setColour (juce::Colour (0xffffffff).withAlpha (0.35f + 0.6f * t));
    g.fillEllipse (cx - u, cy - u, 2.0f * u, 2.0f * u);
}
