/*
 * Draws the equaliser's graph: a logarithmic frequency axis from 20 Hz to 20 kHz, band responses
 * in dB, the pre and post spectra of two DisplayAnalyzers, optional long-term curves, the band
 * nodes and a text readout. paint reads every parameter once into PaintInputs and BandValues, sums
 * the bands' responses in sumBands (which caches each band's static response), then composes a
 * cached image of the setting-dependent layers with the spectra and live response in tiles through
 * SpectrumBackdrop, and draws long-term curves, nodes and readout on top. Between whole paints,
 * areasThatMoved compares the newest curves with those recorded in shown and returns only the
 * rectangles that moved; paintedInputs records which settings were drawn, and any change to them
 * makes the next request cover the whole graph. Band parameters are read through atomic pointers
 * looked up once in the constructor.
 */
#include "graph/EQGraph.h"

#include "graph/LongTermCurve.h"
#include "graph/MovedAreas.h"
#include "graph/SpectrumBackdrop.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "processor/Parameters.h"

#include <algorithm>
#include <cmath>

namespace
{
// The axis spans 20000 / 20 = 1000 times, so a frequency's x is ln(f / 20) / ln(1000) of the
// width: 632 Hz gives about 0.5, the middle.
constexpr double minFrequency = 20.0;
constexpr double maxFrequency = 20000.0;
const double logFrequencySpan = std::log (1000.0);

// The chosen range lives as a property of the processor's state tree under this name, not as a
// parameter.
const juce::Identifier rangeProperty ("graphRange");
// Spectrum scale: -78 dB sits on the bottom edge and 90 dB span the height, so the top is +12 dB
// and -33 dB lands in the middle.
constexpr float spectrumBottomDb = -78.0f;
constexpr float spectrumSpanDb = 90.0f;
// Summed static and live responses are clamped to plus or minus this many dB before they are
// drawn.
constexpr double summedLimitDb = 30.0;
// A dynamic band's loud gain (gain plus its dynamic amount) is clamped to this range before its
// filter is designed.
constexpr double dynamicRangeLimitDb = 30.0;
// A gain band counts as dynamic only when the magnitude of its "dyn" value exceeds this.
constexpr float minDynamicAmountDb = 0.05f;
// A dynamic band whose live gain is within this many dB of its set gain reuses its static response
// in the live sum instead of a new design.
constexpr double liveGainTolerance = 0.01;

// Line segments across the width for the selected band's curve and for each dynamic band's region.
constexpr int selectedCurveSteps = 160;
constexpr int dynamicRangeSteps = 120;
// Curve moves the tick reports: none smaller than this (px), and each widened by the line's half
// width plus a pixel of antialiasing: 1 px spectrum lines, the response's 9 px glow.
constexpr float smallestMovePx = 0.05f;
constexpr float spectrumMovePadPx = 2.0f;
constexpr float responseMovePadPx = 6.0f;

// Frequency of the fixed dashed DROP marker drawn in the static layers.
constexpr float dropFrequency = 200.0f;
/** The live response: a wide faint glow, a narrower one and the line itself. */
constexpr struct
{
    // Multiplied by 0.45 when no band is on, so the flat line shows but dimmer.
    float opacity;
    float thickness;
} liveResponseStrokes[] = {{0.1f, 9.0f}, {0.3f, 4.0f}, {0.95f, 1.8f}};

// Runs across the graph's width from hot at the left edge, through the accent at 55 %, to dark red
// at the right; used for the vector strokes and for the per-column colour table alike.
juce::ColourGradient liveResponseGradient (float width)
{
    juce::ColourGradient gradient (Palette::hot, 0.0f, 0.0f, Palette::darkRed, width, 0.0f, false);
    gradient.addColour (0.55, Palette::accent);
    return gradient;
}

/** The output spectrum's area, from a hot shade near the top through the accent to almost nothing. */
juce::ColourGradient outputAreaGradient (float height)
{
    // Starts at 15 % of the height, so rows above that take the first colour unchanged.
    juce::ColourGradient gradient (Palette::hot.withAlpha (0.2f), 0.0f, height * 0.15f,
                                   Palette::accent.withAlpha (0.02f), 0.0f, height, false);
    gradient.addColour (0.55, Palette::accent.withAlpha (0.1f));
    return gradient;
}

/** The backdrop is composed in tiles of this size (points) where the graph is being painted. */
constexpr int backdropTileWidth = 64;
// Tiles the clip region touches are composed; those it misses are skipped, even inside one run of
// rows.
constexpr int backdropTileHeight = 16;

/** " · ", the separator of the readout's pieces. */
juce::String separator()
{
    return juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
}

// A frequency where a label is drawn under the grid, with its text.
struct GridLabel
{
    double frequency;
    const char* text;
};

// Faint vertical lines; 100 Hz, 1 kHz and 10 kHz appear in both tables, so the major hairline is
// drawn over the faint one.
constexpr double minorGridFrequencies[] = {30,  40,   50,   60,   80,   100,  200,  300,  400,   500,  600,
                                           800, 1000, 2000, 3000, 4000, 5000, 6000, 8000, 10000, 15000};
constexpr double majorGridFrequencies[] = {100, 1000, 10000};
constexpr GridLabel frequencyLabels[] = {{30, "30"},     {50, "50"},    {100, "100"}, {200, "200"},
                                         {500, "500"},   {1000, "1k"},  {2000, "2k"}, {5000, "5k"},
                                         {10000, "10k"}, {15000, "15k"}};

// Zero counts as positive: 0 gives "+0.0", while a negative value keeps its own minus sign.
juce::String signedText (double value, int decimals)
{
    return (value >= 0.0 ? "+" : "") + juce::String (value, decimals);
}

// Vowel bands are labelled with the letter for their frequency; other bands with their one-based
// number, so band 0 shows "1".
juce::String bandNumberOrVowel (const EQGraph::BandValues& band, int index)
{
    return band.type == bandVowel ? EQGraph::vowelLetter (band.frequency) : juce::String (index + 1);
}

// Only gain types can be dynamic, whatever their "dyn" value holds.
bool isDynamic (const EQGraph::BandValues& band) noexcept
{
    // Compared in float, as the band stage does, so a "dyn" of exactly 0.05 stays static in both.
    return isGainType (band.type) && std::abs (band.dynDb) > minDynamicAmountDb;
}

// The static design always uses the band's set gain; live gains are designed separately in
// sumBands.
BiquadCascade designStatic (const EQGraph::BandValues& band, double rate) noexcept
{
    return designBandFilter (band.type, rate, band.frequency, band.gainDb, band.q);
}
} // namespace

