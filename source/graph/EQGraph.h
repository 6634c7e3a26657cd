#pragma once

#include "assist/SpectrumCurve.h"
#include "dsp/BandFilterDesign.h"
#include "processor/TavroGlideProcessor.h"
#include "graph/DisplayAnalyzer.h"
#include "graph/SpectrumBackdrop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>

/** The response graph: background and grid, the DROP marker, the pre- and post-processing spectra,
    the selected band's curve, the dynamic ranges, the summed response as it sounds now (with the
    dynamic gains the band stage applies), one node per band and a one-line readout.

    Every paint reads the band parameters afresh and designs each band's filter with the same
    designBandFilter the band stage runs, so the drawn curve is the heard one. What changes only with
    the size and the settings (background, grid, DROP marker, the selected band, the dynamic ranges
    and the static response) is kept in an image under the spectra. The window's tick asks for
    only the areas where the spectra or the live response moved to be drawn again. */
class EQGraph final : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** A band's parameter values as read at one moment: "freq" and "q" in their own units, gains in dB. */
    struct BandValues
    {
        bool on = false;
        int type = bandBell;
        double frequency = 1000.0;
        double gainDb = 0.0;
        double q = 0.707;
        float dynDb = 0.0f;
        int mode = stereoMode;
        bool operator== (const BandValues&) const = default;
    };

    /** The summed response of the eight bands at the points of the summed curve, in dB limited to
        -30..+30: once from the static gains and once with the dynamic bands at the gain the band
        stage applies now. */
    struct SummedResponse
    {
        static constexpr int numSteps = 220;
        static constexpr int numPoints = numSteps + 1;

        std::array<double, numPoints> staticDb{};
        std::array<double, numPoints> liveDb{};
        bool anyBandOn = false;
        bool anyBandDynamic = false; // some band that is on is dynamic
    };

    EQGraph (TavroGlideProcessor& processor, DisplayAnalyzer& pre, DisplayAnalyzer& post);

    ~EQGraph() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    /** The band whose node is nearest to a point, strictly within 18 px, or -1; off bands count too,
        and of two nodes at the same distance the lower band index wins. */
    int bandAt (juce::Point<float> position) const;

    /** Opens the band menu for a band where the pointer is (graph coordinates; at its node when not
        given) and returns at once; the choice is applied when the menu closes, and not at all if
        the graph is gone by then. */
    void showBandMenu (int band);
    void showBandMenu (int band, juce::Point<float> position);
    /** Opens, at a spot with no node, the menu offering to add a band there. */
    void showEmptySpotMenu (juce::Point<float> position);
    /** The empty spot's menu: addBandItemId, disabled when every band is on. */
    juce::PopupMenu createEmptySpotMenu (juce::Point<float> position) const;
    /** Switches on the off band whose node is nearest across, at the frequency and (gain types)
        the gain of the position, as one edit; nothing when every band is on. */
    void addBandAt (juce::Point<float> position);
    /** The off band whose node lies nearest across to x (ties to the lower index), or -1. */
    int nearestOffBand (float x) const;
    /** The band menu: the seven types (item id = type + 1, the current type ticked), a separator and
        toggleBandItemId, "Disable band" or "Enable band". */
    juce::PopupMenu createBandMenu (int band) const;
    /** Applies a band menu result: 0 (dismissed) changes nothing; toggleBandItemId switches the band
        on or off; 1..7 set the type. Any choice then selects the band and tells both callbacks. */
    void applyBandMenuResult (int band, int result);

    static constexpr int toggleBandItemId = 100;
    static constexpr int invertGainItemId = 101;
    static constexpr int resetBandItemId = 102;
    static constexpr int copyBandItemId = 103;
    static constexpr int pasteBandItemId = 104;
    static constexpr int addBandItemId = 200;

    /** x in pixels of a frequency (Hz): 20 Hz at 0 and 20 kHz at the right edge, logarithmic. */
    float freqToX (double frequency) const noexcept;
    /** Frequency in Hz at x in pixels, limited to 20..20000. */
    double xToFreq (float x) const noexcept;
    /** The response scale's range in dB, one of rangeChoicesDb: the grid is labelled from -range to
        +range, with an eighth of the range to spare above and below. Kept in the state as
        "graphRange", a view setting that undo leaves alone; 24 when the state has none. The spectra
        keep their own scale. */
    int rangeDb() const noexcept { return shownRangeDb; }
    void setRangeDb (int db);
    /** The range menu: one item per choice (firstRangeItemId + its index), the current one ticked. */
    juce::PopupMenu createRangeMenu() const;
    /** Opens the range menu at the range button in the graph's bottom-left corner. */
    void showRangeMenu();
    juce::TextButton& rangeSelector() noexcept { return rangeButton; }

    static constexpr int rangeChoicesDb[] = {6, 12, 24, 30};
    static constexpr int defaultRangeDb = 24;
    static constexpr int firstRangeItemId = 300;

    /** y in pixels of a response in dB: at the default range +27 dB at the top, 0 dB in the middle,
        -27 dB at the bottom. */
    float responseY (double db) const noexcept;
    /** Response in dB at y in pixels; the inverse of responseY. */
    double yToResponseDb (float y) const noexcept;
    /** y in pixels of a spectrum level in dB: -78 dB at the bottom, +12 dB at the top, kept within
        -10..H + 2. */
    float spectrumY (float levelDb) const noexcept;
    /** Frequency in Hz of point i of a curve of numSteps steps: 20 Hz at 0, 20 kHz at numSteps. */
    static double curveFrequency (int point, int numSteps) noexcept;

    /** Current plain value of a band parameter ("on", "type", "freq", "gain", "q", "dyn", "ms"), or 0
        when there is no such parameter. */
    float paramValue (int band, juce::StringRef suffix) const;
    /** The band parameter, or nullptr when there is none. */
    juce::RangedAudioParameter* bandParameter (int band, juce::StringRef suffix) const;
    /** All of a band's parameter values, read now. */
    BandValues bandValues (int band) const;
    /** True when the band is of a gain type and |"dyn"| > 0.05 dB, whether it is on or not. */
    bool isDynamicBand (int band) const;

    /** Note name of a frequency (Hz), 440 Hz being "A3" and 8 Hz "C-2"; empty below 8 Hz or above
        note 135 ("D#9"). */
    static juce::String noteName (double frequency);
    /** The letter a Vowel band at this frequency (Hz) shows: "A", "E", "I", "O" or "U". */
    static juce::String vowelLetter (double frequency);
    /** Response in dB of a band's cascade at a frequency (Hz), as the band stage filters at sampleRate. */
    static double responseDb (const BiquadCascade& cascade, double sampleRate, double frequency) noexcept;

    /** The summed curve's values from the parameters and live band gains as they are now. */
    SummedResponse summedResponse() const;
    /** Centre of a band's node: its frequency across, its static gain up (gain types) or the 0 dB line. */
    juce::Point<float> nodePosition (int band) const;
    /** The readout's text for the dragged band, else the hovered band, else the free mouse position;
        empty when there is nothing to show. */
    juce::String readoutText() const;
    /** Box of the readout at the top right: 240 px wide, wider when the text needs more room. */
    juce::Rectangle<float> readoutArea (const juce::String& text) const;

    /** Listens to a band (0..7) in place of the full signal, or with -1 returns to it. */
    void setListening (int band);
    /** The band the graph listens to, or -1. */
    int listenedBand() const noexcept { return listeningBand; }

    std::function<void (int)> onBandSelected;
    std::function<void()> onBandChanged;
    bool showPre = true;
    bool showPost = true;
    /** The long-term spectra drawn while the assistant has a reference: the reference's, and the
        track's when one was learned or analysed, level-aligned (see longTermDisplayLevels). Without a
        reference nothing is drawn. */
    void setLongTermSpectra (const std::optional<assist::SpectrumCurve>& track,
                             const std::optional<assist::SpectrumCurve>& reference);
    bool showsReferenceSpectrum() const noexcept { return referenceLongTerm.has_value(); }
    /** True when something the graph draws has changed since it was last painted without the graph
        being told: a parameter (automation, undo, the host), a live dynamic gain, the sample rate,
        the range in the state. The window's timer repaints the graph only then, or when a shown
        spectrum moved, so an idle window costs next to nothing. */
    bool needsRepaint() const;

    /** The window's tick: where the graph must be drawn again. Where a shown spectrum or the live
        response moved (by more than a twentieth of a pixel) since it was last drawn, a thin area
        around each; the whole graph when anything else it draws changed; nothing when nothing did.
        The moves it reports are taken as drawn from now on: a paint that covers only part of the
        graph draws the curves as they were last reported, so that what is on screen stays whole. */
    juce::RectangleList<int> areasThatMoved();
    /** Asks for the areas that moved to be drawn again. */
    void repaintWhatMoved();

    /** Outlines the graph while an audio file is dragged over the window. */
    void setDropHighlight (bool shouldHighlight);
    bool isDropHighlighted() const noexcept { return dropHighlight; }

