/*
 * Tests the EQ graph component against a live processor and two display analysers. Band parameters
 * are set through the processor and audio is pushed through it and the analysers. The checks cover
 * the graph's coordinate mapping, readout text, node placement, summed response, painted pixels,
 * repaint bookkeeping and the long-term curve's display levels. Most tests share a fixture with
 * one processor, a pre and a post analyser and a 900 by 540 graph over them; at that size the
 * frequency axis gives 300 px per decade and the response axis 10 px per dB. Pictures of several
 * states are written as PNG files beside the build.
 */
#include "look/Palette.h"
#include "look/Fonts.h"
#include "graph/EQGraph.h"
#include "graph/LongTermCurve.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr double pi = 3.141592653589793;
// Sample rate for every prepareToPlay in the fixture, for the noise lengths and for the filter
// designs the curve is compared against.
constexpr double rate = 48000.0;

// One band's full parameter set. The defaults give an on, stereo, non-dynamic band at 0 dB with a
// Q of 0.707, so a case lists only what it changes.
struct BandSetting
{
    int type;
    float frequency;
    float gainDb = 0.0f;
    float q = 0.707f;
    // Amount of dynamic gain. The cases below show that magnitudes of 0.05 dB and under are not
    // dynamic.
    float dynDb = 0.0f;
    int mode = stereoMode;
    bool on = true;
};

// Writes all seven of the band's parameters, not only the ones a case changed. When a band is
// reused, as band 5 is in ReadoutTexts, nothing from the previous case stays behind. Type and mode
// are integer choices sent as floats.
void setBand (TavroGlideProcessor& p, int band, const BandSetting& s)
{
    const auto id = [band] (const char* suffix) { return bandParameterId (band, suffix); };
    setParameter (p, id ("type"), (float) s.type);
    setParameter (p, id ("freq"), s.frequency);
    setParameter (p, id ("gain"), s.gainDb);
    setParameter (p, id ("q"), s.q);
    setParameter (p, id ("dyn"), s.dynDb);
    setParameter (p, id ("ms"), (float) s.mode);
    setParameter (p, id ("on"), s.on ? 1.0f : 0.0f);
}

juce::File screenshotFolder()
{
    // The test executable lives in <build>/tests; the pictures go to <build>/screenshots.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile ("screenshots");
}

// Writes name.png in the screenshot folder. The old file is deleted first because a JUCE
// FileOutputStream appends to an existing file rather than truncating it. A failing ASSERT only
// ends this helper; the calling test goes on.
void saveScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = screenshotFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
}

/** Noise whose level steps up by 30 dB after a quiet second, so a dynamic band's detector rises
    above its auto-threshold and the band stage applies dynamic gain. */
juce::AudioBuffer<float> quietThenLoudNoise()
{
    // One second of quiet noise followed by a quarter second of loud noise, 60000 samples per
    // channel in all. The levels 0.7 and 0.02 differ by a factor of 35, about 31 dB.
    auto quiet = makeNoise (2, (int) rate, 0.02f, 7);
    auto loud = makeNoise (2, (int) (rate * 0.25), 0.7f, 8);
    juce::AudioBuffer<float> buffer (2, quiet.getNumSamples() + loud.getNumSamples());
    for (int c = 0; c < 2; ++c)
    {
        buffer.copyFrom (c, 0, quiet, c, 0, quiet.getNumSamples());
        buffer.copyFrom (c, quiet.getNumSamples(), loud, c, 0, loud.getNumSamples());
    }
    return buffer;
}

// Red minus green of a pixel, from -255 to 255. The pixel checks read a large positive value as
// the red curve or spectrum colour showing through, and a value near zero as background.
int redness (juce::Colour c)
{
    return (int) c.getRed() - (int) c.getGreen();
}

class EQGraphTest : public testing::Test
{
protected:
    // The graph is given the processor and both analysers, so it is built here after those members
    // exist. Declared after them, it is also destroyed first, while they still exist.
    void SetUp() override
    {
        graph = std::make_unique<EQGraph> (processor, *preAnalyzer, *postAnalyzer);
        graph->setSize (900, 540);
    }

    // Paints the whole component at scale 1 into an image of exactly its size, so image pixel (x,
    // y) is component coordinate (x, y).
    juce::Image paintGraph() { return graph->createComponentSnapshot (graph->getLocalBounds(), true, 1.0f); }

    /** Runs audio through the processor and lets both display analysers take in the rings. */
    void play (juce::AudioBuffer<float> audio)
    {
        // Prepares at 48 kHz with 512-sample blocks, the block size processInBlocks then feeds.
        // This happens on every call, so a test can call play more than once.
        processor.prepareToPlay (rate, 512);
        processInBlocks (processor, audio, 512);
        // The analysers run twelve times over the same rings after all the audio is in, not once
        // per block.
        for (int tick = 0; tick < 12; ++tick)
        {
            preAnalyzer->analyze (processor.preRing, rate);
            postAnalyzer->analyze (processor.postRing, rate);
        }
    }