// Takes the processor and both analyzers by reference: they must outlive the graph.
EQGraph::EQGraph (TavroGlideProcessor& p, DisplayAnalyzer& pre, DisplayAnalyzer& post)
    : processor (p), preAnalyzer (pre), postAnalyzer (post)
{
    setOpaque (true);
    setWantsKeyboardFocus (false);

    // Flat table ordered band by band, suffixes in bandParameterSuffixes order: entry b * suffixes
    // + s, the layout paramValue indexes.
    size_t i = 0;
    for (int b = 0; b < numBands; ++b)
        for (const auto* suffix : bandParameterSuffixes)
            bandRawValues[i++] = processor.apvts.getRawParameterValue (bandParameterId (b, suffix));

    rangeButton.setTooltip ("The graph's dB range");
    setTooltip ("Drag a node: frequency and gain (Shift: fine, Ctrl: width). Wheel: width. Double-click: "
                "a band on or off, or a new band on an empty spot. Right-click: the band's menu, or add a band. Drop an audio file to fit it.");
    rangeButton.onClick = [this] { showRangeMenu(); };
    addAndMakeVisible (rangeButton);
    // The first call always sets the button text, since the check in syncRange also requires the
    // text to be non-empty.
    syncRange();
}

void EQGraph::syncRange()
{
    // A stored value not among rangeChoicesDb falls back to the default, so an odd value in
    // restored state cannot set the scale.
    const int stored = processor.apvts.state.getProperty (rangeProperty, defaultRangeDb);
    const bool known = std::find (std::begin (rangeChoicesDb), std::end (rangeChoicesDb), stored) != std::end (rangeChoicesDb);
    const int range = known ? stored : defaultRangeDb;
    // Nothing changes when the range is already shown, so paint can call this every time cheaply.
    if (range == shownRangeDb && rangeButton.getButtonText().isNotEmpty())
        return;

    shownRangeDb = range;
    // An empty image has zero size, so the next drawBackdrop redraws the grid and its dB labels at
    // the new range.
    staticLayers = {};
    rangeButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + juce::String (range) + " dB");
    repaint();
}

EQGraph::PaintInputs EQGraph::currentPaintInputs() const
{
    PaintInputs inputs;
    for (size_t i = 0; i < bandRawValues.size(); ++i)
        inputs.bands[i] = bandRawValues[i] != nullptr ? bandRawValues[i]->load (std::memory_order_relaxed) : 0.0f;
    for (int b = 0; b < numBands; ++b)
        inputs.liveGainDb[(size_t) b] = processor.appliedGainDb[(size_t) b].load (std::memory_order_relaxed);
    // Everything that changes what paint draws, apart from the spectra, which areasThatMoved
    // compares separately.
    inputs.rate = sampleRate();
    // The raw stored value, unchecked, so any change to the property counts as a settings change.
    inputs.range = processor.apvts.state.getProperty (rangeProperty, defaultRangeDb);
    inputs.selected = selectedBand;
    inputs.hover = hoverBand;
    inputs.pre = showPre;
    inputs.post = showPost;
    inputs.width = getWidth();
    inputs.height = getHeight();
    return inputs;
}

// Equal apart from the live gains: the other's gains are copied into a copy of this before the
// full comparison.
bool EQGraph::PaintInputs::sameSettings (const PaintInputs& other) const noexcept
{
    auto withOtherGains = *this;
    withOtherGains.liveGainDb = other.liveGainDb;
    return withOtherGains == other;
}

juce::RectangleList<int> EQGraph::areasThatMoved()
{
    // No curves recorded yet, or settings that differ from those drawn, need the whole graph.
    const auto inputs = currentPaintInputs();
    if (!shown.valid || !inputs.sameSettings (paintedInputs))
        return juce::RectangleList<int> (getLocalBounds());

    // Collects the screen rectangles covered by each curve's old and new shape.
    MovedAreas moved (getWidth(), getHeight());
    // Moves too small to see are left out, and then not taken as drawn either, so that they add up.
    const auto takeMoves = [&moved] (auto& shownYs, const auto& newYs, float xStep, float pad)
    {
        // Points that moved 0.05 px or less keep their old y, so a slow drift accumulates until it
        // passes the threshold and is then reported.
        const auto before = shownYs;
        for (size_t i = 0; i < shownYs.size(); ++i)
            if (std::abs (newYs[i] - shownYs[i]) > smallestMovePx)
                shownYs[i] = newYs[i];
        moved.addMove (before.data(), shownYs.data(), (int) shownYs.size(), xStep, pad);
    };

    std::array<float, DisplayAnalyzer::numBins> spectrum;
    // The 240 bins are spread evenly over the width, 239 gaps: a 478 px wide graph puts a bin
    // every 2 px.
    const float binStep = (float) getWidth() / (float) (DisplayAnalyzer::numBins - 1);
    // Hidden spectra are neither compared nor reported.
    if (showPre)
    {
        spectrumYs (preAnalyzer, spectrum);
        takeMoves (shown.preY, spectrum, binStep, spectrumMovePadPx);
    }
    if (showPost)
    {
        spectrumYs (postAnalyzer, spectrum);
        takeMoves (shown.postY, spectrum, binStep, spectrumMovePadPx);
    }
    // Only the live curve depends on live gains; the settings are equal here, so the static sums
    // are unchanged.
    if (inputs.liveGainDb != paintedInputs.liveGainDb)
    {
        shown.sum = sumBands (allBandValues(), sampleRate(), inputs.liveGainDb);
        std::array<float, SummedResponse::numPoints> live;
        liveYs (shown.sum, live);
        takeMoves (shown.liveY, live, (float) getWidth() / (float) SummedResponse::numSteps, responseMovePadPx);
        // Recorded as drawn now, so later ticks compare against these gains.
        paintedInputs.liveGainDb = inputs.liveGainDb;
    }
    return moved.areas();
}

void EQGraph::repaintWhatMoved()
{
    // Each rectangle is repainted on its own, so a few thin areas far apart do not repaint
    // everything between them.
    for (const auto& area : areasThatMoved())
        repaint (area);
}

std::array<EQGraph::BandValues, numBands> EQGraph::allBandValues() const
{
    std::array<BandValues, numBands> bands;
    for (int b = 0; b < numBands; ++b)
        bands[(size_t) b] = bandValues (b);
    return bands;
}

void EQGraph::spectrumYs (const DisplayAnalyzer& analyzer, std::array<float, DisplayAnalyzer::numBins>& ys) const
{
    for (size_t i = 0; i < ys.size(); ++i)
        ys[i] = spectrumY (analyzer.binDb[i]);
}

