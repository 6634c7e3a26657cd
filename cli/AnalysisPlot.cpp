/*
 * Renders analysis and match results as PNG images and writes them to disk so that a file appears
 * only once complete. paintAnalysisPlot and paintMatchPlot both go through paintGraphPlot. It sets
 * up a processor from defaults plus the fit's parameter writes and wraps it in the editor's
 * EQGraph. It loads the snapshot's long-term spectrum into the graph's pre-processing analyser,
 * then paints a header strip and the graph with an overlay on top. displayLevel is the shared
 * conversion that puts the fit's dB levels onto the graph's spectrum scale, for both the
 * background spectrum and the overlay lines. writePng writes to a hidden temporary file and
 * replaces the target only when the write succeeded and no interrupt was seen.
 */
#include "AnalysisPlot.h"

#include "HostedPlugin.h"
#include "Interrupt.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "graph/EQGraph.h"

#include <cmath>
#include <functional>

namespace cli
{
namespace
{
/** The magnitude a full-scale sine reaches in the harvester's normalised Hann transform: half the
    transform size, which is twice the number of bins kept. */
constexpr double fullScaleMagnitude = (double) assist::numSpectrumBins;
/** The display analysers' tilt of their levels, in dB per octave around 1 kHz. */
constexpr double displayTiltDbPerOctave = 4.5;

juce::String separator()
{
    return assist::statusSeparator();
}

/** Mean power of transform bin k over the snapshot's frames. */
double meanPower (const assist::AssistSnapshot& snapshot, int k)
{
    // The jmax keeps an empty snapshot from dividing by zero: with frameCount 0 the sum is divided
    // by 1.
    return snapshot.sumPower[(size_t) k] / (double) juce::jmax (snapshot.frameCount, 1);
}

float levelOf (double power)
{
    // Negative power is clamped to zero, and the 1e-20 offset turns zero power into -200 dB
    // instead of minus infinity; power 1.0 gives 0 dB and 0.01 gives -20 dB.
    return (float) (10.0 * std::log10 (juce::jmax (power, 0.0) + 1.0e-20));
}

/** A line through the grid bands' centres at the given fit levels, on the graph's spectrum scale. */
juce::Path spectrumLine (const EQGraph& graph, const assist::detail::GridArray& centres,
                         const std::function<double (size_t)>& levelAt)
{
    juce::Path line;
    // Each grid centre becomes one vertex: x comes from its frequency, y from levelAt(j) passed
    // through displayLevel, so fit-scale dB lands on the analyser layer's scale; the first vertex
    // starts the sub-path.
    for (size_t j = 0; j < centres.size(); ++j)
    {
        const juce::Point<float> p (graph.freqToX (centres[j]), graph.spectrumY (displayLevel (levelAt (j), centres[j])));
        if (j == 0)
            line.startNewSubPath (p);
        else
            line.lineTo (p);
    }
    return line;
}

/** The fit's view of the spectrum over the graph: the smoothed spectrum, its trend line and,
    shaded between them, the deviation the bands correct. */
void drawFitOverlay (juce::Graphics& g, const EQGraph& graph, const assist::detail::SpectrumProfile& profile)
{
    const auto smoothed = spectrumLine (graph, profile.centre, [&] (size_t j) { return profile.smoothedLevel[j]; });
    // The trend is slope·log2(f) + intercept, a straight line in dB per octave on the graph's
    // logarithmic frequency axis.
    const auto trend = spectrumLine (graph, profile.centre, [&] (size_t j)
                                     { return profile.slope * std::log2 (profile.centre[j]) + profile.intercept; });

    juce::Path deviation (smoothed);
    // Walking the centres from last to first along the trend closes the smoothed line into one
    // ring, so the fill covers the region between the two curves rather than an outline that
    // crosses itself.
    for (size_t j = profile.centre.size(); j-- > 0;)
        deviation.lineTo (graph.freqToX (profile.centre[j]),
                          graph.spectrumY (displayLevel (profile.slope * std::log2 (profile.centre[j]) + profile.intercept,
                                                         profile.centre[j])));
    deviation.closeSubPath();
    // Draw order is shading, then the dashed trend, then the smoothed line, so the solid line
    // stays on top.
    g.setColour (plotTrendLineColour.withAlpha (0.12f));
    g.fillPath (deviation);

    juce::Path dashedTrend;
    const float dashes[] = {7.0f, 4.0f};
    // createDashedStroke yields an outline of 7-pixel dashes with 4-pixel gaps, which is then
    // filled rather than stroked.
    juce::PathStrokeType (1.6f).createDashedStroke (dashedTrend, trend, dashes, 2);
    g.setColour (plotTrendLineColour.withAlpha (0.95f));
    g.fillPath (dashedTrend);

    g.setColour (plotSpectrumLineColour.withAlpha (0.9f));
    g.strokePath (smoothed, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

/** One entry of the legend: a swatch drawn by its kind, and its text. */
struct LegendEntry
{
    enum Kind
    {
        area,
        line,
        dashedLine,
        responseLine
    };
    Kind kind;
    juce::Colour colour;
    juce::String text;
};

void drawSwatch (juce::Graphics& g, const LegendEntry& entry, juce::Rectangle<float> box)
{
    const float y = box.getCentreY();
    switch (entry.kind)
    {
        case LegendEntry::area:
            g.setColour (entry.colour);
            g.fillRect (box.reduced (0.0f, 2.0f));
            break;
        case LegendEntry::line:
            g.setColour (entry.colour);
            g.drawLine (box.getX(), y, box.getRight(), y, 1.6f);
            break;
        case LegendEntry::dashedLine:
        {
            const float dashes[] = {7.0f, 4.0f};
            g.setColour (entry.colour);
            g.drawDashedLine ({box.getX(), y, box.getRight(), y}, dashes, 2, 1.6f);
            break;
        }
        case LegendEntry::responseLine:
        {
            // The response swatch copies the response line's look: a gradient from hot through
            // accent (at 55%) to darkRed, drawn as a faint 4-pixel band and then an opaque
            // 1.8-pixel core.
            juce::ColourGradient fill (Palette::hot, box.getX(), y, Palette::darkRed, box.getRight(), y, false);
            fill.addColour (0.55, Palette::accent);
            g.setGradientFill (fill);
            g.setOpacity (0.3f);
            g.fillRect (box.withSizeKeepingCentre (box.getWidth(), 4.0f));
            // Opacity stays set on the context, so it is restored to full before the thin core
            // line is drawn.
            g.setOpacity (1.0f);
            g.fillRect (box.withSizeKeepingCentre (box.getWidth(), 1.8f));
            break;
        }
    }
}

/** Draws the legend's rows right-aligned in area, top row first; returns the left edge it used. */
int drawLegend (juce::Graphics& g, juce::Rectangle<int> area, const std::vector<std::vector<LegendEntry>>& rows)
{
    // Entries are placed right to left from the area's right edge, each row iterated in reverse,
    // so a row's last entry ends at the right edge and the row still reads left to right.
    constexpr int swatchWidth = 22, swatchGap = 6, entryGap = 18, rowHeight = 18;
    const auto font = uiFont (11.5f, false);
    g.setFont (font);

    int left = area.getRight();
    int y = area.getY();
    for (const auto& row : rows)
    {
        int x = area.getRight();
        for (auto entry = row.rbegin(); entry != row.rend(); ++entry)
        {
            // Two pixels of slack keep rounding from making drawText elide text that just fits.
            const int textWidth = juce::roundToInt (juce::GlyphArrangement::getStringWidth (font, entry->text)) + 2;
            x -= textWidth;
            g.setColour (Palette::dimText);
            g.drawText (entry->text, x, y, textWidth, rowHeight, juce::Justification::centredLeft, true);
            x -= swatchGap + swatchWidth;
            drawSwatch (g, *entry, juce::Rectangle<int> (x, y, swatchWidth, rowHeight).toFloat().reduced (0.0f, 4.0f));
            x -= entryGap;
        }
        // Adding entryGap back removes the gap taken after the leftmost entry. One entry with
        // 50-pixel text gives x = R−50−28−18, so left = R−78, the swatch's left edge. The result
        // is the smallest such edge over all rows.
        left = juce::jmin (left, x + entryGap);
        y += rowHeight;
    }
    return left;
}

void drawHeader (juce::Graphics& g, juce::Rectangle<int> area, const FileReport& report)
{
    g.setColour (Palette::panel);
    g.fillRect (area);
    g.setColour (Palette::hairline);
    g.drawHorizontalLine (area.getBottom() - 1, (float) area.getX(), (float) area.getRight());

    const auto inner = area.reduced (14, 10);
    // The legend is drawn first because its left edge bounds the text: the name and status stop 16
    // pixels before it and are elided when too long.
    const int legendLeft = drawLegend (
        g, inner,
        {{{LegendEntry::area, Palette::dimText.withAlpha (0.45f), "long-term spectrum"},
          {LegendEntry::line, plotSpectrumLineColour.withAlpha (0.9f), "smoothed"}},
         {{LegendEntry::dashedLine, plotTrendLineColour, "trend line"},
          {LegendEntry::responseLine, Palette::hot, "fitted bands' response"}}});

    const auto text = inner.withRight (legendLeft - 16);
    g.setColour (Palette::textColour);
    g.setFont (uiFont (17.0f, true));
    // Only the part after the last "/" is shown; a name without "/" is shown whole.
    g.drawText (report.name.fromLastOccurrenceOf ("/", false, false), text.withHeight (20),
                juce::Justification::centredLeft, true);

    const auto& snapshot = report.snapshot;
    // Status line: the fit's status, the strength in capitals, seconds learned to one decimal, and
    // the sample rate, joined by the assistant's status separator.
    const auto status = assist::appliedFitStatus (report.fit) + separator() + strengthName (report.strength).toUpperCase() +
                        separator() + juce::String (snapshot.secondsLearned(), 1) + " s at " +
                        juce::String (snapshot.sampleRate) + " Hz";
    g.setColour (Palette::dimText);
    g.setFont (monoFont (11.5f));
    g.drawText (status, text.withTrimmedTop (22).withHeight (16), juce::Justification::centredLeft, true);
}
} // namespace

std::optional<juce::Point<int>> parsePlotSize (const juce::String& text)
{
    // Lower-casing lets "1600X800" parse like "1600x800"; only outer whitespace is trimmed, so
    // "1600 x 800" fails the digit check.
    const auto trimmed = text.trim().toLowerCase();
    const auto width = trimmed.upToFirstOccurrenceOf ("x", false, false);
    const auto height = trimmed.fromFirstOccurrenceOf ("x", false, false);
    // At most five digits keeps getIntValue within int range; the allowed sizes are checked
    // afterwards. "16x8x4" fails because its height part "8x4" holds a non-digit, and "1600x"
    // fails because its height part is empty.
    const auto isWhole = [] (const juce::String& s) { return s.isNotEmpty() && s.length() <= 5 && s.containsOnly ("0123456789"); };
    if (!trimmed.contains ("x") || !isWhole (width) || !isWhole (height))
        return std::nullopt;

    const juce::Point<int> size (width.getIntValue(), height.getIntValue());
    if (size.x < minPlotWidth || size.x > maxPlotWidth || size.y < minPlotHeight || size.y > maxPlotHeight)
        return std::nullopt;
    return size;
}

bool isPlotFile (const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase (".png");
}

juce::Rectangle<int> plotGraphArea (int width, int height) noexcept
{
    // For a 1200x600 plot the graph is the 1200x544 rectangle starting 56 pixels down.
    return juce::Rectangle<int> (0, 0, width, height).withTrimmedTop (plotHeaderHeight);
}

float displayLevel (double fitLevelDb, double frequency) noexcept
{
    // Subtracting 20·log10 of the full-scale magnitude puts a full-scale sine at 0 dB. The tilt
    // then adds 4.5 dB per octave relative to 1 kHz: +4.5 dB at 2 kHz, -9 dB at 250 Hz, 0 at 1
    // kHz.
    return (float) (fitLevelDb - 20.0 * std::log10 (fullScaleMagnitude) +
                    displayTiltDbPerOctave * std::log2 (frequency / 1000.0));
}

std::array<float, DisplayAnalyzer::numBins> longTermDisplayLevels (const assist::AssistSnapshot& snapshot)
{
    // The rate is clamped to at least 1 so an empty snapshot cannot divide by zero. Transform bin
    // k is centred at k·binWidth.
    const double rate = juce::jmax (snapshot.sampleRate, 1.0);
    const double binWidth = rate / (2.0 * assist::numSpectrumBins);
    constexpr int lastBin = assist::numSpectrumBins - 1;

    std::array<float, DisplayAnalyzer::numBins> levels{};
    for (int i = 0; i < DisplayAnalyzer::numBins; ++i)
    {
        const double low = DisplayAnalyzer::binLowHz (i);
        const double high = DisplayAnalyzer::binLowHz (i + 1);
        const double centre = DisplayAnalyzer::binCentreHz (i);
        // Display bins that start at or above the last transform bin's centre have no data and
        // keep the analyser's initial level.
        if (low >= lastBin * binWidth)
        {
            levels[(size_t) i] = DisplayAnalyzer::initialBinDb; // nothing was analysed up here
            continue;
        }

        // The transform bins whose centres lie in [low, high); bin 0 (DC) is never read.
        const int first = juce::jmax (1, (int) std::ceil (low / binWidth));
        // These bounds take the bins whose centres lie in [low, high). With binWidth 10 Hz, low 25
        // and high 48, first = 3 and last = ceil(4.8)−1 = 4: the 30 Hz and 40 Hz bins.
        const int last = juce::jmin (lastBin, (int) std::ceil (high / binWidth) - 1);
        double power = 0.0;
        if (first <= last)
        {
            for (int k = first; k <= last; ++k)
                power += meanPower (snapshot, k);
            // Powers are averaged before conversion to dB, so the level is that of the mean power,
            // not the mean of levels.
            power /= (double) (last - first + 1);
        }
        else
        {
            // A display bin too narrow to hold a transform bin interpolates linearly at its
            // centre. The position is clamped to [1, lastBin], and k stops at lastBin−1 so k+1
            // stays valid. Position 3.25 gives 0.75·P3 + 0.25·P4.
            const double position = juce::jlimit (1.0, (double) lastBin, centre / binWidth);
            const int k = juce::jmin ((int) position, lastBin - 1);
            const double t = position - k;
            power = meanPower (snapshot, k) * (1.0 - t) + meanPower (snapshot, k + 1) * t;
        }
        levels[(size_t) i] = displayLevel (levelOf (power), centre);
    }
    return levels;
}

namespace
{
/** Paints the response graph of a processor set up with a fit's writes, as the editor sets one up
    after that fit (every parameter at its default first, each band at rest applying its static
    gain), with the snapshot's long-term spectrum in the spectrum layer; then overlay over it. */
juce::Image paintGraphPlot (const std::vector<assist::FitParam>& writes, const assist::AssistSnapshot& snapshot,
                            int width, int height, const std::function<void (juce::Graphics&)>& header,
                            const std::function<void (juce::Graphics&, const EQGraph&)>& overlay)
{
    TavroGlideProcessor processor;
    // Reset must come before the writes so every parameter the fit leaves alone holds its default.
    resetToDefaults (processor);
    writeParameters (processor, ParameterCatalogue(), writes);
    // The snapshot's rate is stored so anything reading the processor's current rate sees the rate
    // the snapshot was analysed at.
    processor.currentSampleRate.store (snapshot.sampleRate);

    // Only "before" carries data; the second analyser fills EQGraph's other slot and is left
    // untouched.
    DisplayAnalyzer before, unused;
    EQGraph graph (processor, before, unused);
    const auto area = plotGraphArea (width, height);
    // The graph is laid out at the origin; its placement under the header comes from setOrigin
    // when painting.
    graph.setBounds (area.withZeroOrigin());
    graph.selectedBand = -1; // no band is singled out in a plot
    // Each band's applied gain is set to its gain parameter, so every band is drawn at rest with
    // its static gain.
    for (int b = 0; b < numBands; ++b)
        processor.appliedGainDb[(size_t) b].store (graph.paramValue (b, "gain"));

    graph.showPost = false; // the file is all there is: nothing has been processed
    before.binDb = longTermDisplayLevels (snapshot);

    // The image is cleared on creation, then painted in two clipped passes; each save state keeps
    // a pass's clip and origin from leaking into the next.
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, 0, width, plotHeaderHeight);
        header (g);
    }
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (area.getPosition());
        g.reduceClipRegion (graph.getLocalBounds());
        // The overlay is drawn after the graph in the same translated coordinates, so its lines
        // sit on top and line up with freqToX and the Y mappings.
        graph.paint (g);
        overlay (g, graph);
    }
    return image;
}

/** A line through the matching axis's points up to the last one a curve has, on the spectrum scale. */
juce::Path curveLine (const EQGraph& graph, const assist::SpectrumCurve& curve, double offsetDb)
{
    juce::Path line;
    // The line stops at the first point the curve lacks, so it covers only the leading run of
    // points. offsetDb shifts each level before display conversion; the match overlay passes the
    // negated level offset for the reference.
    for (int i = 0; i < assist::numCurvePoints && curve.has (i); ++i)
    {
        const double hz = assist::curvePointHz (i);
        const juce::Point<float> p (graph.freqToX (hz),
                                    graph.spectrumY (displayLevel (curve.levelDb[(size_t) i] + offsetDb, hz)));
        if (i == 0)
            line.startNewSubPath (p);
        else
            line.lineTo (p);
    }
    return line;
}

void drawMatchOverlay (juce::Graphics& g, const EQGraph& graph, const assist::ReferenceMatch& match)
{
    juce::Path target;
    // The target is drawn on the response scale (responseY), not the spectrum scale, and only for
    // the points the track curve has.
    for (int i = 0; i < assist::numCurvePoints && match.track.has (i); ++i)
    {
        const juce::Point<float> p (graph.freqToX (assist::curvePointHz (i)),
                                    graph.responseY (match.target[(size_t) i]));
        if (i == 0)
            target.startNewSubPath (p);
        else
            target.lineTo (p);
    }
    juce::Path dashedTarget;
    const float dashes[] = {7.0f, 4.0f};
    juce::PathStrokeType (1.6f).createDashedStroke (dashedTarget, target, dashes, 2);
    g.setColour (plotTrendLineColour.withAlpha (0.95f));
    g.fillPath (dashedTarget);

    // Reference, then track, are stroked over the dashed target, so the track's line ends up on
    // top.
    const juce::PathStrokeType stroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (plotReferenceLineColour.withAlpha (0.9f));
    g.strokePath (curveLine (graph, match.reference, -match.levelOffsetDb), stroke);
    g.setColour (plotSpectrumLineColour.withAlpha (0.9f));
    g.strokePath (curveLine (graph, match.track, 0.0), stroke);
}

void drawMatchHeader (juce::Graphics& g, juce::Rectangle<int> area, const MatchPlotReport& report)
{
    g.setColour (Palette::panel);
    g.fillRect (area);
    g.setColour (Palette::hairline);
    g.drawHorizontalLine (area.getBottom() - 1, (float) area.getX(), (float) area.getRight());

    const auto inner = area.reduced (14, 10);
    const int legendLeft =
        drawLegend (g, inner,
                    {{{LegendEntry::line, plotSpectrumLineColour.withAlpha (0.9f), "track"},
                      {LegendEntry::line, plotReferenceLineColour.withAlpha (0.9f), "reference (level-aligned)"}},
                     {{LegendEntry::dashedLine, plotTrendLineColour, "target"},
                      {LegendEntry::responseLine, Palette::hot, "fitted bands' response"}}});

    const auto text = inner.withRight (legendLeft - 16);
    const auto shortName = [] (const juce::String& name) { return name.fromLastOccurrenceOf ("/", false, false); };
    g.setColour (Palette::textColour);
    g.setFont (uiFont (17.0f, true));
    // The two short names are joined by a separator given as UTF-8 bytes; CharPointer_UTF8 makes
    // JUCE read those bytes as UTF-8.
    g.drawText (shortName (report.trackName) + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")) +
                    shortName (report.referenceName),
                text.withHeight (20), juce::Justification::centredLeft, true);

    const auto& m = report.files.match;
    // Status line: the match's fit status, the strength in capitals, and the distance before and
    // the predicted distance after, each to two decimals.
    const auto status = assist::referenceMatchStatus (m.fit) + separator() + strengthName (report.strength).toUpperCase() +
                        separator() + "distance " + juce::String (m.distanceBefore, 2) + " dB, predicted " +
                        juce::String (m.predictedDistanceAfter, 2) + " dB";
    g.setColour (Palette::dimText);
    g.setFont (monoFont (11.5f));
    g.drawText (status, text.withTrimmedTop (22).withHeight (16), juce::Justification::centredLeft, true);
}
} // namespace

