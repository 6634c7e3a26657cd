/*
 * Builds the plug-in's parameter layout and the text functions its float parameters show and
 * parse. createParameterLayout calls addBand for bands 0 to 7 and then adds the global parameters;
 * the order of the adds is the order the host sees. Each band's ids come from bandParameterId with
 * a suffix ("on", "type", "freq", "gain", "q", "dyn", "ms"). The text functions are attached
 * through withText, and the frequency parameters also parse typed text.
 */
#include "processor/Parameters.h"

#include <cmath>

juce::String formatFrequency (double hz)
{
    if (hz >= 10000.0)
        return juce::String (hz / 1000.0, 1) + " kHz";
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, 2) + " kHz";
    if (hz >= 100.0)
        return juce::String ((juce::int64) std::lround (hz)) + " Hz";
    return juce::String (hz, 1) + " Hz";
}

// A 'k' anywhere multiplies by 1000, and every character but digits and dots is dropped before
// parsing: "2.5k" gives 2500, "440 Hz" gives 440 and "1.20 kHz" gives 1200. A minus sign is
// dropped too.
float frequencyFromText (const juce::String& text)
{
    const auto cleaned = text.trim().toLowerCase();
    const bool kilo = cleaned.containsChar ('k');
    const auto number = cleaned.retainCharacters ("0123456789.").getFloatValue();
    return kilo ? number * 1000.0f : number;
}

juce::String decibelText (float value)
{
    // Values this close to zero show without a sign. Positive values get an explicit '+', and
    // negative ones carry their own '-' from the number text.
    if (std::abs (value) < 0.05f)
        return "0.0 dB";
    return (value >= 0.0f ? "+" : "") + juce::String (value, 1) + " dB";
}

juce::String qText (float value)
{
    return juce::String (value, 2);
}

juce::String percentText (float value)
{
    // lroundf rounds halves away from zero: 33.4 gives "33 %" and 33.5 gives "34 %".
    return juce::String ((int) std::lroundf (value)) + " %";
}

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using FloatAttributes = juce::AudioParameterFloatAttributes;

// setSkewForCentre puts centre at the normalised position 0.5. For frequency, 632 Hz is close to
// the geometric mean of 20 and 20000 (about 632.5), so the control's travel is near logarithmic.
juce::NormalisableRange<float> skewedRange (float start, float end, float interval, float centre)
{
    juce::NormalisableRange<float> range (start, end, interval);
    range.setSkewForCentre (centre);
    return range;
}

// Wraps a plain function in JUCE's value-to-text callback and ignores its maximum-length argument.
// The captureless lambdas passed in convert to this function pointer.
FloatAttributes withText (juce::String (*toText) (float))
{
    return FloatAttributes().withStringFromValueFunction ([toText] (float v, int) { return toText (v); });
}

void addBand (Layout& layout, int band)
{
    // Every parameter id carries version hint 1.
    const auto id = [band] (const char* suffix) {
        return juce::ParameterID{bandParameterId (band, suffix), 1};
    };
    const auto name = [band] (const char* word) { return "Band " + juce::String (band + 1) + " " + word; };

    // Within a band, the host sees the parameters in the order of these adds.
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("on"), name ("On"), false,
                                                            juce::AudioParameterBoolAttributes()));
    // The default is an index into this list and is taken from bandDefaults for this band.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        id ("type"), name ("Type"),
        juce::StringArray{"High Pass", "Low Shelf", "Bell", "Notch", "Vowel", "High Shelf", "Low Pass"},
        bandDefaults[band].type, juce::AudioParameterChoiceAttributes()));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        id ("freq"), name ("Freq"), skewedRange (20.0f, 20000.0f, 0.01f, 632.0f),
        bandDefaults[band].frequency,
        withText ([] (float v) { return formatFrequency (v); })
            .withValueFromStringFunction ([] (const juce::String& t) { return frequencyFromText (t); })));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        id ("gain"), name ("Gain"), juce::NormalisableRange<float> (-24.0f, 24.0f, 0.01f), 0.0f,
        withText (decibelText)));
    // The skew puts Q 1.414 at mid-travel; the default is 0.707.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        id ("q"), name ("Q"), skewedRange (0.05f, 40.0f, 0.001f, 1.414f), 0.707f, withText (qText)));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        id ("dyn"), name ("Dynamics"), juce::NormalisableRange<float> (-24.0f, 24.0f, 0.01f), 0.0f,
        withText (decibelText)));
    layout.add (std::make_unique<juce::AudioParameterChoice> (id ("ms"), name ("Mode"),
                                                              juce::StringArray{"Stereo", "Mid", "Side"}, 0,
                                                              juce::AudioParameterChoiceAttributes()));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;
    // Eight bands of seven parameters each give 56; the five globals below bring the total to 61.
    for (int band = 0; band < 8; ++band)
        addBand (layout, band);

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{"grit", 1}, "Grit", juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), 0.0f,
        withText (percentText)));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{"mix", 1}, "Mix", juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), 100.0f,
        withText (percentText)));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{"out", 1}, "Output", juce::NormalisableRange<float> (-24.0f, 24.0f, 0.01f), 0.0f,
        withText (decibelText)));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"power", 1}, "Power", true,
                                                            juce::AudioParameterBoolAttributes()));
    // The quality comes last so the indices of all earlier parameters stay the same. A new
    // instance starts at gritHigh; a state saved without this parameter is given gritDraft when it
    // is read back.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{gritQualityId, 1}, "Grit Quality",
                                                              juce::StringArray{"Draft", "High"}, gritHigh,
                                                              juce::AudioParameterChoiceAttributes()));
    return layout;
}
