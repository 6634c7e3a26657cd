// The band panel: the selected band's knobs, title, on/off, type and mode buttons, and the
// PRE/POST spectrum switches.
#include "editor/KnobText.h"
#include "look/Palette.h"
#include "editor/TavroGlideEditor.h"
#include "processor/Parameters.h"

namespace
{
/** Knob captions of a band type: Freq, Gain, Q. */
struct Captions
{
    const char* freq;
    const char* gain;
    const char* q;
};

// Vowel bands get Vowel, Amount and Size. High-pass and low-pass bands call the third knob Res.
// Every other type falls back to Freq, Gain and Q.
Captions captionsFor (int type)
{
    if (type == bandVowel)
        return {"Vowel", "Amount", "Size"};
    if (type == bandHighPass || type == bandLowPass)
        return {"Freq", "Gain", "Res"};
    return {"Freq", "Gain", "Q"};
}

void setCaption (LabeledKnob& knob, const juce::String& text)
{
    // Assigning and repainting happen only when the text differs, so a refresh with unchanged
    // captions costs no repaint.
    if (knob.caption != text)
    {
        knob.caption = text;
        knob.repaint();
    }
}
} // namespace

void TavroGlideEditor::attachBand (int band)
{
    // Drop the old bindings first so that no slider is bound to two parameters at once.
    freqAttachment.reset();
    gainAttachment.reset();
    qAttachment.reset();
    dynAttachment.reset();

    // The band index is shown one-based: band 0 gives names such as "Band 1 frequency".
    const auto bandName = "Band " + juce::String (band + 1) + " ";
    freqAttachment = attachKnob (bandParameterId (band, "freq"), freqKnob, bandName + "frequency");
    gainAttachment = attachKnob (bandParameterId (band, "gain"), gainKnob, bandName + "gain");
    qAttachment = attachKnob (bandParameterId (band, "q"), qKnob, bandName + "q");
    dynAttachment = attachKnob (bandParameterId (band, "dyn"), dynKnob, bandName + "dynamics");

    // This runs after the new bindings so that captions, colours, tooltips and value texts
    // describe the band just attached.
    refreshBandPanel();
}

void TavroGlideEditor::refreshBandPanel()
{
    // The clamp keeps the bandColour lookup and the shown title inside the band range even if
    // selectedBand strays out of it.
    const int band = juce::jlimit (0, numBands - 1, graph.selectedBand);
    const auto colour = bandColour[(size_t) band];
    const int type = selectedBandType();

    bandLabel.setText ("BAND " + juce::String (band + 1), juce::dontSendNotification);
    bandLabel.setColour (juce::Label::textColourId, colour);

    const auto captions = captionsFor (type);
    setCaption (freqKnob, captions.freq);
    setCaption (gainKnob, captions.gain);
    setCaption (qKnob, captions.q);

    const juce::String handling = " Drag or wheel; Shift for fine steps; double-click for the default; click the "
                                  "value to type one.";
    freqKnob.slider.setTooltip (
        (type == bandVowel ? juce::String ("Vowel of the selected band: A, E, I, O or U, and between them. Type a letter.")
                           : juce::String ("Frequency of the selected band, as 1k, 1.5 kHz or 250 Hz."))
        + " Left and Right arrows move it a semitone." + handling);
    gainKnob.slider.setTooltip ("Gain of the selected band in dB. Up and Down arrows move it 0.5 dB." + handling);
    qKnob.slider.setTooltip ((type == bandVowel ? juce::String ("Size of the vowel's formants, as x0.25 to x4.")
                                                : juce::String ("Width of the selected band: higher is narrower."))
                             + handling);

    for (auto* knob : {&freqKnob, &gainKnob, &qKnob, &dynKnob})
    {
        knob->slider.setColour (juce::Slider::thumbColourId, colour);
        knob->slider.repaint();
    }
    bandOnButton.colour = colour;
    bandOnButton.repaint();

    // Types that do not use gain leave the Gain and dynamics knobs disabled and faded to 35%
    // rather than hidden, so the layout stays the same.
    const bool usesGain = isGainType (type);
    for (auto* knob : {&gainKnob, &dynKnob})
    {
        knob->setEnabled (usesGain);
        knob->setAlpha (usesGain ? 1.0f : 0.35f);
    }

    // Only the button whose position equals the band type is switched on, so typeButtons must stay
    // in the same order as the type values.
    for (int t = 0; t < (int) typeButtons.size(); ++t)
    {
        auto& button = *typeButtons[(size_t) t];
        button.colour = colour;
        button.setToggleState (t == type, juce::dontSendNotification);
        button.repaint();
    }

    // Each band's parameters carry their own defaults, so these are set again whenever the panel
    // follows another band.
    setDoubleClickDefault (freqKnob.slider, "freq");
    setDoubleClickDefault (gainKnob.slider, "gain");
    setDoubleClickDefault (qKnob.slider, "q");
    setDoubleClickDefault (dynKnob.slider, "dyn");

    // The text functions are installed again and every box is redrawn at once, so the boxes show
    // the new band's value in its type's format without waiting for a value change.
    applyKnobTextFunctions();
    for (auto* knob : {&freqKnob, &gainKnob, &qKnob, &dynKnob})
        knob->slider.updateText();

    lastShownType = type;
}