void EQGraph::liveYs (const SummedResponse& sum, std::array<float, SummedResponse::numPoints>& ys) const
{
    const auto height = (float) getHeight();
    for (size_t i = 0; i < ys.size(); ++i)
        ys[i] = std::clamp (responseY (sum.liveDb[i]), -30.0f, height + 30.0f);
}

bool EQGraph::needsRepaint() const
{
    // Compares every input including live gains; the spectra are not part of the inputs.
    return !(currentPaintInputs() == paintedInputs);
}

void EQGraph::setRangeDb (int db)
{
    // syncRange validates the value and updates the button and cached layers.
    processor.apvts.state.setProperty (rangeProperty, db, nullptr);
    syncRange();
}

juce::PopupMenu EQGraph::createRangeMenu() const
{
    juce::PopupMenu menu;
    // The menu takes the graph's look-and-feel; ids start at firstRangeItemId and the shown range
    // is ticked.
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader ("Graph range");
    for (int i = 0; i < (int) std::size (rangeChoicesDb); ++i)
        menu.addItem (firstRangeItemId + i,
                      juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + juce::String (rangeChoicesDb[i]) + " dB", true,
                      rangeChoicesDb[i] == shownRangeDb);
    return menu;
}

void EQGraph::showRangeMenu()
{
    // Asynchronous: the SafePointer yields null if the graph was deleted before the choice, and
    // results that map to no choice are ignored.
    createRangeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&rangeButton),
                                     [safeThis = juce::Component::SafePointer<EQGraph> (this)] (int result)
                                     {
                                         const int index = result - firstRangeItemId;
                                         if (safeThis != nullptr && index >= 0 && index < (int) std::size (rangeChoicesDb))
                                             safeThis->setRangeDb (rangeChoicesDb[index]);
                                     });
}

EQGraph::~EQGraph()
{
    // A window closed in the middle of a drag must not leave the host waiting for the gestures' ends,
    // nor the plug-in playing one band.
    endDrag();
    setListening (-1);
}

//==============================================================================
float EQGraph::freqToX (double frequency) const noexcept
{
    // Frequencies outside 20 Hz to 20 kHz land on the edges.
    const double f = std::clamp (frequency, minFrequency, maxFrequency);
    return (float) (std::log (f / minFrequency) / logFrequencySpan * getWidth());
}

double EQGraph::xToFreq (float x) const noexcept
{
    const double width = getWidth();
    // The inverse of freqToX: x at half width gives 20 * 1000^0.5, about 632 Hz; a zero width
    // gives 20 Hz.
    const double proportion = width > 0.0 ? std::clamp ((double) x / width, 0.0, 1.0) : 0.0;
    return minFrequency * std::pow (1000.0, proportion);
}

float EQGraph::responseY (double db) const noexcept
{
    const double height = getHeight();
    // +responseTopDb() maps to the top edge, its negative to the bottom, 0 dB to the middle: with
    // a top of 12 dB, +6 dB lies at a quarter of the height.
    return (float) (height - (db + responseTopDb()) * height / (2.0 * responseTopDb()));
}

double EQGraph::yToResponseDb (float y) const noexcept
{
    const double height = getHeight();
    // The inverse of responseY; a zero height reads as 0 dB instead of dividing by zero.
    return height > 0.0 ? ((double) y - height) * (2.0 * responseTopDb()) / (0.0 - height) - responseTopDb() : 0.0;
}

float EQGraph::spectrumY (float levelDb) const noexcept
{
    const auto height = (float) getHeight();
    const float y = height - (levelDb - spectrumBottomDb) * height / spectrumSpanDb;
    // Levels above +12 dB stop 10 px above the top and those under the floor 2 px below the
    // bottom, just out of view.
    return std::clamp (y, -10.0f, height + 2.0f);
}

double EQGraph::curveFrequency (int point, int numSteps) noexcept
{
    // Point 0 is 20 Hz and point numSteps 20 kHz, spaced evenly in log frequency: with 160 steps,
    // point 80 is about 632 Hz.
    return minFrequency * std::pow (1000.0, (double) point / numSteps);
}

//==============================================================================
float EQGraph::paramValue (int band, juce::StringRef suffix) const
{
    // The values the constructor looked up: every paint reads them all, and building an ID and
    // finding it in the tree each time was a measurable part of a tick.
    constexpr auto perBand = std::size (bandParameterSuffixes);
    // Linear search for the suffix's position; a band outside 0..numBands-1 or a missing parameter
    // reads 0, and an unknown suffix asserts.
    for (size_t s = 0; s < perBand; ++s)
        if (suffix == juce::StringRef (bandParameterSuffixes[s]))
        {
            const auto* value = band >= 0 && band < numBands ? bandRawValues[(size_t) band * perBand + s] : nullptr;
            return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
        }
    jassertfalse;
    return 0.0f;
}

juce::RangedAudioParameter* EQGraph::bandParameter (int band, juce::StringRef suffix) const
{
    return processor.apvts.getParameter (bandParameterId (band, suffix));
}

EQGraph::BandValues EQGraph::bandValues (int band) const
{
    BandValues v;
    // A value above 0.5 counts as on.
    v.on = paramValue (band, "on") > 0.5f;
    // Choice parameters arrive as floats and are truncated to their index.
    v.type = (int) paramValue (band, "type");
    v.frequency = paramValue (band, "freq");
    v.gainDb = paramValue (band, "gain");
    v.q = paramValue (band, "q");
    v.dynDb = paramValue (band, "dyn");
    v.mode = (int) paramValue (band, "ms");
    return v;
}

bool EQGraph::isDynamicBand (int band) const
{
    return isDynamic (bandValues (band));
}

double EQGraph::sampleRate() const noexcept
{
    // Relaxed atomic read: the value may change on another thread between calls.
    return processor.currentSampleRate.load (std::memory_order_relaxed);
}

//==============================================================================
juce::String EQGraph::noteName (double frequency)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

    // Written as a negation so NaN is rejected along with anything below 8 Hz.
    if (!(frequency >= 8.0))
        return {};
    // Note number with 440 Hz as 69, twelve per octave.
    const double note = std::log2 (frequency / 440.0) * 12.0 + 69.0;
    // Decided before rounding, so an absurd frequency cannot overflow the note number.
    if (!(note >= -0.5 && note < 135.5))
        return {};
    // The octave is n / 12 - 2, so 440 Hz gives "A3" and 8 Hz, about note -0.4, rounds to 0 and
    // gives "C-2".
    const long n = std::lround (note);
    if (n < 0 || n > 135)
        return {};
    return juce::String (names[n % 12]) + juce::String (n / 12 - 2);
}