    // Declared before the graph so they outlive it.
    TavroGlideProcessor processor;
    std::unique_ptr<DisplayAnalyzer> preAnalyzer = std::make_unique<DisplayAnalyzer>();
    std::unique_ptr<DisplayAnalyzer> postAnalyzer = std::make_unique<DisplayAnalyzer>();
    std::unique_ptr<EQGraph> graph;
};
} // namespace

//==============================================================================
TEST_F (EQGraphTest, StartsWithItsInitialState)
{
    EXPECT_TRUE (graph->isOpaque());
    EXPECT_FALSE (graph->getWantsKeyboardFocus());
    // Band index 2 starts selected. For hover and drag, -1 means no band.
    EXPECT_EQ (graph->selectedBand, 2);
    EXPECT_EQ (graph->hoverBand, -1);
    EXPECT_EQ (graph->dragBand, -1);
    // Same Q that BandSetting uses by default.
    EXPECT_DOUBLE_EQ (graph->dragStartQ, 0.707);
    EXPECT_FALSE (graph->mouseInside);
    EXPECT_TRUE (graph->showPre);
    EXPECT_TRUE (graph->showPost);
}

// The width of 900 spans 20 Hz to 20 kHz, three decades, so 200 Hz lands at 300 and 2 kHz at 600.
// Anything below 20 Hz, including 0, maps to x 0, and anything above 20 kHz maps to x 900.
TEST_F (EQGraphTest, FrequencyAxisIsLogarithmicAndClamped)
{
    struct Case
    {
        double frequency;
        float x;
    };
    for (const Case& c : {Case{20.0, 0.0f}, Case{200.0, 300.0f}, Case{2000.0, 600.0f}, Case{20000.0, 900.0f},
                          Case{5.0, 0.0f}, Case{0.0, 0.0f}, Case{30000.0, 900.0f}})
        EXPECT_NEAR (graph->freqToX (c.frequency), c.x, 1e-3) << c.frequency;

    // The round trips in both directions show that xToFreq inverts freqToX within the range.
    for (double f : {20.0, 31.5, 440.0, 1000.0, 7777.0, 20000.0})
        EXPECT_NEAR (graph->xToFreq (graph->freqToX (f)), f, f * 1e-6) << f;
    for (float x : {0.0f, 123.4f, 450.0f, 899.0f})
        EXPECT_NEAR (graph->freqToX (graph->xToFreq (x)), x, 1e-3) << x;

    // xToFreq clamps too: x -40 gives 20 Hz, and x 2000, far past the 900 px width, gives 20 kHz.
    EXPECT_DOUBLE_EQ (graph->xToFreq (-40.0f), 20.0);
    EXPECT_NEAR (graph->xToFreq (2000.0f), 20000.0, 1e-9);
}

TEST_F (EQGraphTest, ResponseAndSpectrumAxes)
{
    // Response: +27 dB at the top, 0 dB in the middle, -27 dB at the bottom, not clamped.
    struct Case
    {
        double db;
        float y;
    };
    // 54 dB over 540 px is 10 px per dB. So +6 dB sits 60 px above the middle at 210, and +30 dB
    // goes 30 px past the top to -30.
    for (const Case& c : {Case{27.0, 0.0f}, Case{0.0, 270.0f}, Case{-27.0, 540.0f}, Case{6.0, 210.0f},
                          Case{30.0, -30.0f}, Case{-30.0, 570.0f}})
    {
        EXPECT_NEAR (graph->responseY (c.db), c.y, 1e-3) << c.db;
        EXPECT_NEAR (graph->yToResponseDb (c.y), c.db, 1e-4) << c.y;
    }

    // Spectrum: +12 dB at the top, -78 dB at the bottom, kept within -10 .. H + 2.
    struct SpectrumCase
    {
        float level;
        float y;
    };
    // 90 dB over 540 px is 6 px per dB, so -33 dB lies 45 dB below the top at 270. -120 dB would
    // be 792 and 40 dB would be -168; these are held at 542 and -10.
    for (const SpectrumCase& c :
         {SpectrumCase{12.0f, 0.0f}, SpectrumCase{-78.0f, 540.0f}, SpectrumCase{-33.0f, 270.0f},
          SpectrumCase{-120.0f, 542.0f}, SpectrumCase{40.0f, -10.0f}, SpectrumCase{-79.0f, 542.0f}})
        EXPECT_NEAR (graph->spectrumY (c.level), c.y, 1e-3) << c.level;
}

