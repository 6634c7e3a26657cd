// Screenshots of the whole window for a person to look at, written under the build folder.
#include "editor/TavroGlideEditor.h"
#include "processor/Parameters.h"
#include "dsp/BandFilterDesign.h"
#include "support/DesktopTestSupport.h"
#include "support/EditorTestAccess.h"
#include "support/ProcessorHarness.h"


#include <gtest/gtest.h>

namespace
{
// Creates the folder on every call, so whichever test runs first can write into it.
// createDirectory succeeds without change when the folder already exists.
juce::File screenshotFolder()
{
    juce::File folder (TAVRO_GLIDE_SCREENSHOT_DIR);
    folder.createDirectory();
    return folder;
}

/** A folder of this process's own for the audio files the screenshots load; test processes run in parallel. */
juce::File scratchFile (const juce::String& name)
{
    // A local struct so the folder's lifetime is tied to a static. It is named with a fresh UUID
    // once per process, created when first used, and deleted with everything in it when statics
    // are destroyed at exit.
    struct Folder
    {
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("tavro-screenshots-" + juce::Uuid().toString());
        Folder() { dir.createDirectory(); }
        ~Folder() { dir.deleteRecursively(); }
    };
    // Initialised on the first call only, so every call returns a child of the same folder for the
    // rest of the process.
    static Folder folder;
    return folder.dir.getChildFile (name);
}

/** Saves the editor as it looks now; returns the image written. */
juce::Image saveScreenshot (juce::Component& editor, const juce::String& name)
{
    // Drawn at scale 1 with the child components included, so the image has the editor's own size
    // in pixels. The tests check that size: 1180 x 690 at the default scale and 2360 x 1380 at
    // twice the size.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto file = screenshotFolder().getChildFile (name + ".png");
    // Removed first because a JUCE FileOutputStream opened on an existing file writes at its end.
    // Without this, a second run would append its PNG after the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // A failure to open or encode is recorded against the file's path. The image is still
    // returned, so the caller's pixel checks run on it anyway.
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
    return image;
}

/** Plays noise through the processor in host-sized blocks, ticking the editor's timer in between. */
void playNoise (TavroGlideProcessor& processor, TavroGlideEditor& editor, int ticks, float amplitude)
{
    // Each block gets the next seed from the same start. The blocks differ from each other, and
    // every call feeds the same sequence.
    unsigned seed = 7;
    for (int tick = 0; tick < ticks; ++tick)
    {
        // Three blocks of 512 samples per tick, so each tick finds new analysis and meter data to
        // show.
        for (int block = 0; block < 3; ++block)
        {
            auto buffer = makeNoise (2, 512, amplitude, seed++);
            process (processor, buffer);
        }
        // The timer is driven by hand rather than by the message loop. The displays advance
        // exactly once per loop pass, whatever the machine's speed.
        editor.timerCallback();
    }
}

/** Number of distinct colours in a region: a blank or single-coloured area has very few. */
int distinctColours (const juce::Image& image, juce::Rectangle<int> area)
{
    // Only every second pixel in both directions is read, and the set keeps each ARGB value once.
    // For example, the 400 x 48 header area reads 200 x 24 = 4800 pixels.
    std::set<juce::uint32> colours;
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

/** A synthesised track: softly tilted noise with a +9 dB resonance at 2.5 kHz, as a 24-bit WAV. */
juce::File writeResonantTrack()
{
    // The file is written at 44.1 kHz, while the tests prepare the processor at 48 kHz.
    const double rate = 44100.0;
    const auto file = scratchFile ("tavro-screenshot-track.wav");
    file.deleteFile();
    // Eight seconds per channel: (int) rate * 8 = 352800 samples.
    auto noise = makeNoise (2, (int) rate * 8, 0.25f, 11);
    const auto peak = designPeak (rate, 2500.0, 4.0, 9.0);
    for (int c = 0; c < 2; ++c)
    {
        // The state is reset for each channel. lp is a one-pole low-pass; z1 and z2 are the two
        // delay terms of the transposed direct form II biquad run below.
        double lp = 0, z1 = 0, z2 = 0;
        auto* x = noise.getWritePointer (c);
        for (int i = 0; i < noise.getNumSamples(); ++i)
        {
            lp += 0.2 * (x[i] - lp); // tilts the spectrum down towards the highs
            // Half the raw sample plus one and a half times the low-passed one. Near DC lp follows
            // x, giving a gain of about 2. At high frequencies lp stays small, giving about 0.5,
            // and that difference is the tilt.
            const double in = 0.5 * x[i] + 1.5 * lp;
            const double y = peak.b0 * in + z1;
            z1 = peak.b1 * in - peak.a1 * y + z2;
            z2 = peak.b2 * in - peak.a2 * y;
            // Written back in place, so the buffer that is saved holds the filtered signal.
            x[i] = (float) y;
        }
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
    // The writer is destroyed when the function returns, which flushes and closes the file before
    // any caller reads it.
    writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples());
    return file;
}

/** The processor's editor in a window of its own at the desktop's top-left corner. */
std::unique_ptr<TavroGlideEditor> openOnDesktop (TavroGlideProcessor& processor)
{
    std::unique_ptr<TavroGlideEditor> editor (static_cast<TavroGlideEditor*> (processor.createEditor()));
    // At the origin, with no window flags, so the native window's top-left is the screen's
    // top-left.
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    return editor;
}
} // namespace

// This editor never goes on the desktop: the snapshot paints it off screen.
TEST (EditorScreenshots, DefaultState)
{
    TavroGlideProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<TavroGlideEditor> editor (static_cast<TavroGlideEditor*> (processor.createEditor()));
    // One tick so the displays hold their first values before the picture is taken.
    editor->timerCallback();
    const auto image = saveScreenshot (*editor, "editor-default");
    EXPECT_EQ (image.getWidth(), 1180);
    EXPECT_EQ (image.getHeight(), 690);
    // Header strip and control panel: 560 + 112 = 672 reaches down to the 18 px footer. A drawn
    // logo or knob row gives far more than 20 colours; an empty strip gives only a few.
    EXPECT_GT (distinctColours (image, {0, 0, 400, 48}), 20) << "the header logo is drawn";
    EXPECT_GT (distinctColours (image, {0, 560, 1180, 112}), 20) << "the control panel is drawn";
}

TEST (EditorScreenshots, SeveralBandsWhileNoisePlays)
{
    TavroGlideProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, "b1_on", 1.0f);
    setParameter (processor, "b1_gain", 4.0f);
    setParameter (processor, "b1_dyn", -9.0f);
    setParameter (processor, "b3_on", 1.0f);
    // Band types and stereo modes are enum values passed as floats, the form the parameter setter
    // takes.
    setParameter (processor, "b3_type", (float) bandVowel);
    setParameter (processor, "b3_freq", 700.0f);
    setParameter (processor, "b3_gain", 8.0f);
    setParameter (processor, "b5_on", 1.0f);
    setParameter (processor, "b5_gain", -6.0f);
    setParameter (processor, "b5_q", 2.0f);
    setParameter (processor, "b5_ms", (float) midMode);
    setParameter (processor, "grit", 20.0f);

