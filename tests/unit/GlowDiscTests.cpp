// A glow disc kept as an image gives what a radial gradient fill of the same ellipse gives, at the
// display's scale, whether it is drawn for the first time or again from what was kept.
#include "editor/GlowDisc.h"

#include <gtest/gtest.h>

namespace
{
// Opaque fill behind both images; the centre-pixel check below uses it to tell whether anything
// was drawn.
const auto background = juce::Colour (0xff182028);

// The image is created uncleared and then filled with the background, so the expected and drawn
// images start from identical pixels.
juce::Image filled (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), background);
    return image;
}

// Only colour channels are compared, not alpha, and the result is the single worst channel.
int largestChannelDifference (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}
} // namespace

TEST (GlowDisc, DrawsWhatARadialGradientFillDrawsAtEveryScale)
{
    struct Case
    {
        float scale, gradientRadius, discRadius, opacity;
    };
    // Each case gives scale, gradient radius, disc radius and opacity: a disc smaller than its
    // gradient, a disc larger than it (24 against 20) whose outer ring takes the end colour, and a
    // fractional scale.
    const Case cases[] = { { 1.0f, 20.0f, 20.0f, 0.6f }, { 1.0f, 9.5f, 6.0f, 1.0f }, { 2.0f, 20.0f, 24.0f, 0.35f },
                           { 1.5f, 13.0f, 13.0f, 0.8f } };
    const auto inner = juce::Colour (0xffff5040), outer = inner.withAlpha (0.0f);
    const juce::Point<float> centre (32.0f, 30.0f);
    GlowDisc disc;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.scale) + " " + juce::String (c.gradientRadius) + " " + juce::String (c.discRadius));
        // The 64-unit square becomes 64, 128 or 96 pixels at scales 1, 2 and 1.5.
        const int side = juce::roundToInt (64.0f * c.scale);
        auto expected = filled (side, side);
        {
            juce::Graphics g (expected);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            g.setGradientFill (juce::ColourGradient (inner.withMultipliedAlpha (c.opacity), centre.x, centre.y, outer,
                                                     centre.x + c.gradientRadius, centre.y, true));
            g.fillEllipse (juce::Rectangle<float> (2.0f * c.discRadius, 2.0f * c.discRadius).withCentre (centre));
        }
        // One disc object serves every case and both rounds, so the second round draws from what
        // was kept, and a change of scale or radius between cases must not reuse a stale image.
        for (int round = 0; round < 2; ++round)
        {
            auto drawn = filled (side, side);
            {
                juce::Graphics g (drawn);
                g.addTransform (juce::AffineTransform::scale (c.scale));
                disc.draw (g, centre, c.gradientRadius, c.discRadius, inner, outer, c.opacity);
            }
            // By the edge bound below, a radius-20 disc at scale 1 may have 126 differing pixels,
            // and a radius-24 disc at scale 2 may have 302.
            int worst = 0, differing = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                {
                    const int d = largestChannelDifference (drawn.getPixelAt (x, y), expected.getPixelAt (x, y));
                    worst = std::max (worst, d);
                    differing += d > 3 ? 1 : 0;
                }
            // Only the antialiased edge may differ more than the rounding, by the centre's half pixel.
            EXPECT_LE (differing, juce::roundToInt (2.0f * juce::MathConstants<float>::pi * c.discRadius * c.scale));
            EXPECT_LE (worst, 96);
            // Pixel (side/2, side/2) lies 2 units below the disc's centre, inside even the
            // radius-6 disc.
            EXPECT_NE (drawn.getPixelAt (side / 2, side / 2), background) << "the disc is drawn";
        }
    }
}