TEST (EQGraphNames, NoteNames)
{
    struct Case
    {
        double frequency;
        const char* name;
    };
    // The cases put 440 Hz in octave 3, so 262 Hz is C3 and 8 Hz is C-2. 20 kHz is 66 semitones
    // above A3, five octaves and six semitones, giving D#9. Under 8 Hz, 25 kHz, 1e300, negative
    // and NaN all give an empty name.
    for (const Case& c : {Case{440.0, "A3"}, Case{262.0, "C3"}, Case{8.0, "C-2"}, Case{20000.0, "D#9"},
                          Case{1000.0, "B4"}, Case{200.0, "G2"}, Case{7.99, ""}, Case{0.0, ""},
                          Case{-440.0, ""}, Case{25000.0, ""}, Case{1e300, ""}, Case{std::nan (""), ""}})
        EXPECT_EQ (EQGraph::noteName (c.frequency), juce::String (c.name)) << c.frequency;
}

TEST (EQGraphNames, VowelLetters)
{
    struct Case
    {
        double frequency;
        const char* letter;
    };
    // The five letters sit at 20 Hz times powers of about 5.62, the fourth root of 1000 (20, 112,
    // 632, 3556, 20000 Hz). 46 Hz still reads A and 48 Hz reads E, which fits a switch near 47.3
    // Hz, the geometric mean of 20 and 112 Hz.
    for (const Case& c : {Case{20.0, "A"}, Case{112.0, "E"}, Case{632.0, "I"}, Case{3556.0, "O"},
                          Case{20000.0, "U"}, Case{46.0, "A"}, Case{48.0, "E"}})
        EXPECT_EQ (EQGraph::vowelLetter (c.frequency), juce::String (c.letter)) << c.frequency;
}

TEST_F (EQGraphTest, ReadoutTexts)
{
    // The separator the readout puts between frequency and note name, built from UTF-8 bytes.
    const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));
    struct Case
    {
        BandSetting band;
        juce::String text;
    };
    // Under 1 kHz the frequency shows three significant digits in Hz (632, 50.0); from 1 kHz up it
    // shows kHz (1.00, 12.5). Gain and DYN are signed with one decimal, so 0.06 dB prints as +0.1,
    // and Q has two decimals.
    const Case cases[] = {
        {{bandBell, 1000.0f, 3.0f, 1.414f}, "1.00 kHz " + dot + " B4   +3.0 dB   Q 1.41"},
        {{bandBell, 632.0f, -4.5f, 0.7f, -6.0f}, "632 Hz " + dot + " D#4   -4.5 dB   Q 0.70   DYN -6.0"},
        // A "dyn" of exactly 0.05 dB is not dynamic.
        {{bandBell, 632.0f, -4.5f, 0.7f, 0.05f}, "632 Hz " + dot + " D#4   -4.5 dB   Q 0.70"},
        {{bandHighShelf, 12500.0f, 0.0f, 0.71f, 0.06f},
         "12.5 kHz " + dot + " G8   +0.0 dB   Q 0.71   DYN +0.1"},
        // Shape types show no gain and are never dynamic.
        {{bandHighPass, 50.0f, 6.0f, 0.71f, -6.0f}, "50.0 Hz " + dot + " G0   Q 0.71"},
        {{bandVowel, 632.0f, 6.0f, 1.0f, 3.0f}, "VOWEL I   AMOUNT 6.0 dB   DYN +3.0"},
        {{bandVowel, 20.0f, -2.5f}, "VOWEL A   AMOUNT -2.5 dB"},
    };

    for (const auto& c : cases)
    {
        // Band 5 is rewritten for each case and made the hovered band, which makes it the
        // readout's subject. hoverBand is cleared again so the next case starts unhovered.
        setBand (processor, 5, c.band);
        graph->hoverBand = 5;
        EXPECT_EQ (graph->readoutText(), c.text);
        graph->hoverBand = -1;
    }
}

TEST_F (EQGraphTest, ReadoutSubjectIsTheDraggedThenTheHoveredBandThenTheFreePosition)
{
    const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));
    setBand (processor, 1, {bandLowShelf, 80.0f, 2.0f, 0.71f});
    setBand (processor, 6, {bandLowPass, 16000.0f, 0.0f, 0.71f, 0.0f, stereoMode, false});

    // With nothing dragged or hovered and the mouse outside, the readout is empty.
    EXPECT_EQ (graph->readoutText(), "");

    graph->mouseInside = true;
    // A free mouse position reads as frequency and note only: x 300 is 200 Hz, and x -20 is
    // clamped to 20 Hz.
    graph->lastMouse = {300.0f, 100.0f};
    EXPECT_EQ (graph->readoutText(), "200 Hz " + dot + " G2");
    graph->lastMouse = {-20.0f, 100.0f};
    EXPECT_EQ (graph->readoutText(), "20.0 Hz " + dot + " D#-1");

    // A hovered band replaces the free position.
    graph->hoverBand = 1;
    EXPECT_EQ (graph->readoutText(), "80.0 Hz " + dot + " D#1   +2.0 dB   Q 0.71");
    // An off band shows its values too.
    graph->dragBand = 6;
    // The dragged band wins over hovered band 1. Its low-pass type is a shape type, so no gain is
    // shown.
    EXPECT_EQ (graph->readoutText(), "16.0 kHz " + dot + " B8   Q 0.71");
}

