#pragma once

#include "AnalysisReport.h"
#include "ReferenceMatchFiles.h"
#include "graph/DisplayAnalyzer.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

namespace cli
{
/** Size in pixels of the plot `analyze --plot` draws when no --plot-size is given. */
inline constexpr int defaultPlotWidth = 1200;
inline constexpr int defaultPlotHeight = 600;
/** The sizes a plot may have, in pixels (inclusive). */
inline constexpr int minPlotWidth = 640, maxPlotWidth = 4096;
inline constexpr int minPlotHeight = 320, maxPlotHeight = 4096;
/** Height in pixels of the strip above the graph with the file name, status line and legend. */
inline constexpr int plotHeaderHeight = 56;

/** Colours of the lines the plot draws over the graph: the fit's smoothed spectrum and its trend. */
inline const juce::Colour plotSpectrumLineColour{0xfff2eaea};
inline const juce::Colour plotTrendLineColour{0xffff6a45};

/** Reads a plot size "WIDTHxHEIGHT" ("1600x800", an upper-case X too) within the allowed sizes,
    or nothing. */
std::optional<juce::Point<int>> parsePlotSize (const juce::String& text);

/** True when file names a PNG image (".png" in any case), the only kind of plot written. */
bool isPlotFile (const juce::File& file);

/** Where the graph lies inside a plot of this size: everything under the header strip. */
juce::Rectangle<int> plotGraphArea (int width, int height) noexcept;

/** A level in dB of the fit's long-term power spectrum (10 log10 of the mean |X_k|^2 of the
    harvester's 4096-point Hann-windowed transform) at frequency (Hz), moved onto the level scale of
    the graph's spectrum layers: 0 dB for a full-scale sine, tilted by +4.5 dB per octave around
    1 kHz as the display analysers tilt their levels. */
float displayLevel (double fitLevelDb, double frequency) noexcept;

/** The snapshot's long-term spectrum at the 240 display bins, on the graph's spectrum scale (see
    displayLevel): the mean power of the transform bins whose centres fall in each display bin, or
    the power interpolated at its centre frequency where no bin does (below about 500 Hz). */
std::array<float, DisplayAnalyzer::numBins> longTermDisplayLevels (const assist::AssistSnapshot& snapshot);

/** Paints the analysis of a successful report: the editor's response graph (grid, the fitted
    bands' nodes, their summed response and dynamic ranges, each band at rest) for a processor set
    up with the fit, with the file's long-term spectrum in its pre-processing spectrum layer; over it
    the fit's smoothed spectrum and trend line with the deviation between them shaded; above it the
    file's name, the status line and a legend. width and height are the image's size in pixels. */
juce::Image paintAnalysisPlot (const FileReport& report, int width, int height);

/** What `match` found, for its plot: the two files as the user named them, the strength index and
    the match. */
struct MatchPlotReport
{
    juce::String trackName, referenceName;
    int strength = 1;
    FileMatch files;
};

/** Colour of the reference's spectrum in a match plot. */
inline const juce::Colour plotReferenceLineColour{0xff6ec8ff};

/** Paints a match on the same graph as paintAnalysisPlot: the bands of the match (nodes and summed
    response), the track's long-term spectrum in the spectrum layer, and over it the track's
    smoothed spectrum (white), the reference's, brought to the track's level (blue), and the target
    the bands aim for (orange, dashed, on the response scale); above it the names, the status line
    with the distances, and a legend. */
juce::Image paintMatchPlot (const MatchPlotReport& report, int width, int height);

/** Writes image as a PNG file. The file appears only when complete: it is written to a hidden
    temporary file beside it and moved into place at the end; on failure or when SIGINT, SIGTERM or
    SIGHUP arrives the temporary file is removed and file left as it was. */
juce::Result writePng (const juce::Image& image, const juce::File& file);
} // namespace cli