    std::unique_ptr<TavroGlideEditor> editor (static_cast<TavroGlideEditor*> (processor.createEditor()));
    // Twenty ticks of sixty blocks in all, so the spectra have built up before the snapshot.
    playNoise (processor, *editor, 20, 0.6f);
    const auto image = saveScreenshot (*editor, "editor-bands-noise");
    // The graph's bounds at the default size, as the layout test in EditorTests checks them.
    EXPECT_GT (distinctColours (image, {10, 86, 1160, 468}), 100) << "spectra and curves fill the graph";
}

TEST (EditorScreenshots, FitOfASynthesisedTrackWithTheBandMenuOpen)
{
    ignoreXErrors();
    TavroGlideProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto editor = openOnDesktop (processor);

    EditorTestAccess::analyzeFile (*editor, writeResonantTrack());
    auto& status = EditorTestAccess::statusLabel (*editor);
    // Up to 400 waits of 50 ms, about twenty seconds, with the message loop pumped so the status
    // label can change.
    for (int i = 0; i < 400 && ! status.getText().contains ("fit applied"); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // Asserted, because without a fit there is no band worth showing a menu for.
    ASSERT_TRUE (status.getText().contains ("fit applied")) << status.getText();
    playNoise (processor, *editor, 20, 0.4f);

    // The band menu of the fit's strongest cut: the band with the lowest static gain.
    auto& graph = EditorTestAccess::graph (*editor);
    // Starts at band 0 and moves to any enabled band with a lower gain. Band 0 is kept even when
    // it is off, so with no enabled band the menu opens on band 0.
    int band = 0;
    for (int b = 1; b < 8; ++b)
        if (graph.paramValue (b, "on") > 0.5f && graph.paramValue (b, "gain") < graph.paramValue (band, "gain"))
            band = b;
    graph.showBandMenu (band);
    auto* menu = openMenuWindow();
    ASSERT_NE (menu, nullptr);

    const auto picture = snapshotWithMenu (*editor, *menu);
    const auto file = screenshotFolder().getChildFile ("editor-fit-band-menu.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (picture, out));
    }
    // Checked after the picture is saved, so a weak fit still leaves an image to look at.
    EXPECT_LT (graph.paramValue (band, "gain"), -2.0f) << "the fit cuts the resonance";
    // The menu is dismissed and the loop pumped before the editor is destroyed at the end of the
    // scope.
    juce::PopupMenu::dismissAllActiveMenus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

TEST (EditorScreenshots, HeaderWithUndoRedoAndAnEditedPreset)
{
    TavroGlideProcessor processor;
    std::unique_ptr<TavroGlideEditor> editor (static_cast<TavroGlideEditor*> (processor.createEditor()));
    // Answers the preset menu as if item 2 had been picked. The type button clicked next then
    // marks the preset as edited.
    editor->presetMenuFinished (2);
    EditorTestAccess::typeButton (*editor, bandNotch).triggerClick();
    // The click's write goes through the message loop, so the loop is pumped before the tick
    // updates the header.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    editor->timerCallback();
    ASSERT_TRUE (EditorTestAccess::presetLabel (*editor).getText().endsWith (" *"));

    const auto image = saveScreenshot (*editor, "editor-header-undo-preset");
    // The undo button is lit (a step to take back), the redo button dimmed; both are drawn.
    const auto undoArea = EditorTestAccess::undoButton (*editor).getBounds();
    const auto redoArea = EditorTestAccess::redoButton (*editor).getBounds();
    // More than three colours means a button drawn with its contents, not a plain rectangle.
    EXPECT_GT (distinctColours (image, undoArea), 3);
    EXPECT_GT (distinctColours (image, redoArea), 3);
    EXPECT_GT (distinctColours (image, EditorTestAccess::presetLabel (*editor).getBounds()), 3);
}

TEST (EditorScreenshots, SavePresetDialogInsideTheWindow)
{
    TavroGlideProcessor processor;
    std::unique_ptr<TavroGlideEditor> editor (static_cast<TavroGlideEditor*> (processor.createEditor()));
    editor->presetMenuFinished (TavroGlideEditor::savePresetItemId);
    auto* dialog = EditorTestAccess::presetDialog (*editor);
    ASSERT_NE (dialog, nullptr);
    ASSERT_NE (dialog->nameField(), nullptr);
    // Text in the field so the snapshot shows the dialog filled in.
    dialog->nameField()->setText ("Warm vocal");
    const auto image = saveScreenshot (*editor, "editor-save-preset-dialog");
    EXPECT_GT (distinctColours (image, dialog->getBounds()), 8);
    dialog->cancel();
}

TEST (EditorScreenshots, ATrackMatchedToAReference)
{
    ignoreXErrors();
    TavroGlideProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto editor = openOnDesktop (processor);
    auto& status = EditorTestAccess::statusLabel (*editor);
    // The same wait as in the fit test: up to 400 x 50 ms, then one last look at the text.
    const auto waitFor = [&status] (const juce::String& part)
    {
        for (int i = 0; i < 400 && ! status.getText().contains (part); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return status.getText().contains (part);
    };

    EditorTestAccess::analyzeFile (*editor, writeResonantTrack());
    ASSERT_TRUE (waitFor ("fit applied")) << status.getText();

    // The reference: plain white noise, flatter and brighter than the track.
    const auto reference = scratchFile ("bright mix.wav");
    {
        // Four seconds of noise at amplitude 0.2 with its own seed, without the tilt or resonance
        // the track has.
        const auto noise = makeNoise (2, 44100 * 4, 0.2f, 5);
        reference.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (reference), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples());
    }
    EditorTestAccess::analyzeReference (*editor, reference);
    // The status names the reference by its file name, space included.
    ASSERT_TRUE (waitFor ("Reference: bright mix.wav")) << status.getText();
    EditorTestAccess::generateButton (*editor).triggerClick();
    ASSERT_TRUE (waitFor ("Matched to reference")) << status.getText();
    playNoise (processor, *editor, 20, 0.4f);

    const auto image = saveScreenshot (*editor, "editor-reference-match");
    EXPECT_EQ (EditorTestAccess::referenceButton (*editor).getButtonText(), "bright mix.wav");
    // The legend's corner of the graph is no longer plain background.
    const auto graphArea = EditorTestAccess::graph (*editor).getBounds();
    // The top-left 120 x 24 of the graph, where the legend is drawn. More than six colours means
    // more than background.
    EXPECT_GT (distinctColours (image, graphArea.withSize (120, 24)), 6);
    reference.deleteFile();
}

TEST (EditorScreenshots, AtTwiceTheSize)
{
    ignoreXErrors();
    TavroGlideProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, "b2_gain", 6.0f);
    setParameter (processor, "b5_on", 1.0f);
    setParameter (processor, "b5_gain", -4.0f);
    std::unique_ptr<TavroGlideEditor> editor (static_cast<TavroGlideEditor*> (processor.createEditor()));
    // Scaled before the window goes on the desktop, so the native window opens at the scaled size.
    editor->setUiScale (2.0f);
    WindowSettings::defaultFile().deleteFile(); // new windows elsewhere in this run open at 100 %
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    playNoise (processor, *editor, 20, 0.4f);

    const auto image = saveScreenshot (*editor, "editor-200-percent");
    // Twice the default 1180 x 690.
    EXPECT_EQ (image.getWidth(), 2360);
    EXPECT_EQ (image.getHeight(), 1380);
    // The header's logo text is drawn at twice the size: its band of rows with light pixels is
    // about twice as tall as at 100 %.
    const auto lightRows = [&image] (int x0, int x1, int y1)
    {
        // Counts the rows from the top down to y1 that hold at least one pixel brighter than 0.8
        // between x0 and x1. The break moves on at the first such pixel, so each row counts once.
        int rows = 0;
        for (int y = 0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.8f)
                {
                    ++rows;
                    break;
                }
        return rows;
    };
    // The top 96 rows are twice the 48 px header the default layout has. At least 24 lit rows
    // means the logo text grew with the window.
    EXPECT_GE (lightRows (100, 300, 96), 24) << "the logo text at 200 %";
}