TEST_F (EQGraphTest, ReadoutBoxHoldsTheWholeText)
{
    const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));
    // A short text gets the standard box, 240 by 20 at y 8, ending 10 px from the right edge (650
    // to 890 at width 900).
    const auto shortBox = graph->readoutArea ("200 Hz " + dot + " G2");
    EXPECT_EQ (shortBox, juce::Rectangle<float> ((float) graph->getWidth() - 250.0f, 8.0f, 240.0f, 20.0f));

    // A dynamic band's readout is longer than the 232 px the standard box leaves for text.
    const juce::String longest = "12.5 kHz " + dot + " G8   -24.0 dB   Q 40.00   DYN -24.0";
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (monoFont (11.0f), longest, 0.0f, 0.0f);
    const float textWidth = glyphs.getBoundingBox (0, -1, true).getWidth();
    ASSERT_GT (textWidth, 232.0f);
    const auto longBox = graph->readoutArea (longest);
    // A longer text widens the box leftward and keeps at least 8 px beside the text, the same
    // margin as 240 against 232 in the standard box. The right edge stays at width - 10.
    EXPECT_GE (longBox.getWidth() - 8.0f, textWidth);
    EXPECT_FLOAT_EQ (longBox.getRight(), (float) graph->getWidth() - 10.0f);
}

TEST_F (EQGraphTest, NodesSitAtTheirFrequencyAndStaticGain)
{
    // At 900 by 540, 2 kHz is x 600 and +6 dB is y 210. The low shelf at -24 dB sits 240 px below
    // the middle, at 510.
    setBand (processor, 2, {bandBell, 2000.0f, 6.0f});
    setBand (processor, 0, {bandHighPass, 200.0f, 12.0f});        // shape type: on the 0 dB line
    setBand (processor, 7, {bandLowPass, 30000.0f, 0.0f, 0.71f}); // above the range: right edge
    setBand (processor, 3, {bandLowShelf, 10.0f, -24.0f});        // below the range: left edge

    struct Case
    {
        int band;
        float x, y;
    };
    for (const Case& c :
         {Case{2, 600.0f, 210.0f}, Case{0, 300.0f, 270.0f}, Case{7, 900.0f, 270.0f}, Case{3, 0.0f, 510.0f}})
    {
        EXPECT_NEAR (graph->nodePosition (c.band).x, c.x, 1e-3) << c.band;
        EXPECT_NEAR (graph->nodePosition (c.band).y, c.y, 1e-3) << c.band;
    }
}

TEST_F (EQGraphTest, DynamicBandsAreGainTypesWithMoreThanAHundredthOfADecibel)
{
    struct Case
    {
        int type;
        float dynDb;
        bool on;
        bool dynamic;
    };
    // The cases put the dynamic threshold between 0.05 and 0.06 dB in magnitude: 0.05 and -0.04
    // are not dynamic, 0.06 is. The on switch plays no part, since the off high shelf still
    // counts. Notch and high-pass never count, whatever their dyn value.
    for (const Case& c : {Case{bandBell, -6.0f, true, true}, Case{bandBell, 0.05f, true, false},
                          Case{bandBell, -0.04f, true, false}, Case{bandLowShelf, 0.06f, true, true},
                          Case{bandVowel, 3.0f, true, true}, Case{bandHighShelf, -24.0f, false, true},
                          Case{bandNotch, 6.0f, true, false}, Case{bandHighPass, -6.0f, true, false}})
    {
        setBand (processor, 4, {c.type, 1000.0f, 0.0f, 1.0f, c.dynDb, stereoMode, c.on});
        EXPECT_EQ (graph->isDynamicBand (4), c.dynamic) << c.type << " " << c.dynDb;
    }
}

