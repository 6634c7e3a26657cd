/*
 * Checks the processor's parameters against a table written here independently: ID, name, kind,
 * range, interval, skew and default, in order. It then checks the choice lists and the frequency,
 * decibel, Q and percent texts, including parsing through a parameter with clamping to its range.
 * The final test checks that every parameter's text, at 65 points across its range, parses back to
 * the same text.
 */
#include "processor/Parameters.h"
#include "processor/TavroGlideProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
enum class Kind
{
    boolean,
    choice,
    floating
};

// Start, end, interval and skew are checked only for floating parameters; for the other kinds they
// are placeholders.
struct Expected
{
    juce::String id;
    juce::String name;
    Kind kind;
    float start, end, interval, skew, defaultValue;
};

// Written out independently of the code under test: per-suffix shapes, per-band defaults.
std::vector<Expected> expectedParameters()
{
    // Skews are compared within 1e-4, so these rounded values suffice.
    const float freqSkew = 0.19885f, qSkew = 0.20524f;
    // These are indices into the type choices checked below: 0 is High Pass, 1 Low Shelf, 2 Bell,
    // 5 High Shelf and 6 Low Pass.
    const int defaultTypes[] = { 0, 1, 2, 2, 2, 2, 5, 6 };
    const float defaultFreqs[] = { 30, 80, 200, 500, 1200, 3000, 8000, 16000 };

    std::vector<Expected> rows;
    // Each of the 8 bands has 7 parameters in this order, making 56 rows; the 5 global rows bring
    // the total to 61.
    for (int b = 0; b < 8; ++b)
    {
        // IDs count bands from 0 ("b0_on"), while names count from 1 ("Band 1 On").
        const auto id = [b] (const char* s) { return "b" + juce::String (b) + "_" + s; };
        const auto name = [b] (const char* s) { return "Band " + juce::String (b + 1) + " " + s; };
        rows.push_back ({ id ("on"), name ("On"), Kind::boolean, 0, 1, 1, 1, 0 });
        rows.push_back ({ id ("type"), name ("Type"), Kind::choice, 0, 6, 1, 1, (float) defaultTypes[b] });
        rows.push_back ({ id ("freq"), name ("Freq"), Kind::floating, 20, 20000, 0.01f, freqSkew, defaultFreqs[b] });
        rows.push_back ({ id ("gain"), name ("Gain"), Kind::floating, -24, 24, 0.01f, 1, 0 });
        rows.push_back ({ id ("q"), name ("Q"), Kind::floating, 0.05f, 40, 0.001f, qSkew, 0.707f });
        rows.push_back ({ id ("dyn"), name ("Dynamics"), Kind::floating, -24, 24, 0.01f, 1, 0 });
        rows.push_back ({ id ("ms"), name ("Mode"), Kind::choice, 0, 2, 1, 1, 0 });
    }
    rows.push_back ({ "grit", "Grit", Kind::floating, 0, 100, 0.1f, 1, 0 });
    rows.push_back ({ "mix", "Mix", Kind::floating, 0, 100, 0.1f, 1, 100 });
    rows.push_back ({ "out", "Output", Kind::floating, -24, 24, 0.01f, 1, 0 });
    rows.push_back ({ "power", "Power", Kind::boolean, 0, 1, 1, 1, 1 });
    // Default 1 selects "High" in the quality choices.
    rows.push_back ({ "quality", "Grit Quality", Kind::choice, 0, 1, 1, 1, 1 });
    return rows;
}

// Converts the parameter's current normalised value to its plain value, so the test checks the
// live value and not only the declared default.
float plainValue (juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (p.getValue());
}
} // namespace

TEST (ParameterSet, SixtyOneParametersInOrderWithTheirShapes)
{
    TavroGlideProcessor processor;
    const auto& params = processor.getParameters();
    const auto expected = expectedParameters();
    // Both counts are asserted so the indexed loop cannot run past either list.
    ASSERT_EQ (params.size(), 61);
    ASSERT_EQ (expected.size(), 61u);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id.toStdString());
        // Any parameter that is not ranged stops the test here.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), e.id);
        // A length limit of 100 keeps the name from being shortened.
        EXPECT_EQ (ranged->getName (100), e.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->getLabel().isEmpty());
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());

        switch (e.kind)
        {
            case Kind::boolean: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr); break;
            case Kind::choice: EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (ranged), nullptr); break;
            case Kind::floating:
            {
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                const auto& range = ranged->getNormalisableRange();
                EXPECT_FLOAT_EQ (range.start, e.start);
                EXPECT_FLOAT_EQ (range.end, e.end);
                EXPECT_FLOAT_EQ (range.interval, e.interval);
                EXPECT_NEAR (range.skew, e.skew, 1e-4);
                EXPECT_FALSE (range.symmetricSkew);
                break;
            }
        }
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), e.defaultValue, 1e-4);
        EXPECT_NEAR (plainValue (*ranged), e.defaultValue, 1e-4);
    }
}

