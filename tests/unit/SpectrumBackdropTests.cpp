// The graph's moving layers composed as pixels give the picture JUCE's own path fills and strokes
// give, and leave alone what they do not cover.
#include "graph/SpectrumBackdrop.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int width = 200;
constexpr int height = 120;
const auto background = juce::Colour (0xff202428);

juce::Image filled (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    return image;
}

/** A curve of `N` evenly spaced heights across the image: a slope, a steep step and a flat stretch. */
template <size_t N>
std::array<float, N> testCurve()
{
    std::array<float, N> ys;
    for (size_t i = 0; i < N; ++i)
    {
        const float t = (float) i / (float) (N - 1);
        ys[i] = t < 0.4f ? 90.0f - 80.0f * t : (t < 0.45f ? 30.0f + 900.0f * (t - 0.4f) : 75.3f);
    }
    return ys;
}

template <size_t N>
juce::Path curvePath (const std::array<float, N>& ys)
{
    juce::Path path;
    for (size_t i = 0; i < N; ++i)
    {
        const float x = (float) width * (float) i / (float) (N - 1);
        if (i == 0)
            path.startNewSubPath (x, ys[i]);
        else
            path.lineTo (x, ys[i]);
    }
    return path;
}

/** How much of `colour` a pixel holds over the background, 0..1, from its green channel. */
float share (const juce::Image& image, int x, int y, juce::Colour colour)
{
    const float base = background.getFloatGreen();
    return (image.getPixelAt (x, y).getFloatGreen() - base) / (colour.getFloatGreen() - base);
}
} // namespace

TEST (SpectrumBackdrop, AnAreaIsWhatAnAntialiasedFillOfTheSameOutlineGives)
{
    const auto ys = testCurve<41>();
    const auto colour = juce::Colours::white.withAlpha (0.5f);

    auto reference = filled (background);
    {
        auto area = curvePath (ys);
        area.lineTo ((float) width, (float) height);
        area.lineTo (0.0f, (float) height);
        area.closeSubPath();
        juce::Graphics g (reference);
        g.setColour (colour);
        g.fillPath (area);
    }

    const auto settings = filled (background);
    auto composed = filled (juce::Colours::black);
    SpectrumBackdrop::Columns columns;
    SpectrumBackdrop::curveTops (ys.data(), (int) ys.size(), (float) width, 1.0f, width, columns.inputTop);
    SpectrumBackdrop::Colours colours;
    colours.inputArea = colour.getPixelARGB();
    SpectrumBackdrop::compose (settings, composed, composed.getBounds(), columns, colours);

    // Away from the outline every pixel is exactly what the fill gives; along it, a column's
    // coverage adds up to what the fill's does within a pixel.
    for (int x = 0; x < width; ++x)
    {
        float referenceColumn = 0.0f, composedColumn = 0.0f;
        for (int y = 0; y < height; ++y)
        {
            const float r = share (reference, x, y, colour.withAlpha (1.0f)) * 2.0f;
            const float c = share (composed, x, y, colour.withAlpha (1.0f)) * 2.0f;
            referenceColumn += r;
            composedColumn += c;
            if (r < 0.01f || r > 0.99f)
                ASSERT_NEAR (c, r, 0.02f) << "pixel " << x << ", " << y;
        }
        EXPECT_NEAR (composedColumn, referenceColumn, 1.0f) << "column " << x;
    }
}

TEST (SpectrumBackdrop, ALineCoversWhatAStrokeOfItsThicknessCoversAndStaysNearTheCurve)
{
    const auto ys = testCurve<41>();
    for (const float thickness : { 1.0f, 4.0f, 9.0f })
    {
        SCOPED_TRACE (thickness);
        auto reference = filled (background);
        {
            juce::Graphics g (reference);
            g.setColour (juce::Colours::white);
            g.strokePath (curvePath (ys), juce::PathStrokeType (thickness, juce::PathStrokeType::curved,
                                                               juce::PathStrokeType::butt));
        }

        const auto settings = filled (background);
        auto composed = filled (juce::Colours::black);
        SpectrumBackdrop::Columns columns;
        columns.strokes.resize (1);
        SpectrumBackdrop::lineBand (ys.data(), (int) ys.size(), (float) width, 1.0f, width, thickness,
                                    columns.strokes[0].band);
        SpectrumBackdrop::Colours colours;
        colours.strokesByColumn.assign (width, juce::Colours::white.getPixelARGB());
        SpectrumBackdrop::compose (settings, composed, composed.getBounds(), columns, colours);

        float referenceTotal = 0.0f, composedTotal = 0.0f;
        const auto curveAt = [&ys] (float x)
        {
            const float position = std::clamp (x * 40.0f / (float) width, 0.0f, 40.0f);
            const int index = std::min (39, (int) position);
            return ys[(size_t) index] + (ys[(size_t) index + 1] - ys[(size_t) index]) * (position - (float) index);
        };
        for (int x = 0; x < width; ++x)
        {
            const float spanTop = std::min (curveAt ((float) x), curveAt ((float) x + 1.0f));
            const float spanBottom = std::max (curveAt ((float) x), curveAt ((float) x + 1.0f));
            for (int y = 0; y < height; ++y)
            {
                const float c = share (composed, x, y, juce::Colours::white);
                // Around the steep step a path's line reaches sideways into other columns.
                if (x < 68 || x > 97)
                {
                    referenceTotal += share (reference, x, y, juce::Colours::white);
                    composedTotal += c;
                }
                // Nothing is drawn beyond the curve's span in the column by more than half the
                // thickness and a pixel and a half, even at the corners of the steep step.
                if ((float) y + 1.0f < spanTop - 0.5f * thickness - 1.5f || (float) y > spanBottom + 0.5f * thickness + 1.5f)
                    ASSERT_LT (c, 0.01f) << "pixel " << x << ", " << y;
            }
        }
        // Away from the steep step (drawn thinner than a path would draw it) the line covers as much.
        EXPECT_NEAR (composedTotal, referenceTotal, referenceTotal * 0.05f);
    }
}