TEST_F (EQGraphTest, SummedResponseIsWhatTheProcessorApplies)
{
    // Three bands of different types; sines at points of the summed curve go through the processor
    // and come out changed by what the curve says.
    setBand (processor, 1, {bandLowShelf, 150.0f, -4.0f, 0.8f});
    setBand (processor, 3, {bandBell, 1000.0f, 7.0f, 1.5f});
    // Band 6 works on mid only. The test sine is identical on both channels, so it has no side
    // part.
    setBand (processor, 6, {bandHighShelf, 6000.0f, 3.0f, 0.71f, 0.0f, midMode});
    processor.prepareToPlay (rate, 512);

    const auto sum = graph->summedResponse();
    EXPECT_TRUE (sum.anyBandOn);
    EXPECT_FALSE (sum.anyBandDynamic);
    // With no dynamic band, the live and static sums are equal point for point.
    EXPECT_EQ (sum.staticDb, sum.liveDb);

    // Every point is a separate sine through the same processor, with no reset between points. The
    // first half of each second takes up what the previous sine left in the filters.
    for (int point : {20, 60, 120, 126, 170, 200})
    {
        const double f = EQGraph::curveFrequency (point, EQGraph::SummedResponse::numSteps);
        const int length = (int) rate;
        juce::AudioBuffer<float> audio (2, length);
        for (int i = 0; i < length; ++i)
        {
            const auto x = (float) (0.1 * std::sin (2.0 * pi * f * i / rate));
            audio.setSample (0, i, x);
            audio.setSample (1, i, x);
        }
        // The level of the last half second, after the band's filters have settled.
        const auto lastHalfPower = [&]
        {
            double power = 0.0;
            for (int i = length / 2; i < length; ++i)
                power += (double) audio.getSample (0, i) * audio.getSample (0, i);
            return power;
        };
        // audio is processed in place, so measuring before and after processInBlocks gives input
        // and output power of the same samples. For a steady sine, that ratio in dB must match the
        // live curve within 0.1 dB.
        const double inPower = lastHalfPower();
        processInBlocks (processor, audio, 512);
        const double measuredDb = 10.0 * std::log10 (lastHalfPower() / inPower);
        EXPECT_NEAR (measuredDb, sum.liveDb[(size_t) point], 0.1) << f << " Hz";
    }
}

TEST_F (EQGraphTest, SummedResponseIsLimitedToThirtyDecibels)
{
    // Two +24 dB bells at 1 kHz would sum to +48 dB, and two -24 dB bells at 100 Hz to -48 dB; the
    // sum is held at +30 and -30.
    for (int band : {2, 3})
        setBand (processor, band, {bandBell, 1000.0f, 24.0f, 1.0f});
    for (int band : {4, 5})
        setBand (processor, band, {bandBell, 100.0f, -24.0f, 1.0f});
    const auto sum = graph->summedResponse();
    EXPECT_DOUBLE_EQ (*std::max_element (sum.liveDb.begin(), sum.liveDb.end()), 30.0);
    EXPECT_DOUBLE_EQ (*std::min_element (sum.liveDb.begin(), sum.liveDb.end()), -30.0);
}

TEST_F (EQGraphTest, LiveSumFollowsTheDynamicGainTheProcessorApplies)
{
    // Band 3 has 0 dB static gain and -12 dB dyn, so its static contribution is flat and any cut
    // comes from the detector. Band 5 is a static +2 dB bell that both sums share.
    setBand (processor, 3, {bandBell, 1000.0f, 0.0f, 1.0f, -12.0f});
    setBand (processor, 5, {bandBell, 4000.0f, 2.0f, 1.0f});
    play (quietThenLoudNoise());

    const float applied = processor.appliedGainDb[3].load();
    ASSERT_LT (applied, -1.0f) << "the loud noise should have made band 4 duck";

    const auto sum = graph->summedResponse();
    EXPECT_TRUE (sum.anyBandDynamic);

    // At the band's centre the live sum has dropped by the applied gain, the static one has not.
    const int centre = 125; // 20 Hz x 1000^(125/220) = 1013 Hz
    const double f = EQGraph::curveFrequency (centre, EQGraph::SummedResponse::numSteps);
    // The expected values come from designing the same bell filters and evaluating their magnitude
    // at the centre frequency. For band 3 they use the gain the processor reports as applied.
    const double otherBand =
        cascadeMagnitudeDb (designBandFilter (bandBell, rate, 4000.0, 2.0, 1.0), rate, f);
    const double liveBand =
        cascadeMagnitudeDb (designBandFilter (bandBell, rate, 1000.0, applied, 1.0), rate, f);
    EXPECT_NEAR (sum.staticDb[(size_t) centre], otherBand, 1e-6);
    EXPECT_NEAR (sum.liveDb[(size_t) centre], otherBand + liveBand, 1e-6);
    EXPECT_LT (sum.liveDb[(size_t) centre], sum.staticDb[(size_t) centre] - 1.0);

    // The painted bright line follows the live sum, away from the static one.
    const auto image = paintGraph();
    const int point = 140; // 1.62 kHz, clear of the band's node
    // Curve point p is drawn at x = 900 p / numSteps. The live and static lines must be more than
    // 6 px apart there so the two pixels read different lines.
    const int x = juce::roundToInt (900.0 * point / EQGraph::SummedResponse::numSteps);
    const int liveY = juce::roundToInt (graph->responseY (sum.liveDb[(size_t) point]));
    const int staticY = juce::roundToInt (graph->responseY (sum.staticDb[(size_t) point]));
    ASSERT_GT (std::abs (liveY - staticY), 6);
    // The live line must be strongly red, and clearly redder than the pixel where the static sum
    // would lie.
    EXPECT_GT (redness (image.getPixelAt (x, liveY)), 100);
    EXPECT_GT (redness (image.getPixelAt (x, liveY)), redness (image.getPixelAt (x, staticY)) + 60);

    saveScreenshot (image, "graph-dynamic-band-ducking");
}