private:
    TavroGlideProcessor& processor;
    DisplayAnalyzer& preAnalyzer;
    DisplayAnalyzer& postAnalyzer;

public:
    // Interaction state: the editor reads selectedBand; the mouse handlers keep the rest.
    int selectedBand = 2;
    int hoverBand = -1;
    int dragBand = -1;
    float dragStartY = 0.0f;
    double dragStartQ = 0.707;
    /** Where the drag's current stretch began: the pointer, the node and the q, and whether Shift
        (a tenth of the speed) and Ctrl (q instead of position) were held. */
    juce::Point<float> dragAnchorPointer, dragAnchorNode;
    double dragAnchorQ = 0.707;
    bool dragFine = false, dragChangesQ = false;
    juce::Point<float> lastMouse;
    bool mouseInside = false;

private:
    /** Writes a plain value to a band parameter through the processor's edit path, within the
        action under way (or as an action of its own); a missing parameter is skipped. */
    void writeParameter (int band, juce::StringRef suffix, float plainValue);
    /** The parameter a vertical drag moves for the band's type now: "gain" or "q". */
    juce::RangedAudioParameter* verticalDragParameter (int band) const;
    /** Opens the drag's edit, with the gestures on "freq" and on "gain" or "q" open throughout. */
    void beginDrag (int band);
    /** Ends the drag's edit, if a drag is under way. */
    void endDrag();
    static juce::String bandEditName (int band, const juce::String& what);
    void anchorDrag (const juce::MouseEvent&);
    juce::PopupMenu::Options menuOptionsAt (juce::Point<float> position);

    /** A band's seven settings as "Copy band" took them, in bandParameterSuffixes order. */
    using BandSettings = std::array<float, std::size (bandParameterSuffixes)>;
    std::optional<BandSettings> copiedBand;

    double sampleRate() const noexcept;
    juce::String bandReadout (int band) const;

    void drawStaticLayers (juce::Graphics& g) const;
    struct PaintInputs;
    struct ShownCurves;
    /** Everything under the curves that move: the background, grid and DROP marker, the layers that
        change only with the settings (the selected band, the dynamic ranges and the static
        response), the spectra over them and, when asked, the live response over those. The
        settings layers are kept in an image, drawn again when the size, the display scale or a
        setting changes; the rest is composed over it into a second image, only where the graph is
        being painted. */
    void drawBackdrop (juce::Graphics& g, const std::array<BandValues, numBands>& bands, double rate,
                       const PaintInputs& inputs, const ShownCurves& curves, bool withLiveResponse);
    /** The rows (points) of the graph composed and copied to the window at a time, at this scale; 0
        for all of a paint at once. */
    static int backdropRunRows (float scale) noexcept;
    SpectrumBackdrop::Colours spectrumColours (int pixelWidth, int pixelHeight, float scale) const;
    void drawSelectedBand (juce::Graphics& g, const std::array<BandValues, numBands>& bands,
                           double rate) const;
    void drawDynamicRanges (juce::Graphics& g, const std::array<BandValues, numBands>& bands,
                            double rate) const;
    void drawStaticResponse (juce::Graphics& g, const SummedResponse& sum) const;
    void drawLiveResponse (juce::Graphics& g, const SummedResponse& sum,
                           const std::array<float, SummedResponse::numPoints>& liveY) const;
    void drawNodes (juce::Graphics& g, const std::array<BandValues, numBands>& bands) const;
    void drawReadout (juce::Graphics& g) const;
    void drawLongTermSpectra (juce::Graphics& g) const;

    SummedResponse sumBands (const std::array<BandValues, numBands>& bands, double rate,
                             const std::array<float, numBands>& liveGainDb) const;
    /** Each band's response at its static settings, at the summed curve's points, kept until its
        settings or the rate change: the tick sums the live curve from these and the dynamic bands'
        live responses alone. */
    struct StaticBandResponse
    {
        BandValues band;
        double rate = 0.0;
        std::array<double, SummedResponse::numPoints> db{};
    };
    mutable std::array<std::optional<StaticBandResponse>, numBands> staticBandResponses;
    std::array<BandValues, numBands> allBandValues() const;

    /** The curves that can move between ticks, in pixels, as last drawn or reported moved. */
    struct ShownCurves
    {
        std::array<float, DisplayAnalyzer::numBins> preY{}, postY{};
        std::array<float, SummedResponse::numPoints> liveY{};
        SummedResponse sum;
        bool valid = false;
    };
    ShownCurves shown;
    void spectrumYs (const DisplayAnalyzer& analyzer, std::array<float, DisplayAnalyzer::numBins>& ys) const;
    void liveYs (const SummedResponse& sum, std::array<float, SummedResponse::numPoints>& ys) const;
    juce::Path bandCurve (const BiquadCascade& cascade, double rate, int numSteps) const;

    juce::Image staticLayers;
    /** A run of composed rows on its way to the window (see drawBackdrop). */
    juce::Image backdrop;
    SpectrumBackdrop::Columns backdropColumns;
    SpectrumBackdrop::Colours backdropColours;
    bool dropHighlight = false;
    juce::TextButton rangeButton;
    int listeningBand = -1;

    /** What a paint reads that can change behind the graph's back, as the last paint saw it. */
    struct PaintInputs
    {
        std::array<float, numBands * std::size (bandParameterSuffixes)> bands{};
        std::array<float, numBands> liveGainDb{};
        double rate = 0.0;
        int range = 0, selected = -1, hover = -1;
        bool pre = true, post = true;
        int width = 0, height = 0;
        bool operator== (const PaintInputs&) const = default;
        /** Equal in everything but the live gains. */
        bool sameSettings (const PaintInputs& other) const noexcept;
    };
    PaintInputs currentPaintInputs() const;
    PaintInputs paintedInputs;
    /** The settings the static layers' image was drawn for. */
    PaintInputs staticLayersKey;
    /** The band parameters' values as the processor keeps them, looked up once. */
    std::array<const std::atomic<float>*, numBands * std::size (bandParameterSuffixes)> bandRawValues{};
    int shownRangeDb = defaultRangeDb;
    /** Follows the range the state holds (a host's restore can change it): the scale, the grid and
        the button's text. */
    void syncRange();
    double responseTopDb() const noexcept { return shownRangeDb * 1.125; }
    /** The largest gain a drag sets: the gain's own limit, or the top of a narrower range. */
    double dragGainLimit() const noexcept;
    using LongTermLevels = std::array<float, assist::numCurvePoints>;
    std::optional<LongTermLevels> trackLongTerm, referenceLongTerm;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQGraph)
};
