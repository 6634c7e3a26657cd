/*
 * Builds and drives the plugin window. Everything is laid out in unscaled units inside one content
 * component, which is drawn through a scale transform. Controls write to the processor's
 * parameters through processor.edits(), which also provides undo and redo. A 30 Hz timer pulls
 * analyser, level and parameter state from the processor, repaints only what moved, and resyncs
 * controls that automation, undo or a restored state changed. The static background is cached as
 * an image per layout and per display scale. resized must run before painting, because it sets the
 * areas and the knob positions the background reads.
 */
#include "editor/TavroGlideEditor.h"

#include <cmath>

#include "look/Fonts.h"
#include "look/Palette.h"
#include "processor/Parameters.h"

namespace
{
// These are the unscaled layout size; the stored default window size is this multiplied by the
// scale.
constexpr int defaultWidth = 1180, defaultHeight = 690;
/** Where the header's painted logo and maker line end. */
constexpr int logoRight = 450;
constexpr const char* downloadPage = "https://quorvale.audio/downloads";

struct NamedTip
{
    const char* text;
    const char* tooltip;
};

// Each entry's index is the value written to a band's "type" parameter, so the order must match
// the parameter's choices.
constexpr const char* typeNames[] = {"High Pass", "Low Shelf", "Bell", "Notch", "Vowel", "High Shelf", "Low Pass"};
constexpr const char* modeNames[] = {"Stereo", "Mid", "Side"};
constexpr const char* typeTooltips[] = {"High pass", "Low shelf", "Bell", "Notch", "Vowel (formant morph)",
                                        "High shelf", "Low pass"};
/** Width of the header's animated logo, from the window's left edge. */
constexpr int logoAreaWidth = 60;
// Output RMS above this (about -100 dBFS) counts as sound playing.
constexpr float soundingRms = 1.0e-5f;
// Region level changes smaller than this move nothing the visualiser or the logo draws.
constexpr float visibleLevelStep = 1.0e-4f;

/** How every knob is handled, at the end of its tooltip. */
const juce::String knobHandling = "Drag or wheel; Shift for fine steps; double-click for the default; "
                                  "click the value to type one.";

// Each entry's index is the value written to a band's "ms" parameter, and the order matches
// modeNames.
constexpr NamedTip modeLabels[] = {{"ST", "Process in stereo"},
                                   {"M", "Process mid (center) only"},
                                   {"S", "Process side (width) only"}};
// Indices 0..2 are the fit strengths that setFitStrength and getFitStrength use.
constexpr NamedTip strengthLabels[] = {{"SOFT", "Gentle correction (~65 %)"},
                                       {"NORMAL", "Full correction"},
                                       {"DEEP", "Deeper correction (~135 %)"}};

/** Width of a text as laid out in one line, trailing blanks included. */
float measuredWidth (const juce::Font& font, const juce::String& text)
{
    // Laying the text out as glyphs and including whitespace makes "TAVRO " keep its trailing
    // space, which sets the gap before "GLIDE".
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

// Creates every control, wires it to the processor, restores the stored scale and size, and starts
// the refresh timer. The order matters near the end, as the comments there explain.
TavroGlideEditor::TavroGlideEditor (TavroGlideProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    // This must be undone in the destructor before lookAndFeel, a member, is destroyed.
    setLookAndFeel (&lookAndFeel);
    // The window paints every pixel (its background first), so nothing behind it is ever drawn and
    // the region it repaints need not be cleared first.
    setOpaque (true);
    // Everything is laid out at the window's own size divided by the scale, then drawn scaled.
    content.onPaint = [this] (juce::Graphics& g) { paintContent (g); };
    // Its background image covers all of it, so the window's own fill is left out behind it.
    content.setOpaque (true);
    // All controls are children of content, not of the editor, so they share its scale transform.
    addAndMakeVisible (content);

    content.addAndMakeVisible (graph);
    // Selecting a node in the graph rebinds the band panel; changing a band refreshes it.
    graph.onBandSelected = [this] (int band) { attachBand (band); };
    graph.onBandChanged = [this] { refreshBandPanel(); };

    bandLabel.setFont (uiFont (12.5f, true));
    bandLabel.setJustificationType (juce::Justification::centredLeft);
    content.addAndMakeVisible (bandLabel);

    for (int t = 0; t < (int) typeButtons.size(); ++t)
    {
        // The icon index is t + 1, so button t shows the type with parameter value t.
        auto button = std::make_unique<IconButton> (t + 1, Palette::hot);
        button->setTooltip (typeTooltips[t]);
        button->onClick = [this, t]
        {
            // The type change is written as a named edit, then the panel updates, because the
            // chosen type changes which knobs apply.
            writeBandParameter (juce::String ("type: ") + typeNames[t], "type", (float) t);
            refreshBandPanel();
        };
        content.addAndMakeVisible (*button);
        typeButtons[(size_t) t] = std::move (button);
    }

    bandOnButton.setClickingTogglesState (true);
    bandOnButton.setTooltip ("Switch the selected band on or off (Delete or Backspace switches it off)");
    bandOnButton.onClick = [this]
    {
        const bool on = bandOnButton.getToggleState();
        writeBandParameter (on ? "on" : "off", "on", on ? 1.0f : 0.0f);
    };
    content.addAndMakeVisible (bandOnButton);

    for (int m = 0; m < (int) modeButtons.size(); ++m)
    {
        auto& button = modeButtons[(size_t) m];
        button.setButtonText (modeLabels[m].text);
        button.setTooltip (modeLabels[m].tooltip);
        // The mode buttons are not radio toggles; the timer sets their toggle state from the
        // band's "ms" parameter.
        button.onClick = [this, m] { writeBandParameter (juce::String ("mode: ") + modeNames[m], "ms", (float) m); };
        content.addAndMakeVisible (button);
    }

    listenButton.setTooltip ("Hold to listen to the selected band alone (or hold Alt, or the middle button, on a "
                             "node in the graph)");
    listenButton.onStateChange = [this]
    {
        // Held: the band plays alone; released (or the pointer gone with the button up): the whole.
        const bool down = listenButton.isDown();
        // onStateChange also fires on hover changes, so only a real press or release of the button
        // switches listening.
        if (down != listeningFromButton)
        {
            listeningFromButton = down;
            // −1 ends solo listening. The band listened to is the one selected when the press
            // began.
            graph.setListening (down ? graph.selectedBand : -1);
        }
    };
    content.addAndMakeVisible (listenButton);

    for (auto* knob : {&freqKnob, &gainKnob, &qKnob, &dynKnob, &gritKnob, &mixKnob, &outputKnob})
        content.addAndMakeVisible (*knob);
    dynKnob.slider.setTooltip (
        "Dynamic range: negative ducks the band when energy hits, positive expands it. Auto-threshold. "
        + knobHandling);
    gritKnob.slider.setTooltip ("Grit: tanh saturation after the bands; Grit Quality High keeps it free of aliasing. "
                                + knobHandling);
    mixKnob.slider.setTooltip ("Mix: the processed signal against the dry input. " + knobHandling);
    outputKnob.slider.setTooltip ("Output gain, after the mix. " + knobHandling);

    // attachKnob returns null if a parameter id is unknown, which leaves that knob unbound. Freq,
    // gain, q and dyn are bound per band through attachBand instead.
    gritAttachment = attachKnob ("grit", gritKnob, "Grit");
    mixAttachment = attachKnob ("mix", mixKnob, "Mix");
    outAttachment = attachKnob ("out", outputKnob, "Output");

    for (auto* button : {&preButton, &postButton})
    {
        button->setClickingTogglesState (true);
        button->setTooltip (button == &preButton ? "Show the input's spectrum in the graph"
                                                 : "Show the output's spectrum in the graph");
        button->onClick = [this] { spectrumToggleClicked(); };
        content.addAndMakeVisible (*button);
    }
    // The toggles are loaded from the state's showPre and showPost properties; the timer reloads
    // them when the host changes those.
    loadSpectrumToggles();

    presetsButton.setTooltip ("Factory presets and your own; save the current setup as a preset");
    presetsButton.onClick = [this] { showPresetMenu(); };
    content.addAndMakeVisible (presetsButton);

    abButton.setTooltip ("Switch between two setups, A and B, to compare them");
    abButton.setButtonText (processor.isBActive() ? "B" : "A");
    abButton.onClick = [this] { abClicked(); };
    content.addAndMakeVisible (abButton);

    copyButton.setTooltip ("Copy the current setup over the other one (A to B, or B to A)");
    copyButton.onClick = [this] { copyClicked(); };
    content.addAndMakeVisible (copyButton);

    undoButton.setTooltip ("Undo (Ctrl+Z)");
    undoButton.onClick = [this] { undoClicked(); };
    content.addAndMakeVisible (undoButton);
    redoButton.setTooltip ("Redo (Ctrl+Shift+Z)");
    redoButton.onClick = [this] { redoClicked(); };
    content.addAndMakeVisible (redoButton);

    presetLabel.setFont (uiFont (11.0f, true));
    presetLabel.setJustificationType (juce::Justification::centredRight);
    presetLabel.setColour (juce::Label::textColourId, Palette::dimText.brighter (0.2f));
    presetLabel.setMinimumHorizontalScale (0.8f);
    presetLabel.setInterceptsMouseClicks (false, false);
    content.addAndMakeVisible (presetLabel);

    powerButton.setClickingTogglesState (true);
    powerButton.setTooltip ("Power: on processes, off passes the input through untouched");
    // Parameters are normalised 0..1, so above 0.5 means on.
    powerButton.setToggleState (processor.apvts.getRawParameterValue ("power")->load() > 0.5f,
                                juce::dontSendNotification);
    powerButton.onClick = [this]
    {
        const bool on = powerButton.getToggleState();
        processor.edits().writeAction (on ? "Power on" : "Power off", "power", on ? 1.0f : 0.0f);
    };
    content.addAndMakeVisible (powerButton);

    // The button's label is the page's address without its scheme.
    downloadLink.setButtonText (juce::String (downloadPage).fromFirstOccurrenceOf ("://", false, false));
    downloadLink.setURL (juce::URL (downloadPage));
    downloadLink.setFont (uiFont (10.0f, false), false, juce::Justification::centredRight);
    downloadLink.setColour (juce::HyperlinkButton::textColourId, Palette::hot.withAlpha (0.78f));
    downloadLink.setTooltip ("Free downloads by Quorvale Audio x DUNMERE GROUP");
    content.addAndMakeVisible (downloadLink);

    sizeButton.setTooltip ("The window's size; new windows open at the size chosen last");
    sizeButton.onClick = [this] { showSizeMenu(); };
    content.addAndMakeVisible (sizeButton);

    content.addAndMakeVisible (outMeter);
    content.addAndMakeVisible (coreViz);

    analyzeButton.setTooltip (
        "Analyze an audio file and build the preset for it. You can also drop the file anywhere on this window.");
    analyzeButton.onClick = [this] { analyzeClicked(); };
    content.addAndMakeVisible (analyzeButton);
    learnButton.setClickingTogglesState (true);
    learnButton.setTooltip ("Learn the track while it plays in your DAW, then press GENERATE.");
    learnButton.onClick = [this] { learnClicked(); };
    content.addAndMakeVisible (learnButton);

    for (int s = 0; s < (int) strengthButtons.size(); ++s)
    {
        auto& button = strengthButtons[(size_t) s];
        button.setButtonText (strengthLabels[s].text);
        button.onClick = [this, s] { setFitStrength (s); };
        content.addAndMakeVisible (button);
    }
    // The stored strength is written back, so that a state saved from now on names it.
    processor.apvts.state.setProperty ("fitStrength", getFitStrength(), nullptr);
    refreshStrengthButtons();

    generateButton.setTooltip ("Build the band setup from the learned spectrum");
    generateButton.onClick = [this] { generateClicked(); };
    content.addAndMakeVisible (generateButton);

    referenceButton.onClick = [this] { chooseReferenceClicked(); };
    content.addAndMakeVisible (referenceButton);
    clearReferenceButton.setButtonText (juce::String::charToString (0x00d7));
    clearReferenceButton.setTooltip ("Clear the reference: GENERATE fits to the track's trend again");
    clearReferenceButton.onClick = [this] { clearReferenceClicked(); };
    // The clear button starts hidden, added as a child without being made visible.
    content.addChildComponent (clearReferenceButton);
    referenceButton.setTooltip ("Choose a reference track (a finished mix, a record you admire): GENERATE "
                                "then matches the track's tonal balance to it. You can also drop a file "
                                "on this button.");

    statusLabel.setFont (monoFont (9.5f));
    statusLabel.setColour (juce::Label::textColourId, Palette::dimText);
    statusLabel.setJustificationType (juce::Justification::centredRight);
    statusLabel.setText ("Drop a song here, or LEARN while it plays", juce::dontSendNotification);
    content.addAndMakeVisible (statusLabel);

    // These fill the panel, reference, history buttons and preset label from the current state
    // before the first paint.
    attachBand (graph.selectedBand);
    refreshReference();
    refreshHistoryButtons();
    refreshPresetLabel();

    // Undo and redo keys reach the window while it, or a control in it, has the focus.
    setWantsKeyboardFocus (true);

    // The stored size is read before the resize limits are set: setting them resizes the (still
    // empty) window to the minimum, and that resize would overwrite the stored size.
    const auto& state = processor.apvts.state;
    // The stored scale is snapped to one of the offered scales. Without one, the default chosen
    // last in any window is used.
    uiScale = WindowSettings::nearestChoice (
        state.hasProperty ("uiScale") ? (float) state.getProperty ("uiScale") : windowSettings.defaultScale());
    // Without a stored size, the window opens at the default layout times the scale, e.g. 1180 ×
    // 1.25 = 1475 px wide.
    const int storedWidth = state.getProperty ("uiW", juce::roundToInt (defaultWidth * uiScale));
    const int storedHeight = state.getProperty ("uiH", juce::roundToInt (defaultHeight * uiScale));
    setResizable (true, true);
    sizeButton.setButtonText (juce::String (juce::roundToInt (uiScale * 100.0f)) + " %");
    // Limits go in before setSize so the stored size is then clamped into them.
    applyResizeLimits();
    setSize (storedWidth, storedHeight);

    // This timer drives all the analysers, meters, animation and control resyncs in timerCallback.
    startTimerHz (30);
}

TavroGlideEditor::~TavroGlideEditor()
{
    // A menu opened from this window lives in a window of its own, which JUCE would leave on the
    // screen once its target is gone (both of its references to the target read null then).
    juce::PopupMenu::dismissAllActiveMenus();
    // Any menu still open is dismissed before this; then the look is detached while lookAndFeel
    // still exists.
    setLookAndFeel (nullptr);
}

std::unique_ptr<KnobAttachment> TavroGlideEditor::attachKnob (const juce::String& id, LabeledKnob& knob,
                                                              const juce::String& editName)
{
    // The attachment binds the slider to the parameter and names each edit in the history.
    if (auto* parameter = processor.apvts.getParameter (id))
        return std::make_unique<KnobAttachment> (*parameter, knob.slider, processor.edits(), editName);
    return {};
}

//==============================================================================
void TavroGlideEditor::resized()
{
    // A null image forces paintContent to rebuild the background, which depends on the areas and
    // knob positions laid out below.
    contentBackground = {};
    content.setTransform (juce::AffineTransform::scale (uiScale));
    // Content's own size is the window size divided by the scale: a 1475×863 window at 1.25 gives
    // 1180×690 to lay out in.
    content.setBounds (0, 0, juce::roundToInt ((float) getWidth() / uiScale),
                       juce::roundToInt ((float) getHeight() / uiScale));
    auto r = content.getLocalBounds();
    headerArea = r.removeFromTop (48);
    stripArea = r.removeFromTop (32);
    footerArea = r.removeFromBottom (18);
    // From top to bottom: a 48 px header, a 32 px analysis strip, the graph, a 112 px knob panel,
    // and an 18 px footer.
    bottomArea = r.removeFromBottom (112);

    // The graph takes whatever height the fixed bands leave.
    graph.setBounds (r.reduced (10, 6));

    auto s = stripArea.reduced (12, 5);
    analyzeButton.setBounds (s.removeFromLeft (108));
    s.removeFromLeft (6);
    learnButton.setBounds (s.removeFromLeft (72));
    s.removeFromLeft (14);
    for (auto& button : strengthButtons)
    {
        button.setBounds (s.removeFromLeft (64));
        s.removeFromLeft (2);
    }
    s.removeFromLeft (12);
    generateButton.setBounds (s.removeFromLeft (96));
    s.removeFromLeft (12);
    referenceButton.setBounds (s.removeFromLeft (150));
    // The clear button sits right after the reference button, whether or not it is showing.
    clearReferenceButton.setBounds (s.removeFromLeft (22));
    s.removeFromLeft (10);
    statusLabel.setBounds (s);

    // Clear of the resize grip in the bottom-right corner.
    auto footer = footerArea.withTrimmedRight (24);
    downloadLink.setBounds (footer.removeFromRight (200));
    // The footer's right 24 px are left empty, then the link takes 200 px and the size button 52
    // px to its left.
    sizeButton.setBounds (footer.removeFromRight (52).reduced (0, 2));

    auto h = headerArea.reduced (12, 11);
    // Header controls are placed from the right edge leftwards, so the last ones placed sit
    // nearest the logo.
    powerButton.setBounds (h.removeFromRight (26));
    h.removeFromRight (10);
    postButton.setBounds (h.removeFromRight (50));
    h.removeFromRight (6);
    preButton.setBounds (h.removeFromRight (50));
    h.removeFromRight (16);
    copyButton.setBounds (h.removeFromRight (48));
    h.removeFromRight (6);
    abButton.setBounds (h.removeFromRight (30));
    h.removeFromRight (6);
    presetsButton.setBounds (h.removeFromRight (74));
    h.removeFromRight (12);
    redoButton.setBounds (h.removeFromRight (26));
    h.removeFromRight (2);
    undoButton.setBounds (h.removeFromRight (26));
    h.removeFromRight (12);
    // The preset's name takes what the logo leaves free.
    presetLabel.setBounds (h.withTrimmedLeft (juce::jmax (0, logoRight - h.getX())));

    auto b = bottomArea.reduced (14, 8);
    const auto col = b.removeFromRight (96);
    const int side = juce::jmin (col.getWidth(), col.getHeight());
    // The visualiser is the largest square that fits the 96 px column, centred in it.
    coreViz.setBounds (col.getX() + (col.getWidth() - side) / 2, col.getY() + (col.getHeight() - side) / 2, side, side);
    b.removeFromRight (6);
    // The bars and, to their left, their dB scale.
    outMeter.setBounds (b.removeFromRight (OutMeter::barsWidth + 20).reduced (0, 4));
    b.removeFromRight (8);

    auto cluster = b.removeFromLeft (178);
    auto row = cluster.removeFromTop (24);
    bandOnButton.setBounds (row.removeFromLeft (24));
    row.removeFromLeft (4);
    // Placed from the right starting at index 2, so the buttons read ST, M, S from left to right.
    for (int m = 2; m >= 0; --m)
    {
        modeButtons[(size_t) m].setBounds (row.removeFromRight (26));
        row.removeFromRight (2);
    }
    // The band's name gets whatever the on button and mode buttons leave in the row.
    bandLabel.setBounds (row);
    cluster.removeFromTop (6);
    auto typeRow = cluster.removeFromTop (26);
    for (auto& button : typeButtons)
    {
        button->setBounds (typeRow.removeFromLeft (24));
        typeRow.removeFromLeft (1);
    }
    cluster.removeFromTop (8);
    listenButton.setBounds (cluster.removeFromTop (20).removeFromLeft (74));

    auto k = b;
    k.removeFromLeft (6);
    for (auto* knob : {&freqKnob, &gainKnob, &qKnob, &dynKnob})
    {
        knob->setBounds (k.removeFromLeft (80));
        k.removeFromLeft (2);
    }
    // Pushes Grit, Mix and Output to the right edge, keeping at least 8 px after the band knobs.
    const int remaining = k.getWidth();
    // The 246 px kept is three 80 px knobs with two 2 px gaps, plus 2 px. With 400 px left, 154 px
    // are skipped; with 100 px, only 8 are; with 5 px, all 5 are.
    k.removeFromLeft (juce::jmin (remaining, juce::jmax (8, remaining - 246)));
    gritKnob.setBounds (k.removeFromLeft (80));
    k.removeFromLeft (2);
    mixKnob.setBounds (k.removeFromLeft (80));
    k.removeFromLeft (2);
    outputKnob.setBounds (k.removeFromLeft (80));

    // The size is saved on every resize; the constructor reads it back for the next window.
    processor.apvts.state.setProperty ("uiW", getWidth(), nullptr);
    processor.apvts.state.setProperty ("uiH", getHeight(), nullptr);
}

//==============================================================================
void TavroGlideEditor::paint (juce::Graphics& g)
{
    // The content draws every pixel of its own area, but JUCE does not leave a scaled child out of
    // its parent's paint: only the edges the content may not cover whole are filled here, so that
    // at 200 % a tick does not fill everything it repaints twice.
    g.excludeClipRegion (content.getBoundsInParent().reduced (1));
    // Only the one-pixel rim of content is painted here; the rest of the window is excluded from
    // the fill.
    g.fillAll (Palette::background);
}

void TavroGlideEditor::paintContent (juce::Graphics& g)
{
    // Everything behind the controls but the logo stays put between layouts: it is drawn once into
    // an image at the display's scale, and a tick that moves the logo, the meter or the visualiser
    // only copies the part it needs.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The image is kept at physical pixels, e.g. 1180 × 2 = 2360 px wide on a 2× display, so it is
    // copied without resampling.
    const int pixelWidth = juce::roundToInt ((float) content.getWidth() * scale);
    const int pixelHeight = juce::roundToInt ((float) content.getHeight() * scale);
    // A zero-sized content, as before the first layout, draws nothing.
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return;
    // The image is rebuilt only when its pixel size changes or resized has cleared it.
    if (contentBackground.getWidth() != pixelWidth || contentBackground.getHeight() != pixelHeight)
    {
        // Opaque pixels in ARGB: the window's image is ARGB, and a row of those is copied as it is
        // where an RGB image's would be converted pixel by pixel.
        contentBackground = juce::Image (juce::Image::ARGB, pixelWidth, pixelHeight, false);
        juce::Graphics imageGraphics (contentBackground);
        imageGraphics.addTransform (juce::AffineTransform::scale (scale));
        drawContentBackground (imageGraphics);
    }
    // At scale 1 a plain blit is used; otherwise the image is scaled down into logical
    // coordinates.
    if (juce::approximatelyEqual (scale, 1.0f))
        g.drawImageAt (contentBackground, 0, 0);
    else
        g.drawImageTransformed (contentBackground, juce::AffineTransform::scale (1.0f / scale));
    // The logo animates, so it is drawn over the cached image on every paint rather than stored in
    // it.
    drawLogo (g);
}

void TavroGlideEditor::drawContentBackground (juce::Graphics& g)
{
    const float width = (float) content.getWidth();
    g.fillAll (Palette::background);

    g.setColour (Palette::deep);
    g.fillRect (headerArea);
    g.setColour (Palette::hairline);
    g.drawHorizontalLine (headerArea.getBottom() - 1, 0.0f, width);

    g.setColour (Palette::panel.withAlpha (0.55f));
    g.fillRect (stripArea);
    g.setColour (Palette::faintLine);
    g.drawHorizontalLine (stripArea.getBottom() - 1, 0.0f, width);

    drawWordMark (g);

    g.setColour (Palette::deep);
    g.fillRect (bottomArea);
    g.setColour (Palette::hairline);
    g.drawHorizontalLine (bottomArea.getY(), 0.0f, width);

    const int dynRight = dynKnob.getRight();
    // The separator sits halfway across the gap between the band knobs and the Grit knob, so it
    // moves with the layout.
    const int separatorX = dynRight + (gritKnob.getX() - dynRight) / 2;
    g.setColour (Palette::faintLine);
    g.drawVerticalLine (separatorX, (float) bottomArea.getY() + 14.0f, (float) bottomArea.getBottom() - 14.0f);
    g.drawHorizontalLine (footerArea.getY(), 0.0f, width);

    g.setFont (monoFont (8.5f));
    g.setColour (Palette::dimText.withAlpha (0.55f));
    // The footer text shows the plugin's build version string.
    g.drawText ("TAVRO GLIDE v" + juce::String (JucePlugin_VersionString),
                juce::Rectangle<int> (footerArea.getX() + 14, footerArea.getY(),
                                      juce::jmax (0, footerArea.getWidth() - 14), footerArea.getHeight()),
                juce::Justification::centredLeft, true);
}

void TavroGlideEditor::drawLogo (juce::Graphics& g)
{
    // Drawn inside its own square: the shapes' outlines are then clipped to one rectangle instead
    // of to every area the tick repaints.
    const auto logoArea = headerArea.withWidth (logoAreaWidth);
    // Most repaints from the timer miss the logo's square, and these return before any path work.
    if (!g.clipRegionIntersects (logoArea))
        return;
    const juce::Graphics::ScopedSaveState savedState (g);
    g.reduceClipRegion (logoArea);

    // e is the audio level, 0..1, that swells the glow and the core; p is the rotation phase that
    // turns the arcs.
    const float e = logoLevel, p = logoPhase;
    const float cy = (float) (headerArea.getY() + headerArea.getHeight() / 2);
    const auto curved = juce::PathStrokeType::curved;
    const auto rounded = juce::PathStrokeType::rounded;

    logoGlow.draw (g, { 30.0f, cy }, 17.0f + 7.0f * e, 24.0f, Palette::hot, Palette::hot.withAlpha (0.0f), e * 0.3f + 0.2f);

    const juce::Colour arcColours[] = {Palette::hot, Palette::accent, Palette::darkRed};
    for (int i = 0; i < 3; ++i)
    {
        // Three arcs sit a third of a turn apart, each spanning 1.45 radians.
        const float a = p + (float) i * juce::MathConstants<float>::twoPi / 3.0f;
        juce::Path arc;
        arc.addCentredArc (30.0f, cy, 11.0f, 11.0f, 0.0f, a, a + 1.45f, true);
        g.setColour (arcColours[i].withAlpha (0.9f));
        g.strokePath (arc, juce::PathStrokeType (2.0f, curved, rounded));
    }

    g.setColour (Palette::textColour.withAlpha (0.25f));
    g.drawEllipse (23.5f, cy - 6.5f, 13.0f, 13.0f, 1.0f);

    // The core's radius grows from 5.5 to 7.5 with the level, drawn in near-opaque white fading to
    // transparent.
    logoCore.draw (g, { 30.0f, cy }, 5.5f + 2.0f * e, 2.0f * e + 4.0f, juce::Colour (0xffffffff).withAlpha (0.95f),
                   Palette::hot.withAlpha (0.0f), 1.0f);
}

void TavroGlideEditor::drawWordMark (juce::Graphics& g)
{
    // Drawn once per layout, so at rest: the glow behind "GLIDE" and the underline as in silence.
    const float e = 0.0f;

    const auto wordFont = uiFont (19.0f, true).withExtraKerningFactor (0.12f);
    const auto makerFont = uiFont (10.5f, true).withExtraKerningFactor (0.22f);
    // The words' widths never change, so they are measured once.
    if (! headerWidths)
        headerWidths = std::array<float, 3> { measuredWidth (wordFont, "TAVRO "), measuredWidth (wordFont, "GLIDE"),
                                              measuredWidth (makerFont, "QUORVALE AUDIO  ") };
    const auto [w1, w2, w3] = *headerWidths;
    const int wordY = headerArea.getY() + 5;
    g.setFont (wordFont);
    g.setColour (Palette::textColour);
    g.drawText ("TAVRO", juce::Rectangle<int> (52, wordY, 400, 22), juce::Justification::centredLeft, true);

    // "GLIDE" starts where "TAVRO " ends, trailing space included.
    const float x0 = 52.0f + w1;
    g.setColour (Palette::hot.withAlpha (e * 0.18f + 0.1f));
    // Four copies shifted 1.5 px left, right, up and down form the faint halo behind the gradient
    // word.
    const float offsets[][2] = {{-1.5f, 0.0f}, {1.5f, 0.0f}, {0.0f, -1.5f}, {0.0f, 1.5f}};
    for (const auto& o : offsets)
        g.drawText ("GLIDE", juce::Rectangle<int> ((int) (x0 + o[0]), (int) o[1] + wordY, 400, 22),
                    juce::Justification::centredLeft, true);

    juce::ColourGradient glideFill (Palette::hot, x0, 0.0f, Palette::darkRed, x0 + w2, 0.0f, false);
    glideFill.addColour (0.55, Palette::accent);
    g.setGradientFill (glideFill);
    g.drawText ("GLIDE", juce::Rectangle<int> ((int) x0, wordY, 400, 22), juce::Justification::centredLeft, true);

    g.setGradientFill (juce::ColourGradient (Palette::hot.withAlpha (0.55f), 52.0f, 0.0f,
                                             Palette::darkRed.withAlpha (0.1f), 52.0f + w1 + w2, 0.0f, false));
    // With e at 0, the underline spans 35 % of the width of both words.
    g.fillRoundedRectangle (52.0f, (float) headerArea.getY() + 28.0f, (e * 0.65f + 0.35f) * (w1 + w2), 1.6f, 0.8f);

    // The maker line starts 24 px after the word mark, which begins at x 52.
    const int xs = (int) (w1 + w2) + 76;
    g.setFont (makerFont);
    g.setColour (Palette::dimText.brighter (0.15f));
    g.drawText ("QUORVALE AUDIO", juce::Rectangle<int> (xs, headerArea.getY(), 320, headerArea.getHeight()),
                juce::Justification::centredLeft, true);
    g.setColour (Palette::hot.withAlpha (0.92f));
    // The second half of the maker line starts after the first half's measured width, including
    // its two trailing spaces.
    g.drawText ("x  DUNMERE GROUP",
                juce::Rectangle<int> (xs + (int) w3, headerArea.getY(), 320, headerArea.getHeight()),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void TavroGlideEditor::timerCallback()
{
    // Status and reference are refreshed on every tick, before the spectra are analysed.
    refreshAssistStatus();
    refreshReference();

    // The sample rate is read on each tick, so the analysers follow a change of the host's rate.
    const double sampleRate = processor.currentSampleRate.load (std::memory_order_relaxed);
    // The graph is drawn again only where a shown spectrum or something it draws has moved.
    preAnalyzer.analyze (processor.preRing, sampleRate);
    postAnalyzer.analyze (processor.postRing, sampleRate);
    graph.repaintWhatMoved();

    // While sound plays, the visualiser's orbit and the logo's arcs turn. In silence they stop, and
    // once the levels have faded the window draws nothing at all.
    const float rms = processor.rmsLevel.load (std::memory_order_relaxed);
    // Only while sound is above this level do the visualiser and the logo keep turning.
    const bool sounding = rms > soundingRms;
    const auto& levels = postAnalyzer.bandLevels;
    // A level change alone also repaints the visualiser, so its bands can settle after the sound
    // stops.
    const bool levelsMoved = std::abs (coreViz.lowLevel - levels[0]) > visibleLevelStep
                             || std::abs (coreViz.midLevel - levels[1]) > visibleLevelStep
                             || std::abs (coreViz.highLevel - levels[2]) > visibleLevelStep;
    if (sounding || levelsMoved)
    {
        coreViz.lowLevel = levels[0];
        coreViz.midLevel = levels[1];
        coreViz.highLevel = levels[2];
        // Spin speed follows loudness: at RMS 0.2, the angle advances 0.07 rad per tick.
        if (sounding)
            coreViz.angle += rms * 0.25f + 0.02f;
        coreViz.repaint();
    }

    // The bars fall by a factor of 0.82 per tick, about −1.7 dB, or 52 dB per second at 30 Hz.
    // They jump straight up to a new peak.
    outMeter.levelLeft = juce::jmax (outMeter.levelLeft * 0.82f, processor.peakLeft.load (std::memory_order_relaxed));
    outMeter.levelRight = juce::jmax (outMeter.levelRight * 0.82f, processor.peakRight.load (std::memory_order_relaxed));
    // The hold decays by 0.995 per tick, about 1.3 dB per second, and never sits below the bar.
    outMeter.holdLeft = juce::jmax (outMeter.holdLeft * 0.995f, outMeter.levelLeft);
    outMeter.holdRight = juce::jmax (outMeter.holdRight * 0.995f, outMeter.levelRight);
    // The meter is drawn again only when a bar or a peak mark moves by a quarter of a pixel: a
    // falling peak hold creeps by a fifteenth of one per tick, and in silence nothing moves at all.
    const std::array<float, 4> meterNow {meterFraction (outMeter.levelLeft), meterFraction (outMeter.levelRight),
                                         meterFraction (outMeter.holdLeft), meterFraction (outMeter.holdRight)};
    const float meterHeight = outMeter.barArea().getHeight();
    // If any of the four values moves far enough, all four are recorded and the bars are repainted
    // once.
    for (size_t i = 0; i < meterNow.size(); ++i)
        if (std::abs (meterNow[i] - meterShown[i]) * meterHeight >= 0.25f)
        {
            meterShown = meterNow;
            outMeter.repaint (outMeter.barArea().getSmallestIntegerContainer());
            break;
        }

    // The logo's level combines the lowest two band levels, scaled by 1.2 and clamped to 0..1.
    const float newLogoLevel = juce::jlimit (0.0f, 1.0f, (levels[0] + levels[1]) * 1.2f);
    if (sounding || std::abs (newLogoLevel - logoLevel) > visibleLevelStep)
    {
        logoLevel = newLogoLevel;
        if (sounding)
            logoPhase += logoLevel * 0.12f + 0.025f;
        // Only the logo moves in the header.
        content.repaint (headerArea.withWidth (logoAreaWidth));
    }

    // A type change made elsewhere, such as by undo or automation, rebuilds the panel for the new
    // type's knobs.
    if (lastShownType != selectedBandType())
        refreshBandPanel();

    // A state the host restores can switch the spectra behind the editor's back.
    const auto& state = processor.apvts.state;
    if (preButton.getToggleState() != (bool) state.getProperty ("showPre", true)
        || postButton.getToggleState() != (bool) state.getProperty ("showPost", true))
        loadSpectrumToggles();

    const int band = graph.selectedBand;
    // A null raw value means no parameter with that id, and the button is left as it is.
    if (auto* on = processor.apvts.getRawParameterValue (bandParameterId (band, "on")))
    {
        const bool isOn = on->load() > 0.5f;
        if (bandOnButton.getToggleState() != isOn)
            bandOnButton.setToggleState (isOn, juce::dontSendNotification);
    }
    if (auto* ms = processor.apvts.getRawParameterValue (bandParameterId (band, "ms")))
    {
        const int mode = (int) ms->load();
        // The mode is synced from the band's "ms" parameter without notification, so no edit is
        // written back.
        for (int i = 0; i < (int) modeButtons.size(); ++i)
            if (modeButtons[(size_t) i].getToggleState() != (i == mode))
                modeButtons[(size_t) i].setToggleState (i == mode, juce::dontSendNotification);
    }

    const juce::String abText = processor.isBActive() ? "B" : "A";
    // The text is set only when it changes, which avoids a repaint on every tick.
    if (abButton.getButtonText() != abText)
        abButton.setButtonText (abText);

    // Host automation, a restored state and undo all move these behind the controls' backs.
    if (auto* power = processor.apvts.getRawParameterValue ("power"))
        if (powerButton.getToggleState() != (power->load() > 0.5f))
            powerButton.setToggleState (power->load() > 0.5f, juce::dontSendNotification);
    // These run on every tick but only touch a control whose shown value differs from the state.
    refreshStrengthButtons();
    refreshHistoryButtons();
    refreshPresetLabel();
}

void TavroGlideEditor::refreshStrengthButtons()
{
    const int strength = getFitStrength();
    // Whether nothing has been edited since the last fit decides which ending each tooltip gets.
    const bool refits = fitIsUntouched();
    for (int i = 0; i < (int) strengthButtons.size(); ++i)
    {
        auto& button = strengthButtons[(size_t) i];
        if (button.getToggleState() != (i == strength))
            button.setToggleState (i == strength, juce::dontSendNotification);
        const juce::String tip = juce::String (strengthLabels[i].tooltip)
                                 + (refits ? " · applies the fit again at this strength"
                                           : " · for the next GENERATE; your edits are kept");
        // The tooltip is only replaced when it differs, so a tip already on show is not reset each
        // tick.
        if (button.getTooltip() != tip)
            button.setTooltip (tip);
    }
}

juce::String strengthName (int strength)
{
    // Out-of-range strengths clamp to the nearest end, e.g. 5 gives "DEEP".
    return strengthLabels[juce::jlimit (0, 2, strength)].text;
}

//==============================================================================
void TavroGlideEditor::undoClicked()
{
    // The panel is refreshed only when something was undone. The history buttons are updated
    // either way.
    if (processor.edits().undo())
        refreshBandPanel();
    refreshHistoryButtons();
}

void TavroGlideEditor::redoClicked()
{
    if (processor.edits().redo())
        refreshBandPanel();
    refreshHistoryButtons();
}

void TavroGlideEditor::selectBand (int band)
{
    // An out-of-range band, such as one from a digit key beyond numBands, is clamped to the last
    // band.
    graph.selectedBand = juce::jlimit (0, numBands - 1, band);
    graph.repaint();
    attachBand (graph.selectedBand);
}

bool TavroGlideEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const int band = juce::jlimit (0, numBands - 1, graph.selectedBand);
    auto& edits = processor.edits();
    const juce::String bandName = "Band " + juce::String (band + 1) + " ";

    // Plain keys, with or without Shift, nudge and select; command-key chords are handled further
    // down.
    if (!mods.isCommandDown() && !mods.isAltDown())
    {
        // Shift turns each nudge into a tenth of a step.
        const float fine = mods.isShiftDown() ? 0.1f : 1.0f;
        // The burst key joins the key code and the band, so pressing another key or choosing
        // another band starts a new edit.
        auto nudge = [&] (const char* suffix, const juce::String& what, float newValue)
        {
            // Repeats of the same key are one edit.
            edits.beginBurst ("key " + juce::String (code) + " band " + juce::String (band), bandName + what);
            edits.write (bandParameterId (band, suffix), newValue);
            edits.endBurst();
        };
        const auto value = [&] (const char* suffix)
        {
            auto* p = processor.apvts.getParameter (bandParameterId (band, suffix));
            // The value is returned in real units, not normalised; an unknown id reads as 0.
            return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
        };

        if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        {
            // A semitone per press: right arrow on 1000 Hz gives 1000 × 2^(1/12) ≈ 1059.5 Hz, and
            // with Shift ≈ 1005.8 Hz.
            const float semitones = (code == juce::KeyPress::rightKey ? 1.0f : -1.0f) * fine;
            nudge ("freq", "frequency", value ("freq") * std::exp2 (semitones / 12.0f));
            return true;
        }
        if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
        {
            // The arrows always consume the key, but gain changes only for types where gain
            // applies, in steps of 0.5 or 0.05.
            if (isGainType ((int) value ("type")))
                nudge ("gain", "gain", value ("gain") + (code == juce::KeyPress::upKey ? 0.5f : -0.5f) * fine);
            return true;
        }
        if (code == juce::KeyPress::tabKey)
        {
            // The index wraps around: Shift+Tab on band 0 gives (0 + numBands − 1) % numBands, the
            // last band.
            selectBand ((band + (mods.isShiftDown() ? numBands - 1 : 1)) % numBands);
            return true;
        }
        if (code >= '1' && code <= '8')
        {
            selectBand (code - '1');
            return true;
        }
        if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        {
            // Delete only switches the band off; it is one named edit, so undo turns the band back
            // on.
            edits.writeAction (bandName + "off", bandParameterId (band, "on"), 0.0f);
            return true;
        }
        return false;
    }

    // Only Command or Ctrl without Alt reaches undo and redo.
    if (!mods.isCommandDown() || mods.isAltDown())
        return false;
    // Upper-casing makes the shortcut the same whether the key code is upper or lower case.
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);
    if (letter == 'Z')
    {
        // Shift+Z redoes; plain Z undoes.
        mods.isShiftDown() ? redoClicked() : undoClicked();
        return true;
    }
    if (letter == 'Y' && !mods.isShiftDown())
    {
        redoClicked();
        return true;
    }
    return false;
}

void TavroGlideEditor::refreshHistoryButtons()
{
    const auto& history = processor.edits().history();
    const bool untouched = fitIsUntouched();
    // The history's revision and the untouched flag show whether anything changed, so ticks with
    // no new edits return at once.
    if (history.revision() == shownHistoryRevision && untouched == shownFitUntouched)
        return;
    shownHistoryRevision = history.revision();

    const auto* nextUndo = history.nextUndo();
    const auto* nextRedo = history.nextRedo();
    // Each tooltip names the edit that would be undone or redone next.
    undoButton.setTooltip (nextUndo != nullptr ? "Undo " + nextUndo->name + " (Ctrl+Z)" : juce::String ("Nothing to undo (Ctrl+Z)"));
    redoButton.setTooltip (nextRedo != nullptr ? "Redo " + nextRedo->name + " (Ctrl+Shift+Z or Ctrl+Y)"
                                               : juce::String ("Nothing to redo (Ctrl+Shift+Z or Ctrl+Y)"));
    // A button with nothing to do is dimmed but stays clickable; clicking it changes nothing.
    undoButton.setAlpha (nextUndo != nullptr ? 1.0f : 0.45f);
    redoButton.setAlpha (nextRedo != nullptr ? 1.0f : 0.45f);

    // Whether a strength click re-fits depends on whether anything was edited since the fit.
    shownFitUntouched = untouched;
    // A change in the untouched flag also changes the strength buttons' tooltips.
    refreshStrengthButtons();
}

void TavroGlideEditor::refreshPresetLabel()
{
    const auto& state = processor.apvts.state;
    // A missing presetName gives an empty label; " *" is added only when the state marks the
    // preset edited.
    auto text = state.getProperty ("presetName").toString();
    if (text.isNotEmpty() && (bool) state.getProperty ("presetEdited", false))
        text << " *";
    if (presetLabel.getText() != text)
    {
        presetLabel.setText (text, juce::dontSendNotification);
        // The tooltip is chosen by the " *" ending, and no name means no tooltip.
        presetLabel.setTooltip (text.isEmpty() ? juce::String()
                                               : text.endsWith (" *") ? "Preset, edited since it was loaded"
                                                                     : "Preset as loaded");
    }
}

//==============================================================================
juce::AudioProcessorEditor* TavroGlideProcessor::createEditor()
{
    // The host owns the returned editor and deletes it.
    return new TavroGlideEditor (*this);
}

//==============================================================================
void TavroGlideEditor::applyResizeLimits()
{
    // The limits scale with the UI: at 1.0 the window stays between 940×590 and 2200×1400, and at
    // 1.5 between 1410×885 and 3300×2100.
    setResizeLimits (juce::roundToInt (940 * uiScale), juce::roundToInt (590 * uiScale),
                     juce::roundToInt (2200 * uiScale), juce::roundToInt (1400 * uiScale));
}

juce::PopupMenu TavroGlideEditor::createSizeMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Window size");
    for (int i = 0; i < (int) std::size (WindowSettings::scaleChoices); ++i)
    {
        const float scale = WindowSettings::scaleChoices[i];
        // The scale in use is shown ticked.
        menu.addItem (firstSizeItemId + i, juce::String (juce::roundToInt (scale * 100.0f)) + " %", true,
                      juce::approximatelyEqual (scale, uiScale));
    }
    return menu;
}

void TavroGlideEditor::showSizeMenu()
{
    auto menu = createSizeMenu();
    menu.setLookAndFeel (&lookAndFeel);
    // The menu returns asynchronously, and the editor may be gone by then, so the callback holds a
    // SafePointer and checks it.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sizeButton),
                        [safeThis = juce::Component::SafePointer<TavroGlideEditor> (this)] (int itemId)
                        {
                            // A dismissed menu or any id outside the choices leaves the scale
                            // unchanged.
                            const int index = itemId - firstSizeItemId;
                            if (safeThis != nullptr && index >= 0 && index < (int) std::size (WindowSettings::scaleChoices))
                                safeThis->setUiScale (WindowSettings::scaleChoices[index]);
                        });
}

void TavroGlideEditor::setUiScale (float scale)
{
    // The laid-out area stays as it is; the window grows or shrinks around it.
    const auto laidOut = content.getLocalBounds();
    uiScale = WindowSettings::nearestChoice (scale);
    // The scale is stored in the state for this instance and as the default for new windows.
    processor.apvts.state.setProperty ("uiScale", uiScale, nullptr);
    windowSettings.setDefaultScale (uiScale);
    sizeButton.setButtonText (juce::String (juce::roundToInt (uiScale * 100.0f)) + " %");
    applyResizeLimits();
    setSize (juce::roundToInt ((float) laidOut.getWidth() * uiScale), juce::roundToInt ((float) laidOut.getHeight() * uiScale));
    // setSize only calls resized when the size actually changes; this call applies the new
    // transform either way.
    resized();
}