TEST_F (EQGraphTest, WithEveryBandOffTheSumIsAFaintFlatLine)
{
    const auto image = paintGraph();
    const auto sum = graph->summedResponse();
    // Every band starts off, so the sum is exactly 0 dB everywhere, drawn along the middle at y
    // 270.
    EXPECT_FALSE (sum.anyBandOn);
    for (double db : sum.liveDb)
        ASSERT_EQ (db, 0.0);

    // At 120 Hz, between the nodes of bands 2 and 3.
    const int x = juce::roundToInt (graph->freqToX (120.0));
    const auto onLine = image.getPixelAt (x, 270);
    EXPECT_GT (redness (onLine), 60);
    EXPECT_LT (onLine.getRed(), 160); // drawn at 45 % opacity
    // 15 px above and 20 px below the line, nothing red is drawn.
    for (int y : {255, 290})
        EXPECT_LT (redness (image.getPixelAt (x, y)), 15) << y;

    // Off nodes: a dark disc outlined in the band colour, here band 1 (High Pass at 30 Hz).
    const auto node = graph->nodePosition (0);
    const auto inside = image.getPixelAt ((int) node.x - 5, (int) node.y);
    EXPECT_NEAR (inside.getRed(), Palette::panel.getRed(), 6);
    EXPECT_NEAR (inside.getGreen(), Palette::panel.getGreen(), 6);

    saveScreenshot (image, "graph-default");
}

TEST_F (EQGraphTest, AnOnNodeIsFilledWithItsBandColour)
{
    setBand (processor, 3, {bandBell, 500.0f, 6.0f, 1.0f});
    const auto image = paintGraph();
    const auto node = graph->nodePosition (3);
    // Six pixels left of the centre is still inside an on node's fill. Each channel must match the
    // band colour within 16.
    const auto pixel = image.getPixelAt ((int) node.x - 6, (int) node.y);
    const auto expected = bandColour[3];
    EXPECT_NEAR (pixel.getRed(), expected.getRed(), 16);
    EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), 16);
    EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 16);
}

TEST_F (EQGraphTest, SpectrumLayersFollowTheirSwitches)
{
    postAnalyzer->binDb.fill (0.0f); // 0 dB lies at y = 72
    // y 400 is far under the 0 dB level at 72, and y 40 far over it.
    const juce::Point<int> below (450, 400), above (450, 40);

    graph->showPost = false;
    const auto hidden = paintGraph();
    graph->showPost = true;
    const auto shown = paintGraph();

    // Switching the post layer on must redden the area under the levels and leave the area above
    // them untouched, pixel for pixel.
    EXPECT_GT (redness (shown.getPixelAt (below.x, below.y)),
               redness (hidden.getPixelAt (below.x, below.y)) + 3);
    EXPECT_EQ (shown.getPixelAt (above.x, above.y), hidden.getPixelAt (above.x, above.y));
    // The outline runs along the levels.
    EXPECT_GT (std::max (redness (shown.getPixelAt (450, 71)), redness (shown.getPixelAt (450, 72))), 25);
}