TEST (SpectrumBackdrop, ComposesOnlyTheAreaAskedAndHiddenLayersChangeNothing)
{
    const auto ys = testCurve<41>();
    const auto settings = filled (background);
    auto composed = filled (juce::Colours::black);
    SpectrumBackdrop::Columns columns; // every layer hidden
    SpectrumBackdrop::Colours colours;
    const juce::Rectangle<int> area (30, 60, 50, 50);
    SpectrumBackdrop::compose (settings, composed, area, columns, colours);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ (composed.getPixelAt (x, y), area.contains (x, y) ? background : juce::Colours::black)
                << x << ", " << y;

    // With an area shown, the pixels outside what is asked stay as they were.
    SpectrumBackdrop::curveTops (ys.data(), (int) ys.size(), (float) width, 1.0f, width, columns.outputTop);
    colours.outputAreaByRow.assign (height, juce::Colours::white.getPixelARGB());
    auto second = filled (juce::Colours::black);
    SpectrumBackdrop::compose (settings, second, area, columns, colours);
    EXPECT_EQ (second.getPixelAt (area.getX() - 1, 100), juce::Colours::black);
    EXPECT_EQ (second.getPixelAt (area.getX(), 100), juce::Colours::white);

    // A curve that is not a number where it is drawn leaves the settings as they are there.
    auto broken = ys;
    std::fill (broken.begin(), broken.end(), std::numeric_limits<float>::quiet_NaN());
    SpectrumBackdrop::curveTops (broken.data(), (int) broken.size(), (float) width, 1.0f, width, columns.outputTop);
    columns.strokes.resize (1);
    SpectrumBackdrop::lineBand (broken.data(), (int) broken.size(), (float) width, 1.0f, width, 9.0f, columns.strokes[0].band);
    colours.strokesByColumn.assign (width, juce::Colours::white.getPixelARGB());
    auto third = filled (juce::Colours::black);
    SpectrumBackdrop::compose (settings, third, area, columns, colours);
    EXPECT_EQ (third.getPixelAt (area.getX(), 100), background);
    EXPECT_EQ (third.getPixelAt (area.getRight() - 1, area.getY()), background);
}

// The live response's glow and core are blended in one pass: each pixel gets what blending the
// strokes one after another gives, within the rounding, wherever they overlap or not.
TEST (SpectrumBackdrop, StrokesBlendedTogetherGiveWhatBlendingThemInTurnGives)
{
    const auto ys = testCurve<41>();
    juce::Random random (3);
    juce::Image settings (juce::Image::ARGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            settings.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    SpectrumBackdrop::Colours colours;
    for (int x = 0; x < width; ++x)
        colours.strokesByColumn.push_back (juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u).getPixelARGB());

    const float thicknesses[] = { 9.0f, 4.0f, 1.8f };
    const std::uint32_t opacities[] = { 26, 77, 243 };
    SpectrumBackdrop::Columns together;
    together.strokes.resize (3);
    SpectrumBackdrop::Band* const bands[] = { &together.strokes[0].band, &together.strokes[1].band, &together.strokes[2].band };
    SpectrumBackdrop::lineBands (ys.data(), (int) ys.size(), (float) width, 1.0f, width, thicknesses, bands);
    for (size_t i = 0; i < 3; ++i)
        together.strokes[i].opacity = opacities[i];
    auto composed = filled (juce::Colours::black);
    SpectrumBackdrop::compose (settings, composed, composed.getBounds(), together, colours);

    auto inTurn = settings.createCopy();
    for (size_t i = 0; i < 3; ++i)
    {
        SpectrumBackdrop::Columns one;
        one.strokes.resize (1);
        SpectrumBackdrop::lineBand (ys.data(), (int) ys.size(), (float) width, 1.0f, width, thicknesses[i], one.strokes[0].band);
        one.strokes[0].opacity = opacities[i];
        auto next = filled (juce::Colours::black);
        SpectrumBackdrop::compose (inTurn, next, next.getBounds(), one, colours);
        inTurn = next;
    }

    // Each blend in turn rounds its two products down, so three in turn may come out a few steps
    // darker than one blend of their combined share.
    constexpr int rounding = 4;
    int changed = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto a = composed.getPixelAt (x, y), b = inTurn.getPixelAt (x, y);
            changed += a != settings.getPixelAt (x, y) ? 1 : 0;
            ASSERT_NEAR (a.getRed(), b.getRed(), rounding) << x << ", " << y;
            ASSERT_NEAR (a.getGreen(), b.getGreen(), rounding) << x << ", " << y;
            ASSERT_NEAR (a.getBlue(), b.getBlue(), rounding) << x << ", " << y;
        }
    EXPECT_GT (changed, width * 5); // the glow is drawn: nine pixels thick along the whole curve
}

