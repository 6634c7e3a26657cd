#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <span>
#include <vector>

/** The graph's moving layers as pixels: over the settings layers (an opaque image drawn once per
    setting) the input spectrum's area, the output spectrum's area and its edge line, then any
    number of lines over everything (the live response and its glow, blended together), composed
    straight into an image. Filling and stroking these as paths was most of a tick's cost with music
    playing; here a pixel costs a few integer operations.

    Every coordinate is in the images' own (physical) pixels, in 256ths. An area is given by its top
    in each column: the area starts there, its first pixel covered in proportion, as an antialiased
    fill would. A line is given as a band per column, from the curve's height at the column's left
    edge to that at its right edge, widened by the line's thickness measured upright; its area in
    the column (that thickness) is spread evenly along the band; a steep line's band stops a pixel and a half
    past half its thickness, so steep stretches come out a little thinner than a path would draw
    them, and never reach past a corner. */
class SpectrumBackdrop
{
public:
    /** Where a line lies in each column, and how much of each pixel in it the line covers (256:
        all of it). */
    struct Band
    {
        std::vector<std::int32_t> top, bottom, density;

        /** The columns whose band reaches into each block of indexRows rows, in order, so that a
            part of the image finds its few columns without looking at every one. Built by compose
            on first use after lineBand. */
        std::vector<std::int32_t> blockStart, blockColumns;
        bool indexed = false;
        /** Taken into the strokes' common reach (see Columns::strokeReach) since lineBand made it. */
        bool inReach = false;

        /** No columns: the line is hidden. */
        void clear() noexcept
        {
            top.clear();
            indexed = false;
            inReach = false;
        }
    };

    static constexpr int indexRows = 16;

    /** A line drawn over everything, in its colour at each column at `opacity` / 256. The strokes
        share their colours, column by column, and are blended together: a pixel that several cover
        takes what blending them one after another gives, within the rounding. */
    struct Stroke
    {
        Band band;
        std::uint32_t opacity = 256;
    };

    /** Colours in JUCE's premultiplied ARGB: the output area's is one per row, the strokes' one per
        column (opaque, scaled by each stroke's opacity). */
    struct Colours
    {
        juce::PixelARGB inputArea;
        std::vector<juce::PixelARGB> outputAreaByRow;
        juce::PixelARGB outputLine;
        std::vector<juce::PixelARGB> strokesByColumn;
    };

    /** Where everything is, per column of the image. A hidden area or line has no columns (compose
        then fills them in as hidden); strokes are drawn in order. */
    struct Columns
    {
        std::vector<std::int32_t> inputTop, outputTop;
        Band outputLine;
        std::vector<Stroke> strokes;

        /** Where any stroke reaches, per column: the strokes are blended together, in one pass over
            the pixels they cover. Made by compose from the strokes' bands whenever one of them is new. */
        Band strokeReach;
    };

    /** The tops of a curve given as heights at evenly spaced points across a graph of
        `logicalWidth` (the first at 0, the last at the right edge), for `numColumns` columns of
        pixels at `scale` pixels per point, each taken at the column's centre. */
    static void curveTops (const float* ys, int numPoints, float logicalWidth, float scale, int numColumns,
                           std::vector<std::int32_t>& tops);
    /** The band a line `thickness` pixels thick along the same curve covers in each column, in
        pixels of `scale` points. */
    static void lineBand (const float* ys, int numPoints, float logicalWidth, float scale, int numColumns,
                          float thickness, Band& band);
    /** lineBand for several thicknesses of the same curve at once, the curve read once per column:
        bands[i] gets thicknesses[i]. */
    static void lineBands (const float* ys, int numPoints, float logicalWidth, float scale, int numColumns,
                           std::span<const float> thicknesses, std::span<Band* const> bands);

    /** Writes `area` of `settings`' pixels with the areas and the lines over them into `out`, whose
        first row holds the settings' row `outFirstRow` (so that a few rows at a time can be composed
        into a small image). Both images are ARGB and as wide; the area is clipped to them. */
    static void compose (const juce::Image& settings, juce::Image& out, juce::Rectangle<int> area,
                         Columns& columns, const Colours& colours, int outFirstRow = 0);
    /** compose with the plain loops, whatever the processor has: what the loops compose picks for
        this processor must equal bit for bit. */
    static void composePlain (const juce::Image& settings, juce::Image& out, juce::Rectangle<int> area,
                              Columns& columns, const Colours& colours, int outFirstRow = 0);
};