TEST_F (EQGraphTest, ScreenshotWithSeveralBandsAndNoise)
{
    // A wider, shorter size than the fixture's 900 by 540.
    graph->setSize (1160, 468);
    setBand (processor, 0, {bandHighPass, 40.0f, 0.0f, 0.71f});
    setBand (processor, 1, {bandLowShelf, 120.0f, 3.0f, 0.71f, 0.0f, midMode});
    setBand (processor, 2, {bandBell, 400.0f, -4.0f, 1.2f, -8.0f});
    setBand (processor, 4, {bandVowel, 632.0f, 6.0f, 1.0f});
    setBand (processor, 5, {bandBell, 3000.0f, 4.0f, 2.0f, 0.0f, sideMode});
    setBand (processor, 6, {bandHighShelf, 8000.0f, -3.0f, 0.71f, 6.0f});
    play (quietThenLoudNoise());
    graph->mouseInside = true;
    graph->hoverBand = 4;

    const auto image = paintGraph();
    saveScreenshot (image, "graph-bands-and-noise");

    // Hovering the dynamic band 2 gives a second picture.
    graph->hoverBand = 2;
    saveScreenshot (paintGraph(), "graph-bands-hover-dynamic");

    // The Vowel band's node carries its letter instead of the band number: dark glyph pixels on the
    // band colour move when the label changes.
    const auto vowelNode = graph->nodePosition (4).toInt();
    const auto nodeBox = juce::Rectangle<int> (vowelNode.x - 5, vowelNode.y - 5, 10, 10);
    // Only the type changes, to bell. The node must stay in place, checked next, so the 10 by 10
    // box covers the same area in both pictures.
    setParameter (processor, bandParameterId (4, "type"), (float) bandBell);
    const auto asBell = paintGraph();
    ASSERT_EQ (graph->nodePosition (4).toInt(), vowelNode);
    int differing = 0;
    // Counts the pixels in the box whose red differs by more than 60; more than five means the
    // label changed.
    for (int x = nodeBox.getX(); x < nodeBox.getRight(); ++x)
        for (int y = nodeBox.getY(); y < nodeBox.getBottom(); ++y)
            differing += std::abs ((int) image.getPixelAt (x, y).getRed() -
                                   (int) asBell.getPixelAt (x, y).getRed()) > 60
                             ? 1
                             : 0;
    EXPECT_GT (differing, 5);
}

TEST_F (EQGraphTest, GridFollowsTheSizeAndTheDisplayScale)
{
    // The 1 kHz line is one of the brighter major lines; well above the 0 dB line nothing else is drawn
    // in its column.
    const auto expectMajorLineAt = [] (const juce::Image& image, int x, int y)
    {
        // The line pixel must be brighter by at least 0.02 than the pixels 3 px to either side.
        const float onLine = image.getPixelAt (x, y).getBrightness();
        EXPECT_GT (onLine, image.getPixelAt (x + 3, y).getBrightness() + 0.02f) << x;
        EXPECT_GT (onLine, image.getPixelAt (x - 3, y).getBrightness() + 0.02f) << x;
    };

    // At each size the 1 kHz line moves with freqToX. Row 100 lies above the 0 dB line at every
    // size tried (rows 270, 200 and 234).
    for (auto size : {juce::Point<int> (900, 540), juce::Point<int> (600, 400), juce::Point<int> (1160, 468)})
    {
        graph->setSize (size.x, size.y);
        expectMajorLineAt (paintGraph(), (int) graph->freqToX (1000.0), 100);
    }

    // At twice the pixel density the grid is drawn at twice the pixel positions.
    const auto doubled = graph->createComponentSnapshot (graph->getLocalBounds(), true, 2.0f);
    ASSERT_EQ (doubled.getWidth(), 2 * graph->getWidth());
    expectMajorLineAt (doubled, (int) (2.0f * (float) (int) graph->freqToX (1000.0)), 200);
}

TEST (LongTermCurve, TwoCurvesOfOneShapeAtAnyLevelAreDrawnAlikeAndGapsStayGaps)
{
    assist::SpectrumCurve loud, quiet;
    for (int i = 0; i < assist::numCurvePoints; ++i)
    {
        // A falling spectrum with a bump, and nothing above 16 kHz (as from a low sample rate).
        const double hz = assist::curvePointHz (i);
        // Level falls 3 dB per octave from -20 dB at 100 Hz, plus a 6 dB bump shaped by the square
        // of octaves from 2 kHz. At 20 Hz that square is about 44, so the bump adds nothing there.
        // Above 16 kHz the points are marked absent.
        const float level = hz > 16000.0 ? assist::absentLevelDb
                                         : (float) (-20.0 - 3.0 * std::log2 (hz / 100.0) + 6.0 * std::exp (-std::pow (std::log2 (hz / 2000.0), 2.0)));
        loud.levelDb[(size_t) i] = level;
        // The quiet copy is 12 dB lower wherever a level exists; absent points stay absent.
        quiet.levelDb[(size_t) i] = loud.has (i) ? level - 12.0f : level;
    }

    // Display levels of the two copies must agree within 0.001 dB, so the 12 dB offset does not
    // reach the display.
    const auto a = longTermDisplayLevels (loud);
    const auto b = longTermDisplayLevels (quiet);
    double meanUnderTenKilohertz = 0.0;
    int count = 0;
    for (int i = 0; i < assist::numCurvePoints; ++i)
    {
        SCOPED_TRACE (assist::curvePointHz (i));
        // An absent point must stay absent in the display rather than be filled in.
        if (!loud.has (i))
        {
            EXPECT_EQ (a[(size_t) i], assist::absentLevelDb);
            continue;
        }
        EXPECT_NEAR (a[(size_t) i], b[(size_t) i], 1e-3f);
        // The display's tilt is the live spectra's: the slope of -3 dB per octave comes out +1.5.
        const double hz = assist::curvePointHz (i);
        if (hz >= 100.0 && hz <= 10000.0)
        {
            // Removing the display's tilt around 1 kHz from each point between 100 Hz and 10 kHz
            // must leave values whose mean is longTermMeanDb.
            meanUnderTenKilohertz += a[(size_t) i] - DisplayAnalyzer::tiltDbPerOctave * std::log2 (hz / 1000.0);
            ++count;
        }
    }
    EXPECT_NEAR (meanUnderTenKilohertz / count, longTermMeanDb, 1e-3);
    EXPECT_NEAR (a[0] - a[24], -1.5f, 0.3f) << "one octave up from 20 Hz";
}