juce::Image paintAnalysisPlot (const FileReport& report, int width, int height)
{
    // The fit overlay reruns analyseSpectrum on the snapshot at paint time, rather than taking a
    // stored profile from the report.
    return paintGraphPlot (
        report.fit.params, report.snapshot, width, height,
        [&] (juce::Graphics& g) { drawHeader (g, juce::Rectangle<int> (0, 0, width, plotHeaderHeight), report); },
        [&] (juce::Graphics& g, const EQGraph& graph)
        { drawFitOverlay (g, graph, assist::detail::analyseSpectrum (report.snapshot)); });
}

juce::Image paintMatchPlot (const MatchPlotReport& report, int width, int height)
{
    // A match plot uses the match's parameter writes with the track's snapshot as the spectrum
    // layer.
    return paintGraphPlot (
        report.files.match.fit.params, report.files.track, width, height,
        [&] (juce::Graphics& g) { drawMatchHeader (g, juce::Rectangle<int> (0, 0, width, plotHeaderHeight), report); },
        [&] (juce::Graphics& g, const EQGraph& graph) { drawMatchOverlay (g, graph, report.files.match); });
}

juce::Result writePng (const juce::Image& image, const juce::File& file)
{
    // The catcher is held for the whole call so that a signal during the write is seen by
    // interruptRequested below.
    const ScopedInterruptCatcher catcher;
    // A folder is refused before any temporary file is made beside it.
    if (file.isDirectory())
        return juce::Result::fail ("is a folder");

    // Hidden (a dot-file), deleted on every early return; moved over the plot only when complete.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        // The stream lives in its own block so it is destroyed, and the file closed, before the
        // temporary file is moved over the target.
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return juce::Result::fail ("can't write here");
        juce::PNGImageFormat png;
        const bool written = png.writeImageToStream (image, *stream);
        // Flushing before reading the status makes a failing buffered write show up in the status
        // check.
        stream->flush();
        if (!written || stream->getStatus().failed())
            return juce::Result::fail ("failed writing");
    }
    // The interrupt check comes after the write and before the replace, so an interrupted write
    // leaves the target as it was while the temporary file is deleted on return.
    if (interruptRequested())
        return juce::Result::fail ("interrupted; nothing was written");
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("can't replace it");
    return juce::Result::ok();
}
} // namespace cli