juce::String EQGraph::vowelLetter (double frequency)
{
    static const char* const letters[] = {"A", "E", "I", "O", "U"};
    const double f = std::clamp (frequency, minFrequency, maxFrequency);
    // The log axis is split at five evenly spaced points: 20 Hz gives "A", about 632 Hz (half way)
    // "I", 20 kHz "U".
    const long k = std::clamp (std::lround (std::log (f / minFrequency) / logFrequencySpan * 4.0), 0L, 4L);
    return letters[k];
}

double EQGraph::responseDb (const BiquadCascade& cascade, double rate, double frequency) noexcept
{
    return cascadeMagnitudeDb (cascade, rate, frequency);
}

//==============================================================================
EQGraph::SummedResponse EQGraph::summedResponse() const
{
    // Uses the current live gains from the processor, not those recorded for the last paint.
    return sumBands (allBandValues(), sampleRate(), currentPaintInputs().liveGainDb);
}

EQGraph::SummedResponse EQGraph::sumBands (const std::array<BandValues, numBands>& bands, double rate,
                                           const std::array<float, numBands>& liveGainDb) const
{
    SummedResponse sum;
    // A null entry marks a band that is off and adds nothing to either sum.
    std::array<const std::array<double, SummedResponse::numPoints>*, numBands> staticDb{};
    std::array<BiquadCascade, numBands> liveCascades{};
    std::array<bool, numBands> liveDiffers{};

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto& band = bands[b];
        if (!band.on)
            continue; // an empty cascade contributes 0 dB

        sum.anyBandOn = true;
        // Each band's static response is kept until its values or the sample rate change, so a
        // paint with unchanged settings designs no static filters.
        auto& kept = staticBandResponses[b];
        if (!kept.has_value() || !(kept->band == band) || kept->rate != rate)
        {
            kept = StaticBandResponse { band, rate, {} };
            const auto cascade = designStatic (band, rate);
            for (int i = 0; i < SummedResponse::numPoints; ++i)
                kept->db[(size_t) i] = responseDb (cascade, rate, curveFrequency (i, SummedResponse::numSteps));
        }
        staticDb[b] = &kept->db;

        // Only dynamic bands get a separate live design, and only when the live gain differs from
        // the set gain by more than 0.01 dB.
        if (isDynamic (band))
        {
            sum.anyBandDynamic = true;
            const double liveGain = liveGainDb[b];
            if (std::abs (liveGain - band.gainDb) > liveGainTolerance)
            {
                liveCascades[b] = designBandFilter (band.type, rate, band.frequency, liveGain, band.q);
                liveDiffers[b] = true;
            }
        }
    }

    // Adding the bands' dB at each point gives the cascade's total response, since the bands'
    // magnitudes multiply.
    for (int i = 0; i < SummedResponse::numPoints; ++i)
    {
        const auto point = (size_t) i;
        const double f = curveFrequency (i, SummedResponse::numSteps);
        double staticSum = 0.0;
        double liveSum = 0.0;
        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            if (staticDb[b] == nullptr)
                continue;
            const double bandDb = (*staticDb[b])[point];
            staticSum += bandDb;
            // A band whose live gain equals its static gain has the same response in both sums.
            liveSum += liveDiffers[b] ? responseDb (liveCascades[b], rate, f) : bandDb;
        }
        sum.staticDb[point] = std::clamp (staticSum, -summedLimitDb, summedLimitDb);
        sum.liveDb[point] = std::clamp (liveSum, -summedLimitDb, summedLimitDb);
    }
    return sum;
}

juce::Point<float> EQGraph::nodePosition (int band) const
{
    const auto values = bandValues (band);
    // Bands without gain sit on the vertical middle whatever their gain value.
    const float y = isGainType (values.type) ? responseY (values.gainDb) : (float) getHeight() * 0.5f;
    return {freqToX (values.frequency), y};
}

//==============================================================================
juce::String EQGraph::bandReadout (int band) const
{
    const auto v = bandValues (band);
    juce::String text;
    // Vowel readout: its letter and its gain value as an amount; other types show frequency, note
    // name, gain for gain types and Q.
    if (v.type == bandVowel)
    {
        text = "VOWEL " + vowelLetter (v.frequency) + "   AMOUNT " + juce::String (v.gainDb, 1) + " dB";
    }
    else
    {
        text = formatFrequency (v.frequency);
        const auto note = noteName (v.frequency);
        if (note.isNotEmpty())
            text << separator() << note;
        if (isGainType (v.type))
            text << "   " << signedText (v.gainDb, 1) << " dB";
        text << "   Q " << juce::String (v.q, 2);
    }
    // Any dynamic band appends its signed dynamic amount.
    if (isDynamic (v))
        text << "   DYN " << signedText (v.dynDb, 1);
    return text;
}

juce::String EQGraph::readoutText() const
{
    // The dragged band wins over the hovered one; with neither, the pointer's frequency is shown
    // while it is inside, else nothing.
    if (dragBand >= 0 && dragBand < numBands)
        return bandReadout (dragBand);
    if (hoverBand >= 0 && hoverBand < numBands)
        return bandReadout (hoverBand);
    if (!mouseInside)
        return {};

    const double frequency = xToFreq (lastMouse.x);
    auto text = formatFrequency (frequency);
    const auto note = noteName (frequency);
    if (note.isNotEmpty())
        text << separator() << note;
    return text;
}

//==============================================================================
void EQGraph::resized()
{
    // Both caches hold pixel-sized data and are rebuilt lazily at the new size; the range button
    // sits 4 px in from the bottom-left.
    staticLayers = {};
    backdropColours = {};
    rangeButton.setBounds (4, getHeight() - 19, 50, 16);
}

