// The small widgets and the knob drawing: mappings, geometry and what lands on the pixels.
#include "editor/CoreViz.h"
#include "editor/IconButton.h"
#include "editor/LabeledKnob.h"
#include "editor/OutMeter.h"
#include "look/Palette.h"
#include "look/TavroLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
juce::Image paintToImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    c.paintEntireComponent (g, false);
    return image;
}

/** True when the pixel is clearly red: the palette's reds, not the dark panel or grey text. */
bool isRed (juce::Colour c)
{
    return c.getRed() > 100 && c.getRed() > 2 * c.getGreen() && c.getRed() > 2 * c.getBlue();
}

constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;
} // namespace

TEST (OutMeter, LevelMapsLinearlyInDecibelsFromMinus60To0)
{
    struct Case
    {
        float level, fraction;
    };
    const Case cases[] = {{1.0f, 1.0f}, {2.0f, 1.0f}, {0.0316228f, 0.5f}, {0.001f, 0.0f},
                          {0.0005f, 0.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR (meterFraction (c.level), c.fraction, 1e-4) << "level " << c.level;
    // The peak mark vanishes at and below about -59.76 dBFS, where the fraction reaches 0.004.
    EXPECT_LE (meterFraction (std::pow (10.0f, -59.76f / 20.0f)), 0.004f + 1e-6f);
}

TEST (OutMeter, BarsAndPeakMarksLandWhereTheLevelsSay)
{
    OutMeter meter;
    meter.setSize (16, 96);
    EXPECT_FLOAT_EQ (meter.barWidth(), 6.5f);
    EXPECT_EQ (meter.barArea(), juce::Rectangle<float> (0, 2, 16, 92));

    meter.levelLeft = 1.0f;        // full
    meter.levelRight = 0.0316228f; // half
    meter.holdRight = 0.0316228f;
    const auto image = paintToImage (meter);
    EXPECT_TRUE (isRed (image.getPixelAt (3, 4))) << "a full bar reaches the top";
    EXPECT_FALSE (isRed (image.getPixelAt (12, 30))) << "a half bar stays below the middle";
    EXPECT_TRUE (isRed (image.getPixelAt (12, 70)));
    // The right bar's peak mark sits just above its top edge, in light text colour.
    const auto mark = image.getPixelAt (12, 2 + 46 - 1);
    EXPECT_GT (mark.getGreen(), 100);

    OutMeter silent;
    silent.setSize (16, 96);
    silent.levelLeft = silent.holdLeft = 0.001f;
    const auto empty = paintToImage (silent);
    for (int y = 2; y < 94; ++y)
        ASSERT_FALSE (isRed (empty.getPixelAt (3, y))) << "y " << y;
}

TEST (OutMeter, AWiderMeterLabelsItsScaleLeftOfTheBars)
{
    OutMeter meter;
    meter.setSize (36, 96);
    EXPECT_EQ (meter.barArea(), juce::Rectangle<float> (20, 2, 16, 92));
    EXPECT_FLOAT_EQ (meter.markY (0.0f), 2.0f);
    EXPECT_NEAR (meter.markY (-12.0f), 2.0f + 92.0f * 0.2f, 1e-3f);
    EXPECT_NEAR (meter.markY (-48.0f), 2.0f + 92.0f * 0.8f, 1e-3f);

    // Each mark's label is drawn beside it (some light pixels in the label column at that height),
    // and nothing between two marks.
    const auto image = paintToImage (meter);
    const auto lightPixelsInRow = [&image] (int y)
    {
        int count = 0;
        for (int x = 0; x < 17; ++x)
            count += image.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
        return count;
    };
    for (const int db : OutMeter::scaleMarksDb)
    {
        SCOPED_TRACE (db);
        const int y = juce::roundToInt (meter.markY ((float) db));
        EXPECT_GT (lightPixelsInRow (y) + lightPixelsInRow (y + 1) + lightPixelsInRow (y - 1), 0);
    }
    EXPECT_EQ (lightPixelsInRow (juce::roundToInt ((meter.markY (-36.0f) + meter.markY (-48.0f)) * 0.5f)), 0);
}

TEST (KnobDrawing, GeometryOfTheArcAndPointer)
{
    const auto k = knobGeometry (0, 0, 80, 69, 0.5f, startAngle, endAngle, false);
    EXPECT_FLOAT_EQ (k.cx, 40.0f);
    EXPECT_FLOAT_EQ (k.cy, 34.5f);
    EXPECT_FLOAT_EQ (k.radius, 28.5f);
    EXPECT_FLOAT_EQ (k.arcRadius, 26.5f);
    EXPECT_NEAR (k.pointerInner, 9.975f, 1e-4);
    EXPECT_FLOAT_EQ (k.pointerOuter, 21.0f);

    struct Case
    {
        float pos;
        bool bipolar, hasArc;
        float origin;
    };
    const float middle = (startAngle + endAngle) / 2.0f;
    const Case cases[] = {
        {0.5f, true, false, middle},     // a bipolar knob at 0 shows no arc
        {1.0f, true, true, middle},      // +24 dB: twelve o'clock to the end
        {0.0f, true, true, middle},      // -24 dB: start to twelve o'clock
        {0.0f, false, false, startAngle}, // a frequency knob at its minimum
        {1.0f, false, true, startAngle},
    };
    for (const auto& c : cases)
    {
        const auto g = knobGeometry (0, 0, 80, 69, c.pos, startAngle, endAngle, c.bipolar);
        EXPECT_EQ (g.hasValueArc(), c.hasArc) << "pos " << c.pos << " bipolar " << c.bipolar;
        EXPECT_FLOAT_EQ (g.originAngle, c.origin);
    }
    // Tiny areas never give negative radii.
    EXPECT_FLOAT_EQ (knobGeometry (0, 0, 5, 5, 0.0f, startAngle, endAngle, false).radius, 0.0f);
}

TEST (KnobDrawing, ValueArcIsDrawnInTheKnobsOwnColourOnlyAwayFromItsOrigin)
{
    TavroLookAndFeel lnf;
    LabeledKnob knob ("Gain", Palette::hot);
    knob.setLookAndFeel (&lnf);
    knob.slider.setRange (-24.0, 24.0);
    knob.setSize (80, 96);

    // The point of the track at three o'clock (the right-hand side of the arc): lit only when the
    // arc from twelve o'clock reaches past it.
    const auto k = knobGeometry (0, 12, 80, 96 - 12 - 15, 0.0f, knob.slider.getRotaryParameters().startAngleRadians,
                                 knob.slider.getRotaryParameters().endAngleRadians, true);
    const int px = (int) std::lround (k.cx + k.arcRadius), py = (int) std::lround (k.cy);

    knob.slider.setValue (0.0);
    EXPECT_FALSE (isRed (paintToImage (knob).getPixelAt (px, py)));
    knob.slider.setValue (24.0);
    EXPECT_TRUE (isRed (paintToImage (knob).getPixelAt (px, py)));
    knob.setLookAndFeel (nullptr);
}

TEST (IconButtonDrawing, OnStateTintsTheBackgroundAndColoursTheIcon)
{
    IconButton button (3, Palette::hot);
    button.setSize (24, 26);
    const auto off = paintToImage (button);
    button.setToggleState (true, juce::dontSendNotification);
    const auto on = paintToImage (button);

    // Corner of the rounded background (inside the 2 px margin): dark when off, tinted when on.
    EXPECT_EQ (off.getPixelAt (4, 13).getRed(), 0);
    EXPECT_GT (on.getPixelAt (4, 13).getRed(), 20);
    int redIconPixels = 0, greyIconPixels = 0;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 24; ++x)
        {
            redIconPixels += isRed (on.getPixelAt (x, y)) ? 1 : 0;
            const auto c = off.getPixelAt (x, y);
            greyIconPixels += (c.getGreen() > 50 && std::abs (c.getRed() - c.getGreen()) < 40) ? 1 : 0;
        }
    EXPECT_GT (redIconPixels, 10);
    EXPECT_GT (greyIconPixels, 10);

    for (int kind = 1; kind <= 9; ++kind)
        EXPECT_FALSE (IconButton::iconPath (kind, 5, 7, 13, 11).isEmpty()) << "kind " << kind;
    EXPECT_TRUE (IconButton::iconPath (10, 5, 7, 13, 11).isEmpty());
}

TEST (CoreVizDrawing, RestingStateShowsDiscArcAndAFaintCore)
{
    CoreViz viz;
    viz.setSize (96, 96);
    const auto image = paintToImage (viz);
    // Core of radius 2 at alpha 0.35 over the discs: light but not white.
    const auto core = image.getPixelAt (48, 48);
    EXPECT_GT (core.getGreen(), 60);
    EXPECT_LT (core.getGreen(), 200);
    // Outside the rim stays the background.
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colours::black);

    viz.lowLevel = viz.midLevel = viz.highLevel = 1.0f;
    const auto loud = paintToImage (viz);
    EXPECT_GT (loud.getPixelAt (48, 48).getGreen(), 240) << "a loud signal makes the core white";
}
