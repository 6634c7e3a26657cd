#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <utility>

/** A disc filled with a radial gradient from one colour at its centre to another at the gradient's
    radius (and beyond it, up to the disc's edge), as a radial gradient fill of an ellipse draws it,
    kept as images at the display's scale: a gradient fill works out every pixel's distance from the
    centre, and the visualiser and the logo draw five such discs on every tick while sound plays.

    The discs are kept by size in quarters of the display's pixels, so a size drawn before is only
    blended; a change of colours or scale starts afresh. The centre is taken to the nearest
    pixel of the display and the opacity is applied when drawing, so the pixels differ from a
    gradient fill's by no more than that rounding. */
class GlowDisc
{
public:
    /** Draws the disc at `opacity`: `inner` at the centre, `outer` from `gradientRadius` out, the
        disc ending at `discRadius`. Radii and centre in the graphics context's points. */
    void draw (juce::Graphics& g, juce::Point<float> centre, float gradientRadius, float discRadius, juce::Colour inner,
               juce::Colour outer, float opacity);

private:
    static constexpr size_t maxKept = 96;

    juce::Colour keptInner, keptOuter;
    float keptScale = 0.0f;
    std::map<std::pair<int, int>, juce::Image> kept; // by gradient radius and disc radius, in quarter pixels
};
