/*
 * Draws a gradient disc from a cache of prerendered images keyed by quarter-pixel sizes. The cache
 * is rendered at the display's scale and is cleared when the colours or the scale change, or when
 * it is full. Each image is blended at the rounded centre and scaled back to points.
 */
#include "editor/GlowDisc.h"

#include <cmath>

void GlowDisc::draw (juce::Graphics& g, juce::Point<float> centre, float gradientRadius, float discRadius,
                     juce::Colour inner, juce::Colour outer, float opacity)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The negated comparisons also reject NaN, which no scale or size check above would catch.
    if (!(scale > 0.0f) || !(discRadius > 0.0f) || !(gradientRadius > 0.0f) || opacity <= 0.0f)
        return;
    // Cached images are baked with these colours at this scale, so any change makes every one of
    // them stale.
    if (inner != keptInner || outer != keptOuter || scale != keptScale)
    {
        kept.clear();
        keptInner = inner;
        keptOuter = outer;
        keptScale = scale;
    }

    // Sizes in quarters of a pixel: a whole pixel's step would change a small disc's shading visibly.
    constexpr float steps = 4.0f;
    // A radius of 10 points at scale 2 gives 80 steps; jmax keeps a tiny radius at 1 step instead
    // of 0.
    const int gradientSteps = juce::jmax (1, juce::roundToInt (gradientRadius * scale * steps));
    const int discSteps = juce::jmax (1, juce::roundToInt (discRadius * scale * steps));
    const auto key = std::make_pair (gradientSteps, discSteps);
    auto found = kept.find (key);
    if (found == kept.end())
    {
        // Clears the whole cache once it holds maxKept sizes, so the cache never grows past that
        // bound.
        if (kept.size() >= maxKept)
            kept.clear();
        // A pixel of margin around the disc for its antialiased edge; the centre on a pixel's corner.
        const int half = (int) std::ceil ((float) discSteps / steps) + 1;
        // With discSteps 80, half is 20 + 1 = 21, which gives a 42×42 image centred at (21, 21).
        juce::Image image (juce::Image::ARGB, 2 * half, 2 * half, true);
        juce::Graphics ig (image);
        const auto c = (float) half;
        const float gradientPixels = (float) gradientSteps / steps, discPixels = (float) discSteps / steps;
        ig.setGradientFill (juce::ColourGradient (inner, c, c, outer, c + gradientPixels, c, true));
        ig.fillEllipse (c - discPixels, c - discPixels, 2.0f * discPixels, 2.0f * discPixels);
        found = kept.emplace (key, std::move (image)).first;
    }

    const auto& image = found->second;
    const int half = image.getWidth() / 2;
    // The image is in physical pixels: it is placed at the centre rounded in that space, then
    // scaled by 1/scale back to points.
    const float left = std::round (centre.x * scale) - (float) half;
    const float top = std::round (centre.y * scale) - (float) half;
    // Restores the context's opacity after this draw.
    const juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (opacity);
    g.drawImageTransformed (image, juce::AffineTransform::translation (left, top).scaled (1.0f / scale));
}