void EQGraph::paint (juce::Graphics& g)
{
    // Picks up a range property changed without setRangeDb.
    syncRange();
    // Everything that depends on the parameters is read once here and drawn from these values.
    const auto inputs = currentPaintInputs();
    const double rate = sampleRate();
    const auto bands = allBandValues();

    // A paint of the whole graph draws everything as it is now and takes that as drawn. A paint of
    // a part draws the curves as the tick last took them, so that it joins the parts left alone;
    // if a setting changed meanwhile it draws the new one, and the next tick asks for the whole.
    const bool whole = g.getClipBounds().contains (getLocalBounds());
    // A part paint with unchanged settings uses the curves areasThatMoved recorded; with changed
    // settings it computes fresh ones but records them only if none were recorded yet.
    const bool settingsAsShown = shown.valid && inputs.sameSettings (paintedInputs);
    ShownCurves fresh;
    if (whole || !settingsAsShown)
    {
        spectrumYs (preAnalyzer, fresh.preY);
        spectrumYs (postAnalyzer, fresh.postY);
        fresh.sum = sumBands (bands, rate, inputs.liveGainDb);
        liveYs (fresh.sum, fresh.liveY);
        fresh.valid = true;
        if (whole || !shown.valid)
        {
            shown = fresh;
            paintedInputs = inputs;
        }
    }
    const auto& curves = fresh.valid ? fresh : shown;

    // The live response is composed with the spectra, unless the long-term spectra lie between.
    const bool liveResponseInBackdrop = !referenceLongTerm.has_value();
    // Painting order: composed backdrop, long-term curves over it, then the live response in that
    // case, nodes, and the readout on top.
    drawBackdrop (g, bands, rate, inputs, curves, liveResponseInBackdrop);
    drawLongTermSpectra (g);
    if (!liveResponseInBackdrop)
        drawLiveResponse (g, curves.sum, curves.liveY);
    drawNodes (g, bands);
    drawReadout (g);

    if (dropHighlight)
    {
        // An audio file is being dragged over the window: the graph shows where it goes.
        g.setColour (Palette::hot.withAlpha (0.08f));
        g.fillRect (getLocalBounds());
        g.setColour (Palette::hot.withAlpha (0.7f));
        g.drawRect (getLocalBounds(), 2);
    }
}

void EQGraph::setLongTermSpectra (const std::optional<assist::SpectrumCurve>& track,
                                  const std::optional<assist::SpectrumCurve>& reference)
{
    // Nothing is kept without a reference: a track alone is dropped and drawLongTermSpectra draws
    // nothing.
    referenceLongTerm.reset();
    trackLongTerm.reset();
    if (reference.has_value())
    {
        referenceLongTerm = longTermDisplayLevels (*reference);
        if (track.has_value())
            trackLongTerm = longTermDisplayLevels (*track);
    }
    repaint();
}

void EQGraph::drawLongTermSpectra (juce::Graphics& g) const
{
    if (!referenceLongTerm.has_value())
        return;

    // Absent levels end the current subpath, so gaps show as breaks instead of lines across them.
    auto curvePath = [this] (const LongTermLevels& levels)
    {
        juce::Path path;
        bool drawing = false;
        for (int i = 0; i < assist::numCurvePoints; ++i)
        {
            if (levels[(size_t) i] <= assist::absentLevelDb)
            {
                drawing = false;
                continue;
            }
            const juce::Point<float> point (freqToX (assist::curvePointHz (i)), spectrumY (levels[(size_t) i]));
            if (drawing)
                path.lineTo (point);
            else
                path.startNewSubPath (point);
            drawing = true;
        }
        return path;
    };

    const auto referenceColour = Palette::textColour.withAlpha (0.75f);
    const auto trackColour = Palette::orange.withAlpha (0.7f);
    juce::PathStrokeType stroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    if (trackLongTerm.has_value())
    {
        g.setColour (trackColour);
        g.strokePath (curvePath (*trackLongTerm), stroke);
    }

    // The reference is dashed, 6 px on and 4 off; the track is a solid line.
    juce::Path dashed;
    const float dashes[] = {6.0f, 4.0f};
    stroke.createDashedStroke (dashed, curvePath (*referenceLongTerm), dashes, 2);
    g.setColour (referenceColour);
    g.fillPath (dashed);

    // A small legend near the top-left corner, clear of the dB labels, names the two curves.
    g.setFont (monoFont (9.0f));
    // Each entry advances x by an estimate of 6 px per character: "REFERENCE" moves it by 24 + 54
    // + 16 to 142.
    float x = 48.0f;
    const float y = 12.0f;
    auto legendEntry = [&g, &x, y] (juce::Colour colour, bool dashedLine, const juce::String& name)
    {
        g.setColour (colour);
        if (dashedLine)
            for (float d = 0.0f; d < 18.0f; d += 7.0f)
                g.fillRect (x + d, y - 0.8f, 4.0f, 1.6f);
        else
            g.fillRect (x, y - 0.8f, 18.0f, 1.6f);
        g.drawText (name, juce::Rectangle<float> (x + 24.0f, y - 7.0f, 80.0f, 14.0f), juce::Justification::centredLeft);
        x += 24.0f + (float) name.length() * 6.0f + 16.0f;
    };
    legendEntry (referenceColour, true, "REFERENCE");
    if (trackLongTerm.has_value())
        legendEntry (trackColour, false, "TRACK");
}

void EQGraph::setDropHighlight (bool shouldHighlight)
{
    if (dropHighlight != shouldHighlight)
    {
        dropHighlight = shouldHighlight;
        repaint();
    }
}