void TavroGlideEditor::applyKnobTextFunctions()
{
    // Each text looks up the band's type when it is drawn, so a type change needs no re-install.
    freqKnob.slider.textFromValueFunction = [this] (double v)
    { return selectedBandType() == bandVowel ? vowelKnobText (v) : formatFrequency (v); };
    gainKnob.slider.textFromValueFunction = [] (double v) { return decibelText ((float) v); };
    // Outside Vowel bands Q is shown with two decimals, e.g. 0.7071 appears as 0.71.
    qKnob.slider.textFromValueFunction = [this] (double v)
    { return selectedBandType() == bandVowel ? vowelSizeText (v) : juce::String (v, 2); };

    // A Vowel band's boxes show a letter and a size; typing either reads back the same way. Other
    // bands take what the parameters take ("1k", "1.5 kHz", "-3 dB").
    freqKnob.slider.valueFromTextFunction = [this] (const juce::String& text)
    { return selectedBandType() == bandVowel ? vowelFrequencyFromText (text) : (double) frequencyFromText (text); };
    // Outside Vowel bands the typed text is trimmed and read as a number, and text that is not a
    // number reads as 0.
    qKnob.slider.valueFromTextFunction = [this] (const juce::String& text)
    { return selectedBandType() == bandVowel ? vowelQFromText (text) : text.trim().getDoubleValue(); };
}

// If no type parameter is found for the selected band, the band is treated as a Bell.
int TavroGlideEditor::selectedBandType() const
{
    if (auto* type = processor.apvts.getRawParameterValue (bandParameterId (graph.selectedBand, "type")))
        return (int) type->load();
    return bandBell;
}

void TavroGlideEditor::loadSpectrumToggles()
{
    const auto& state = processor.apvts.state;
    // A state with no stored switches shows both spectra, because each property defaults to true.
    preButton.setToggleState ((bool) state.getProperty ("showPre", true), juce::dontSendNotification);
    postButton.setToggleState ((bool) state.getProperty ("showPost", true), juce::dontSendNotification);
    graph.showPre = preButton.getToggleState();
    graph.showPost = postButton.getToggleState();
}

// The switches are written into the state tree with no undo manager, so they travel with that
// state without going through the edit history.
void TavroGlideEditor::spectrumToggleClicked()
{
    graph.showPre = preButton.getToggleState();
    graph.showPost = postButton.getToggleState();
    processor.apvts.state.setProperty ("showPre", graph.showPre, nullptr);
    processor.apvts.state.setProperty ("showPost", graph.showPost, nullptr);
}

void TavroGlideEditor::setDoubleClickDefault (juce::Slider& slider, const juce::String& suffix)
{
    // The default is stored normalised, so it is converted to the plain value the slider works in.
    // Passing Alt as the modifier lets an Alt-click reset the knob as well as a double-click.
    if (auto* parameter = processor.apvts.getParameter (bandParameterId (graph.selectedBand, suffix)))
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                          juce::ModifierKeys::altModifier);
}

// The edit is named after the selected band, one-based: band 2 with the name "gain" is recorded as
// "Band 3 gain".
void TavroGlideEditor::writeBandParameter (const juce::String& editName, const juce::String& suffix, float plainValue)
{
    processor.edits().writeAction ("Band " + juce::String (graph.selectedBand + 1) + " " + editName,
                                   bandParameterId (graph.selectedBand, suffix), plainValue);
}