TEST (ParameterSet, ChoiceTextsAreTheTypeAndModeNames)
{
    TavroGlideProcessor processor;
    auto* type = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("b4_type"));
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("b4_ms"));
    ASSERT_NE (type, nullptr);
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (type->choices, (juce::StringArray { "High Pass", "Low Shelf", "Bell", "Notch", "Vowel",
                                                   "High Shelf", "Low Pass" }));
    EXPECT_EQ (mode->choices, (juce::StringArray { "Stereo", "Mid", "Side" }));
    auto* quality = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("quality"));
    ASSERT_NE (quality, nullptr);
    EXPECT_EQ (quality->choices, (juce::StringArray { "Draft", "High" }));
}

// Below 100 Hz the text has one decimal, from 100 to 999.x it shows whole hertz, and from 1 kHz it
// shows three significant digits; 999.5 rounds to "1000 Hz" yet stays in hertz.
TEST (ParameterText, FrequencyFormatting)
{
    const struct
    {
        double hz;
        const char* text;
    } cases[] = {
        { 30, "30.0 Hz" },     { 99.94, "99.9 Hz" },   { 100, "100 Hz" },       { 632, "632 Hz" },
        { 999.4, "999 Hz" },   { 999.5, "1000 Hz" },   { 1000, "1.00 kHz" },    { 1200, "1.20 kHz" },
        { 3560, "3.56 kHz" },  { 9994, "9.99 kHz" },   { 10000, "10.0 kHz" },   { 12500, "12.5 kHz" },
        { 20000, "20.0 kHz" }, { 20, "20.0 Hz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatFrequency (c.hz), juce::String (c.text)) << c.hz;
}

// Parsing goes through the parameter, which clamps to 20–20000 Hz. A minus sign is dropped ("-50"
// gives 50), and empty or unreadable text gives 20. "2,5k" reads as 25000 and is clamped to 20000.
TEST (ParameterText, FrequencyParsingThroughTheParameter)
{
    TavroGlideProcessor processor;
    auto* freq = processor.apvts.getParameter ("b2_freq");
    ASSERT_NE (freq, nullptr);

    const struct
    {
        const char* text;
        float hz;
    } cases[] = {
        { "2.5k", 2500 }, { "2.5 kHz", 2500 }, { " 2.5 KHZ ", 2500 }, { "440 Hz", 440 }, { "-50", 50 },
        { "2,5k", 20000 }, { "5", 20 },         { "", 20 },           { "abc", 20 },     { "1000000", 20000 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (freq->convertFrom0to1 (freq->getValueForText (c.text)), c.hz, c.hz * 1e-4) << c.text;

    EXPECT_FLOAT_EQ (frequencyFromText ("2,5k"), 25000.0f);
    EXPECT_EQ (freq->getText (freq->convertTo0to1 (2500.0f), 3), "2.50 kHz");
}

// Gains within ±0.05 show "0.0 dB" with no sign, while positive gains take a "+". Q shows two
// decimals, and percentages round to whole numbers, so 99.6 shows "100 %".
TEST (ParameterText, DecibelQAndPercentTexts)
{
    const struct
    {
        const char* id;
        float value;
        const char* text;
    } cases[] = {
        { "b0_gain", 0.04f, "0.0 dB" },  { "b0_gain", -0.04f, "0.0 dB" }, { "b0_gain", 3.0f, "+3.0 dB" },
        { "b0_gain", 6.0f, "+6.0 dB" },  { "b0_dyn", -24.0f, "-24.0 dB" }, { "out", -12.34f, "-12.3 dB" },
        { "out", 0.0f, "0.0 dB" },        { "b1_q", 0.707f, "0.71" },      { "b1_q", 40.0f, "40.00" },
        { "grit", 50.0f, "50 %" },        { "mix", 33.3f, "33 %" },        { "mix", 99.6f, "100 %" },
    };

    TavroGlideProcessor processor;
    for (const auto& c : cases)
    {
        auto* p = processor.apvts.getParameter (c.id);
        ASSERT_NE (p, nullptr);
        // Through the parameter, whose interval may snap the value first.
        EXPECT_EQ (p->getText (p->convertTo0to1 (c.value), 2), juce::String (c.text)) << c.id << " " << c.value;
    }
    EXPECT_EQ (decibelText (-12.34f), "-12.3 dB");
    EXPECT_EQ (decibelText (0.05f), "+0.1 dB");
    EXPECT_EQ (percentText (33.3f), "33 %");
}

//==============================================================================
// Typing: every text a value box or a host shows reads back as itself, and the usual ways of
// writing a value are understood.

TEST (ParameterText, EveryParametersTextReadsBackAsItselfAcrossItsRange)
{
    TavroGlideProcessor processor;
    int parameters = 0;
    for (auto* p : processor.getParameters())
    {
        ++parameters;
        // 65 evenly spaced normalised points from 0 to 1 inclusive.
        for (int step = 0; step <= 64; ++step)
        {
            const float normalised = (float) step / 64.0f;
            const auto text = p->getText (normalised, 0);
            // Text read back and reformatted must equal the first text, so formatting and parsing
            // agree even where the interval snaps the value.
            const auto readBack = p->getText (p->getValueForText (text), 0);
            ASSERT_EQ (readBack, text) << p->getName (40) << " at " << normalised;
        }
    }
    // At least 61, so later-added parameters do not fail this test.
    EXPECT_GE (parameters, 61);
}