void EQGraph::drawBackdrop (juce::Graphics& g, const std::array<BandValues, numBands>& bands, double rate,
                            const PaintInputs& inputs, const ShownCurves& curves, bool withLiveResponse)
{
    // Layers are built in physical pixels: a graph 800 wide at scale 2 gives an image 1600 wide.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int pixelWidth = juce::roundToInt ((float) getWidth() * scale);
    const int pixelHeight = juce::roundToInt ((float) getHeight() * scale);
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return;

    // The bands' own layers change only with the settings; the pointer's hover and the live gains
    // do not touch them.
    auto key = inputs;
    // With hover and live gains cleared, the key changes only with settings, selection, spectrum
    // visibility, rate or size.
    key.hover = -1;
    key.liveGainDb = {};
    const bool newSize = staticLayers.getWidth() != pixelWidth || staticLayers.getHeight() != pixelHeight;
    if (newSize || !(key == staticLayersKey))
    {
        staticLayers = juce::Image (juce::Image::ARGB, pixelWidth, pixelHeight, false);
        juce::Graphics imageGraphics (staticLayers);
        imageGraphics.addTransform (juce::AffineTransform::scale (scale));
        // Grid, selected band, dynamic regions and the dashed static sum: everything that depends
        // on settings alone.
        drawStaticLayers (imageGraphics);
        drawSelectedBand (imageGraphics, bands, rate);
        drawDynamicRanges (imageGraphics, bands, rate);
        drawStaticResponse (imageGraphics, curves.sum);
        staticLayersKey = key;
    }

    // Only the part being painted is composed, in tiles, so that a paint of a few thin areas far
    // apart does not compose everything between them.
    const auto clip = g.getClipBounds();
    const auto width = (float) getWidth();
    const int numBins = DisplayAnalyzer::numBins;
    // Per-column tables of where each curve lies, filled afresh each paint from the curves chosen
    // in paint.
    auto& columns = backdropColumns;
    columns.inputTop.clear();
    columns.outputTop.clear();
    columns.outputLine.clear();
    if (showPre)
        SpectrumBackdrop::curveTops (curves.preY.data(), numBins, width, scale, pixelWidth, columns.inputTop);
    if (showPost)
    {
        SpectrumBackdrop::curveTops (curves.postY.data(), numBins, width, scale, pixelWidth, columns.outputTop);
        SpectrumBackdrop::lineBand (curves.postY.data(), numBins, width, scale, pixelWidth, scale, columns.outputLine);
    }
    // With the long-term curves shown the live response is drawn later as vector strokes, so no
    // stroke columns are made here.
    columns.strokes.resize (withLiveResponse ? std::size (liveResponseStrokes) : 0);
    const float visibility = curves.sum.anyBandOn ? 1.0f : 0.45f;
    std::array<float, std::size (liveResponseStrokes)> thicknesses;
    std::array<SpectrumBackdrop::Band*, std::size (liveResponseStrokes)> strokeBands;
    for (size_t i = 0; i < columns.strokes.size(); ++i)
    {
        thicknesses[i] = liveResponseStrokes[i].thickness * scale;
        strokeBands[i] = &columns.strokes[i].band;
        // Opacity in 256ths: the middle stroke at full visibility is 0.3 * 256, rounded to 77.
        columns.strokes[i].opacity = (std::uint32_t) juce::roundToInt (visibility * liveResponseStrokes[i].opacity * 256.0f);
    }
    SpectrumBackdrop::lineBands (curves.liveY.data(), SummedResponse::numPoints, width, scale, pixelWidth,
                                 std::span (thicknesses).first (columns.strokes.size()),
                                 std::span (strokeBands).first (columns.strokes.size()));
    // Row and column colour tables are rebuilt only when their pixel sizes no longer match.
    if (backdropColours.outputAreaByRow.size() != (size_t) pixelHeight
        || backdropColours.strokesByColumn.size() != (size_t) pixelWidth)
        backdropColours = spectrumColours (pixelWidth, pixelHeight, scale);
    // The part being painted is composed a run of rows at a time into a small image, which is copied
    // to the window while its pixels are still in the processor's cache: an image of the whole graph
    // went out to memory and was read back from there for the copy.
    const int runRows = backdropRunRows (scale);
    for (int runTop = clip.getY(); runTop < clip.getBottom();)
    {
        // Runs end on multiples of runRows: with 64 rows and a clip from 10 to 150 the runs are
        // 10-64, 64-128 and 128-150.
        const int runBottom = runRows > 0 ? std::min (clip.getBottom(), (runTop / runRows + 1) * runRows) : clip.getBottom();
        // Rows in physical pixels, widened outwards so a run covers every pixel it touches.
        const int firstPixelRow = (int) std::floor ((float) runTop * scale);
        const int pixelRows = (int) std::ceil ((float) runBottom * scale) - firstPixelRow;
        // The scratch image is reused while wide and tall enough, so most paints allocate nothing.
        if (backdrop.getWidth() != pixelWidth || backdrop.getHeight() < pixelRows)
            backdrop = juce::Image (juce::Image::ARGB, pixelWidth, pixelRows, false);
        for (int y = runTop; y < runBottom; y += backdropTileHeight)
        {
            // Tiles in the part being painted, side by side, are composed as one strip.
            const auto band = juce::Rectangle<int> (clip.getX(), y, clip.getWidth(), std::min (backdropTileHeight, runBottom - y));
            // stripStart marks the first painted tile of the current strip; an unpainted tile or
            // the row's end closes it.
            int stripStart = -1;
            for (int x = band.getX(); x < band.getRight(); x += backdropTileWidth)
            {
                const auto tile = band.withX (x).withWidth (backdropTileWidth).getIntersection (band);
                const bool painted = g.clipRegionIntersects (tile);
                if (painted && stripStart < 0)
                    stripStart = x;
                if (stripStart >= 0 && (!painted || tile.getRight() == band.getRight()))
                {
                    const auto strip = band.withLeft (stripStart).withRight (painted ? tile.getRight() : x);
                    SpectrumBackdrop::compose (staticLayers, backdrop, (strip.toFloat() * scale).getSmallestIntegerContainer(),
                                               backdropColumns, backdropColours, firstPixelRow);
                    stripStart = -1;
                }
            }
        }

        const juce::Graphics::ScopedSaveState saved (g);
        // Drawing is clipped to the run's rows, so pixels of the scratch image outside them are
        // not copied.
        if (g.reduceClipRegion (clip.withTop (runTop).withBottom (runBottom)))
        {
            if (juce::approximatelyEqual (scale, 1.0f))
                g.drawImageAt (backdrop, 0, firstPixelRow);
            else
                g.drawImageTransformed (backdrop, juce::AffineTransform::translation (0.0f, (float) firstPixelRow).scaled (1.0f / scale));
        }
        runTop = runBottom;
    }
}

int EQGraph::backdropRunRows (float scale) noexcept
{
    // As many rows as keep a run within about 64 rows of pixels, in whole tiles, and only where a
    // run's edge falls on a whole pixel: otherwise the pixel two runs share would be drawn twice,
    // each time in part. Without such a size the part being painted is composed in one run.
    for (const int rows : { 64, 32, 16 })
    {
        const float pixels = (float) rows * scale;
        // At scale 1.5, 64 rows are 96 pixels, too many, and 32 rows give 48 whole pixels, so 32;
        // at 1.3 none give whole pixels and 0 is returned.
        if (pixels <= 64.0f && juce::approximatelyEqual (pixels, std::round (pixels)))
            return rows;
    }
    return 0;
}

SpectrumBackdrop::Colours EQGraph::spectrumColours (int pixelWidth, int pixelHeight, float scale) const
{
    // The input spectrum is a faint shade; the output's area runs from the hot colour near the top
    // through the accent to almost nothing at the bottom, and its edge is a hot line. The live
    // response runs from hot on the left through the accent to dark red.
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto outputFill = outputAreaGradient (height);
    const auto response = liveResponseGradient (width);

    SpectrumBackdrop::Colours colours;
    colours.inputArea = Palette::dimText.withAlpha (0.14f).getPixelARGB();
    colours.outputLine = Palette::hot.withAlpha (0.35f).getPixelARGB();
    colours.outputAreaByRow.resize ((size_t) std::max (0, pixelHeight));
    for (size_t row = 0; row < colours.outputAreaByRow.size(); ++row)
    {
        // Each row takes the colour at its centre in logical coordinates, clamped to the
        // gradient's ends.
        const float y = ((float) row + 0.5f) / scale;
        const double position = std::clamp ((y - outputFill.point1.y) / (outputFill.point2.y - outputFill.point1.y), 0.0f, 1.0f);
        colours.outputAreaByRow[row] = outputFill.getColourAtPosition (position).getPixelARGB();
    }
    colours.strokesByColumn.resize ((size_t) std::max (0, pixelWidth));
    for (size_t column = 0; column < colours.strokesByColumn.size(); ++column)
    {
        const float x = ((float) column + 0.5f) / scale;
        // Column centres in logical coordinates; a zero width takes the left colour.
        const double position = width > 0.0f ? std::clamp (x / width, 0.0f, 1.0f) : 0.0;
        colours.strokesByColumn[column] = response.getColourAtPosition (position).getPixelARGB();
    }
    return colours;
}