// The loops picked for this processor give the plain loops' pixels bit for bit: tops all over
// (partly covered pixels, hidden areas), translucent colours that change from row to row, lines of
// every thickness in colours that change from column to column, a part that starts and ends inside
// groups of eight columns, and an image whose last group runs past its right edge.
TEST (SpectrumBackdrop, TheLoopsForThisProcessorEqualThePlainOnes)
{
    constexpr int imageWidth = 203;
    juce::Random random (29);
    juce::Image settings (juce::Image::ARGB, imageWidth, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < imageWidth; ++x)
            settings.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    SpectrumBackdrop::Columns columns;
    for (auto* tops : { &columns.inputTop, &columns.outputTop })
        for (int x = 0; x < imageWidth; ++x)
            tops->push_back (x % 17 == 0 ? 1000000 : random.nextInt ((height + 4) * 256) - 2 * 256);
    // Long runs of columns whose pixels lie wholly above or below both areas' edges, as a real
    // spectrum's do.
    for (int x = 40; x < 120; ++x)
    {
        columns.inputTop[(size_t) x] = (30 + x / 10) * 256 + 77;
        columns.outputTop[(size_t) x] = (70 - x / 20) * 256 + 13;
    }
    SpectrumBackdrop::Colours colours;
    colours.inputArea = juce::Colour ((juce::uint32) random.nextInt()).getPixelARGB();
    for (int y = 0; y < height; ++y)
        colours.outputAreaByRow.push_back (juce::Colour ((juce::uint32) random.nextInt()).getPixelARGB());
    colours.outputLine = juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u).getPixelARGB();
    for (int x = 0; x < imageWidth; ++x)
        colours.strokesByColumn.push_back (juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u).getPixelARGB());
    const auto ys = testCurve<41>();
    const float thicknesses[] = { 9.0f, 4.0f, 1.8f, 3.0f, 12.0f };
    columns.strokes.resize (std::size (thicknesses));
    std::vector<SpectrumBackdrop::Band*> bands;
    for (auto& stroke : columns.strokes)
    {
        bands.push_back (&stroke.band);
        stroke.opacity = (std::uint32_t) random.nextInt (257);
    }
    SpectrumBackdrop::lineBands (ys.data(), (int) ys.size(), (float) imageWidth, 1.0f, imageWidth, thicknesses, bands);
    SpectrumBackdrop::lineBand (ys.data(), (int) ys.size(), (float) imageWidth, 1.0f, imageWidth, 1.0f, columns.outputLine);

    for (const auto area : { juce::Rectangle<int> (3, 0, imageWidth - 10, height), juce::Rectangle<int> (0, 7, imageWidth, 60),
                             juce::Rectangle<int> (61, 20, 5, 90) })
    {
        SCOPED_TRACE (area.toString());
        juce::Image picked (juce::Image::ARGB, imageWidth, height, true), plain (juce::Image::ARGB, imageWidth, height, true);
        SpectrumBackdrop::compose (settings, picked, area, columns, colours);
        SpectrumBackdrop::composePlain (settings, plain, area, columns, colours);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < imageWidth; ++x)
                ASSERT_EQ (picked.getPixelAt (x, y).getARGB(), plain.getPixelAt (x, y).getARGB()) << x << ", " << y;

        // A few rows composed into an image of their own give those rows of the whole.
        constexpr int firstRow = 40, rows = 32;
        juce::Image run (juce::Image::ARGB, imageWidth, rows, true);
        SpectrumBackdrop::compose (settings, run, area, columns, colours, firstRow);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < imageWidth; ++x)
            {
                const bool inArea = area.contains (x, firstRow + y);
                ASSERT_EQ (run.getPixelAt (x, y).getARGB(), inArea ? picked.getPixelAt (x, firstRow + y).getARGB() : 0u)
                    << x << ", " << y;
            }
    }
}