TEST (EQGraphIdle, NeedsRepaintOnlyWhenSomethingItDrawsChangedBehindItsBack)
{
    // Built outside the fixture and prepared at 48 kHz before the graph is made.
    TavroGlideProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    DisplayAnalyzer pre, post;
    EQGraph graph (processor, pre, post);
    graph.setSize (900, 540);
    const auto paint = [&graph] { graph.createComponentSnapshot (graph.getLocalBounds()); };

    // After one paint, nothing is pending.
    paint();
    EXPECT_FALSE (graph.needsRepaint());

    const struct
    {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"host automation of a gain", [&processor] { setParameter (processor, "b4_gain", 5.0f); }},
        {"a band switched on", [&processor] { setParameter (processor, "b6_on", 1.0f); }},
        {"a live dynamic gain", [&processor] { processor.appliedGainDb[3].store (-2.5f); }},
        {"the range in a restored state", [&processor] { processor.apvts.state.setProperty ("graphRange", 12, nullptr); }},
        {"the sample rate", [&processor] { processor.prepareToPlay (96000.0, 512); }},
    };
    // Each change reaches the processor directly, not through the graph, and needsRepaint must
    // report it. A paint must clear the flag before the next change, so the changes are checked
    // one at a time, in this order.
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        c.change();
        EXPECT_TRUE (graph.needsRepaint());
        paint();
        EXPECT_FALSE (graph.needsRepaint());
    }
}

namespace
{
/** The largest difference in any colour channel between two images of the same size. */
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    // Walks only a's size, so b must be at least as large; alpha is not compared.
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = std::max ({largest, std::abs ((int) p.getRed() - (int) q.getRed()),
                                 std::abs ((int) p.getGreen() - (int) q.getGreen()),
                                 std::abs ((int) p.getBlue() - (int) q.getBlue())});
        }
    return largest;
}

// Total area of the rectangles, summed in 64 bits.
int64_t areaOf (const juce::RectangleList<int>& list)
{
    int64_t area = 0;
    for (const auto& r : list)
        area += (int64_t) r.getWidth() * r.getHeight();
    return area;
}
} // namespace

TEST_F (EQGraphTest, DrawingOnlyWhatMovedGivesThePictureOfDrawingEverything)
{
    // Band 4 is dynamic with -6 dB dyn. Quiet noise first sets up a drawn state with levels
    // already in the analysers.
    setBand (processor, 1, {bandBell, 300.0f, 5.0f, 1.0f});
    setBand (processor, 4, {bandBell, 2500.0f, -4.0f, 1.5f, -6.0f});
    play (makeNoise (2, 8192, 0.05f, 3));
    auto onScreen = paintGraph();
    EXPECT_TRUE (graph->areasThatMoved().isEmpty()) << "nothing moved since it was drawn";

    const struct
    {
        const char* what;
        juce::AudioBuffer<float> audio;
        float liveGainDb;
        double largestShare; // of the graph's area asked for again
    } steps[] = {
        {"the music gets much louder, and the dynamic band cuts", makeNoise (2, 8192, 0.6f, 4), -7.0f, 1.0},
        {"the music goes on as loud, and the cut eases a little", makeNoise (2, 8192, 0.6f, 5), -6.5f, 0.35},
    };
    // Each step feeds new audio, then sets band 4's live gain by hand, so the moved areas cover
    // both spectrum and curve changes. The first step may ask for the whole graph; the second, a
    // small change in gain, must ask for at most 35 % of it.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        play (step.audio);
        processor.appliedGainDb[4].store (step.liveGainDb);
        const auto moved = graph->areasThatMoved();
        ASSERT_FALSE (moved.isEmpty());
        EXPECT_LE ((double) areaOf (moved), step.largestShare * graph->getWidth() * graph->getHeight());
        {
            // Only the moved areas are painted over the previous picture, and the result must
            // match a full paint within 16 per channel. onScreen carries over, so the second step
            // builds on the first step's partial result.
            juce::Graphics g (onScreen);
            g.reduceClipRegion (moved);
            graph->paintEntireComponent (g, false);
        }
        EXPECT_LE (largestDifference (onScreen, paintGraph()), 16);
    }
}