void EQGraph::drawStaticLayers (juce::Graphics& g) const
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto bottom = getHeight();

    g.setGradientFill (juce::ColourGradient (Palette::deep.brighter (0.06f), width * 0.5f, 0.0f,
                                             Palette::background, width * 0.5f, height, false));
    g.fillAll();

    g.setColour (Palette::faintLine);
    // Vertical lines fall on whole pixels, truncated from freqToX.
    for (double f : minorGridFrequencies)
        g.drawVerticalLine ((int) freqToX (f), 0.0f, height);
    g.setColour (Palette::hairline);
    for (double f : majorGridFrequencies)
        g.drawVerticalLine ((int) freqToX (f), 0.0f, height);

    // Grid lines every eighth of the range, labels every quarter.
    const double gridStep = shownRangeDb / 4.0;
    for (int k = -4; k <= 4; ++k)
    {
        g.setColour (k == 0 ? Palette::hairline : Palette::faintLine);
        g.drawHorizontalLine ((int) responseY (k * gridStep), 0.0f, width);
    }

    g.setFont (uiFont (10.0f, false));
    g.setColour (Palette::dimText.withAlpha (0.7f));
    for (const auto& label : frequencyLabels)
    {
        const int x = (int) freqToX (label.frequency);
        // Labels are 32 px wide, centred on their line and 15 px above the bottom.
        g.drawText (label.text, x - 16, bottom - 15, 32, 12, juce::Justification::centred, true);
    }
    for (int k = -4; k <= 4; k += 2)
    {
        const int db = juce::roundToInt (k * gridStep);
        const int y = (int) responseY (db);
        // Each dB label sits just above its line at the left; only positive values get a "+".
        g.drawText ((db > 0 ? "+" : "") + juce::String (db), 4, y - 12, 28, 11,
                    juce::Justification::centredLeft, true);
    }

    // The fixed DROP marker at 200 Hz.
    const float dropX = freqToX (dropFrequency);
    juce::Path dropLine;
    dropLine.startNewSubPath (dropX, 14.0f);
    dropLine.lineTo (dropX, height);
    juce::Path dashed;
    const float dashes[] = {3.0f, 5.0f};
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, dropLine, dashes, 2);
    g.setColour (Palette::orange.withAlpha (0.3f));
    g.fillPath (dashed);

    g.setFont (uiFont (9.5f, true));
    g.setColour (Palette::orange.withAlpha (0.85f));
    g.drawText ("DROP", (int) dropX - 18, 2, 36, 11, juce::Justification::centred, true);
}

juce::Path EQGraph::bandCurve (const BiquadCascade& cascade, double rate, int numSteps) const
{
    const auto width = (float) getWidth();
    juce::Path curve;
    // Room for every point of the curve plus the few extra segments added after it.
    curve.preallocateSpace (3 * (numSteps + 4));
    for (int i = 0; i <= numSteps; ++i)
    {
        const float x = width * (float) i / (float) numSteps;
        const float y = responseY (responseDb (cascade, rate, curveFrequency (i, numSteps)));
        if (i == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }
    return curve;
}

void EQGraph::drawSelectedBand (juce::Graphics& g, const std::array<BandValues, numBands>& bands,
                                double rate) const
{
    // Only a valid selection of a band that is on draws anything.
    if (selectedBand < 0 || selectedBand >= numBands || !bands[(size_t) selectedBand].on)
        return;

    const auto colour = bandColour[(size_t) selectedBand];
    auto curve = bandCurve (designStatic (bands[(size_t) selectedBand], rate), rate, selectedCurveSteps);
    g.setColour (colour.withAlpha (0.16f));
    g.strokePath (curve,
                  juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const float middle = (float) getHeight() * 0.5f;
    // The curve is closed along the middle line, so the fill covers the area between the response
    // and the middle.
    curve.lineTo ((float) getWidth(), middle);
    curve.lineTo (0.0f, middle);
    curve.closeSubPath();
    g.setColour (colour.withAlpha (0.05f));
    g.fillPath (curve);
}

void EQGraph::drawDynamicRanges (juce::Graphics& g, const std::array<BandValues, numBands>& bands,
                                 double rate) const
{
    const auto width = (float) getWidth();
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto& band = bands[b];
        if (!band.on || !isDynamic (band))
            continue;

        const auto quiet = designStatic (band, rate);
        // The loud end is the set gain plus the dynamic amount: gain +4 with dyn -6 gives -2 dB.
        const double loudGain =
            std::clamp (band.gainDb + (double) band.dynDb, -dynamicRangeLimitDb, dynamicRangeLimitDb);
        const auto loud = designBandFilter (band.type, rate, band.frequency, loudGain, band.q);

        // The region between the band's response at rest and at its full dynamic amount.
        juce::Path region;
        region.preallocateSpace (3 * (2 * dynamicRangeSteps + 4));
        for (int i = 0; i <= dynamicRangeSteps; ++i)
        {
            const float x = width * (float) i / (float) dynamicRangeSteps;
            const float y = responseY (responseDb (quiet, rate, curveFrequency (i, dynamicRangeSteps)));
            if (i == 0)
                region.startNewSubPath (x, y);
            else
                region.lineTo (x, y);
        }
        // Back from right to left along the loud response, so the closed path encloses the region
        // between the two.
        for (int i = dynamicRangeSteps; i >= 0; --i)
        {
            const float x = width * (float) i / (float) dynamicRangeSteps;
            region.lineTo (x, responseY (responseDb (loud, rate, curveFrequency (i, dynamicRangeSteps))));
        }
        region.closeSubPath();

        g.setColour (bandColour[b].withAlpha (0.07f));
        g.fillPath (region);
    }
}

void EQGraph::drawStaticResponse (juce::Graphics& g, const SummedResponse& sum) const
{
    // Without dynamic bands the static sum equals the live one, so it is not drawn.
    if (!sum.anyBandDynamic)
        return;

    // The response the bands would have without their dynamics, as a faint dashed line.
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    juce::Path curve;
    curve.preallocateSpace (3 * (SummedResponse::numPoints + 2));
    for (int i = 0; i < SummedResponse::numPoints; ++i)
    {
        const float x = width * (float) i / (float) SummedResponse::numSteps;
        const float y = std::clamp (responseY (sum.staticDb[(size_t) i]), -30.0f, height + 30.0f);
        if (i == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }
    juce::Path dashed;
    const float dashes[] = {4.0f, 4.0f};
    juce::PathStrokeType (1.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, curve, dashes, 2);
    g.setColour (Palette::textColour.withAlpha (0.18f));
    g.fillPath (dashed);
}

void EQGraph::drawLiveResponse (juce::Graphics& g, const SummedResponse& sum,
                                const std::array<float, SummedResponse::numPoints>& liveY) const
{
    const auto width = (float) getWidth();
    juce::Path live;
    live.preallocateSpace (3 * (SummedResponse::numPoints + 2));
    for (int i = 0; i < SummedResponse::numPoints; ++i)
    {
        const float x = width * (float) i / (float) SummedResponse::numSteps;
        if (i == 0)
            live.startNewSubPath (x, liveY[(size_t) i]);
        else
            live.lineTo (x, liveY[(size_t) i]);
    }

    // The same gradient and opacities as the backdrop's composed strokes, so both ways look alike.
    g.setGradientFill (liveResponseGradient (width));
    const float visibility = sum.anyBandOn ? 1.0f : 0.45f;
    for (const auto& stroke : liveResponseStrokes)
    {
        g.setOpacity (visibility * stroke.opacity);
        g.strokePath (live, juce::PathStrokeType (stroke.thickness, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::butt));
    }
    // Reset, since the opacity set on the context would otherwise apply to the drawing that
    // follows.
    g.setOpacity (1.0f);
}

void EQGraph::drawNodes (juce::Graphics& g, const std::array<BandValues, numBands>& bands) const
{
    const float middle = (float) getHeight() * 0.5f;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        const auto colour = bandColour[(size_t) b];
        const bool selected = b == selectedBand;

        const float x = freqToX (band.frequency);
        const float y = isGainType (band.type) ? responseY (band.gainDb) : middle;
        // The selected node is larger, with a larger label.
        const float r = selected ? 10.0f : 8.0f;
        const juce::Rectangle<float> node (x - r, y - r, 2.0f * r, 2.0f * r);

        // Each node is drawn inside the box around everything it draws (the live gain's mark can
        // lie anywhere above or below it), so its shapes are clipped to that box alone.
        const float liveGainY =
            isDynamic (band) ? responseY (processor.appliedGainDb[(size_t) b].load (std::memory_order_relaxed)) : y;
        // The reach covers the node plus 8 px for the listening ring, the live gain's dot and the
        // mode letter's box.
        const auto reach = node.expanded (8.0f).getUnion ({ x - 3.0f, liveGainY - 3.0f, 6.0f, 6.0f })
                               .getUnion ({ x + r, y - r - 10.0f, 12.0f, 10.0f })
                               .getSmallestIntegerContainer();
        // Nodes the painted region misses are skipped entirely.
        if (!g.clipRegionIntersects (reach))
            continue;
        const juce::Graphics::ScopedSaveState savedState (g);
        g.reduceClipRegion (reach);

        if (b == listeningBand)
        {
            // The band being listened to: a ring around its node.
            g.setColour (Palette::textColour.withAlpha (0.85f));
            g.drawEllipse (node.expanded (6.0f), 1.5f);
        }

        juce::Colour labelColour;
        // A band that is on is a filled disc with a dark label; one that is off is an outlined
        // disc with a coloured label.
        if (band.on)
        {
            if (selected)
            {
                g.setColour (colour.withAlpha (0.25f));
                g.fillEllipse (x - 15.0f, y - 15.0f, 30.0f, 30.0f);
            }
            g.setColour (colour.withAlpha (0.95f));
            g.fillEllipse (node);
            labelColour = Palette::background;
        }
        else
        {
            g.setColour (Palette::panel);
            g.fillEllipse (node);
            g.setColour (colour.withAlpha (0.8f));
            g.drawEllipse (node, 1.2f);
            labelColour = colour.withAlpha (0.75f);
        }

        g.setColour (labelColour);
        g.setFont (uiFont (selected ? 11.0f : 10.0f, true));
        g.drawText (bandNumberOrVowel (band, b), (int) (x - r), (int) (y - r), (int) (2.0f * r),
                    (int) (2.0f * r), juce::Justification::centred, true);

        // Bands that are off show no live gain and no mode letter.
        if (!band.on)
            continue;

        if (isDynamic (band))
        {
            // Where the band's gain is right now, as the band stage applies it.
            g.setColour (colour.withAlpha (0.45f));
            g.drawLine (x, y, x, liveGainY, 1.0f);
            g.setColour (Palette::textColour.withAlpha (0.9f));
            g.fillEllipse (x - 2.5f, liveGainY - 2.5f, 5.0f, 5.0f);
        }

        // Mid or side bands show "M" or "S" at the node's upper right.
        if (band.mode != stereoMode)
        {
            g.setColour (colour.withAlpha (0.95f));
            g.setFont (uiFont (8.0f, true));
            g.drawText (band.mode == midMode ? "M" : "S", (int) x + (int) r, (int) y - (int) r - 10, 12, 10,
                        juce::Justification::centred, true);
        }
    }
}

juce::Rectangle<float> EQGraph::readoutArea (const juce::String& text) const
{
    // 240 px wide at the top right, widened to the left when the text needs it, so the longest
    // readout (a dynamic band's) is never cut short.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (monoFont (11.0f), text, 0.0f, 0.0f);
    // The text's width plus 18 px, never below 240, placed 10 px from the right edge.
    const float boxWidth = juce::jmax (240.0f, glyphs.getBoundingBox (0, -1, true).getWidth() + 18.0f);
    return { (float) getWidth() - 10.0f - boxWidth, 8.0f, boxWidth, 20.0f };
}

void EQGraph::drawReadout (juce::Graphics& g) const
{
    const auto text = readoutText();
    if (text.isEmpty())
        return;

    const auto box = readoutArea (text);
    g.setColour (Palette::background.withAlpha (0.55f));
    g.fillRoundedRectangle (box, 4.0f);
    g.setFont (monoFont (11.0f));
    g.setColour (Palette::textColour.withAlpha (0.9f));
    // Right-aligned 8 px inside the box, so a wider box grows leftwards.
    g.drawText (text, box.withTrimmedRight (8.0f), juce::Justification::centredRight, true);
}
