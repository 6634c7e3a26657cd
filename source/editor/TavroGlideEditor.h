#pragma once

#include "assist/AssistSnapshot.h"
#include "assist/BandFit.h"
#include "assist/FileAnalyzer.h"
#include "editor/CoreViz.h"
#include "editor/GlowDisc.h"
#include "editor/IconButton.h"
#include "editor/KnobAttachment.h"
#include "editor/LabeledKnob.h"
#include "editor/OutMeter.h"
#include "editor/PointerTooltips.h"
#include "editor/PresetDialog.h"
#include "editor/WindowSettings.h"
#include "look/Palette.h"
#include "look/TavroLookAndFeel.h"
#include "processor/TavroGlideProcessor.h"
#include "graph/DisplayAnalyzer.h"
#include "graph/EQGraph.h"
#include "presets/UserPresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

/** "SOFT", "NORMAL" or "DEEP". */
juce::String strengthName (int strength);

/** The plug-in's window: header with the logo and the presets, A/B, spectrum and power switches;
    the assistant strip; the response graph; the control panel with the selected band, the global
    knobs, the output meter and the visualiser; and the footer. One 30 Hz timer on the message
    thread pulls everything the displays show from the processor, without locks. */
class TavroGlideEditor final : public juce::AudioProcessorEditor,
                               public juce::FileDragAndDropTarget,
                               private juce::Timer
{
public:
    explicit TavroGlideEditor (TavroGlideProcessor&);
    ~TavroGlideEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The window's scale (0.75 to 2): fonts, knobs, buttons and the graph are drawn this much larger
        than laid out. Kept in the state as "uiScale" and remembered for new windows. */
    float getUiScale() const noexcept { return uiScale; }
    void setUiScale (float scale);
    /** The size menu: one item per offered scale (firstSizeItemId + its index), the current one ticked. */
    juce::PopupMenu createSizeMenu() const;
    void showSizeMenu();
    static constexpr int firstSizeItemId = 400;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

    /** Binds the four band knobs to a band's parameters and refreshes the band panel. */
    void attachBand (int band);
    /** Re-labels, re-colours and re-enables the band panel for the selected band and its type. */
    void refreshBandPanel();
    /** Installs the value texts of the Freq, Gain and Q knobs, which follow the band's type. */
    void applyKnobTextFunctions();
    /** The selected band's type, 0..6. */
    int selectedBandType() const;
    /** Reads "showPre"/"showPost" from the state into the PRE/POST buttons and the graph. */
    void loadSpectrumToggles();

    /** One timer tick: the displays, meter, visualiser, logo and band panel follow the processor. */
    void timerCallback() override;

    /** Opens the preset menu at the PRESETS button; choosing an item loads that preset. */
    void showPresetMenu();
    /** The preset menu: one item per factory preset in table order (item id = index + 1), then the
        user's presets (firstUserPresetItemId onwards), "Save preset…" and the "Delete preset…"
        submenu (firstDeleteItemId onwards). */
    static juce::PopupMenu createPresetMenu (const std::vector<UserPresetEntry>& userPresets = {});
    /** Handles the preset menu's result: an item loads, saves or deletes a preset; 0 (dismissed)
        does nothing. */
    void presetMenuFinished (int itemId);

    static constexpr int savePresetItemId = 900;
    static constexpr int firstUserPresetItemId = 1000;
    static constexpr int firstDeleteItemId = 5000;
    /** Loads the factory preset at a 0-based index: every parameter back to its default, then the
        preset's settings, and the band panel shows the preset's first band. Out of range: nothing. */
    void applyPreset (int index);
    /** A/B clicked: swaps the active and the stored settings and shows which one is active. */
    void abClicked();
    /** COPY clicked: the stored other settings become a copy of the active ones. */
    void copyClicked();

    /** Takes back the latest edit, or brings back the latest undone one (the header's buttons and
        Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y). */
    void undoClicked();
    void redoClicked();
    /** Selects a band in the graph and the band panel. */
    void selectBand (int band);
    /** Keys while the window has the focus: undo and redo; the arrows move the selected band (left
        and right a twelfth of an octave, up and down 0.5 dB, Shift ten times finer); Tab and
        Shift+Tab, or 1 to 8, select a band; Delete and Backspace switch it off. */
    bool keyPressed (const juce::KeyPress&) override;

    TavroGlideProcessor& processor;

private:
    friend struct EditorTestAccess;

    /** The header's animated logo, at the window's left edge. */
    void drawLogo (juce::Graphics&);
    /** The product's and the maker's names beside the logo. */
    void drawWordMark (juce::Graphics&);
    void paintContent (juce::Graphics&);
    /** The panels' backgrounds, lines, names and footer: all but the logo. */
    void drawContentBackground (juce::Graphics&);
    /** drawContentBackground's picture at the display's scale, drawn again after a new layout. */
    juce::Image contentBackground;
    void applyResizeLimits();

    /** The panel that holds every control, laid out at the window's size divided by the scale and
        drawn scaled; it paints the header, strip and panels behind them. */
    struct ScaledContent final : juce::Component
    {
        std::function<void (juce::Graphics&)> onPaint;
        void paint (juce::Graphics& g) override
        {
            if (onPaint)
                onPaint (g);
        }
    };
    ScaledContent content;
    WindowSettings windowSettings;
    float uiScale = 1.0f;
    juce::TextButton sizeButton { "100 %" };
    /** The knob binding through the edit path, or none when the parameter does not exist. */
    std::unique_ptr<KnobAttachment> attachKnob (const juce::String& id, LabeledKnob&, const juce::String& editName);
    /** The undo and redo buttons' tooltips and states after the history changed. */
    void refreshHistoryButtons();
    /** The header's preset name, marked once the setup is edited. */
    void refreshPresetLabel();
    /** Replaces the setup with a preset, as one undoable step, and shows one of its bands. */
    void loadPreset (const FactoryPreset&, int bandToShow);
    /** Reads and loads a user preset; a file that can't be read leaves the setup as it is and says
        why in the status line. */
    void loadUserPreset (const UserPresetEntry&);
    /** Asks for a name and saves the current setup under it (asking before replacing one). */
    void askToSavePreset();
    void savePresetNamed (const juce::String& name, bool replaceConfirmed);
    void askToDeletePreset (const UserPresetEntry&);
    /** Shows a small question inside the window; onClose gets the answer and the typed name. */
    void showPresetDialog (std::unique_ptr<PresetDialog>, std::function<void (bool, const juce::String&)> onClose);
    void setDoubleClickDefault (juce::Slider&, const juce::String& suffix);
    /** Writes a plain value to the selected band's parameter as one named edit ("Band 3 " + name);
        unknown parameters are skipped. */
    void writeBandParameter (const juce::String& editName, const juce::String& suffix, float plainValue);
    void spectrumToggleClicked();

    // The assistant: LEARN, GENERATE, ANALYZE FILE, dropped files, the fit strength and the status line.
    /** Shows text in the status line, in the positive (progress, success) or the negative colour. */
    void setStatus (const juce::String& text, bool positive);
    void analyzeClicked();
    /** Starts analysing a file, the track's or (asReference) a reference's; dropped silently while
        an analysis is running. */
    void analyzeFile (const juce::File&, bool asReference = false);
    void analysisFinished (int job, std::shared_ptr<assist::AssistSnapshot>, const juce::String& message);
    /** REFERENCE clicked: a file chooser for the reference track. */
    void chooseReferenceClicked();
    /** Opens a file chooser; the chosen file is analysed as the track or as the reference. */
    void chooseFileToAnalyze (const juce::String& title, bool asReference);
    /** An analysed reference becomes the one GENERATE matches to, as one undoable step; one too short
        or silent changes nothing and says so. */
    void referenceAnalysed (const assist::AssistSnapshot&, const juce::String& name);
    /** × clicked: the reference is cleared, as one undoable step. */
    void clearReferenceClicked();
    /** The REFERENCE button, its × and the graph's long-term spectra follow the reference the state
        holds (it changes with undo, A/B and a host's restore too). Cheap when nothing changed. */
    void refreshReference();
    /** Lights the REFERENCE button while a file is dragged over it, the graph elsewhere. */
    void showDropTarget (bool dragging, juce::Point<int> position);
    void learnClicked();
    void generateClicked();
    /** The timer's step: progress texts while a file is analysed or the processor learns. */
    void refreshAssistStatus();
    /** Ends live learning; with generateAfter the fit follows once the snapshot is taken. */
    void finishLearning (bool generateAfter);
    /** Waits (80 ms at a time, at most 8 times) for the audio thread to take up the stop, then
        copies the live harvester's snapshot. */
    void pollHarvest (int attempt, bool generateAfter);
    /** Fits the snapshot at a strength (the stored one when -1) and applies the fit. */
    void generateBandFit (int strength = -1);
    /** Replaces the setup with the fit, as one undoable step that also stores its strength, and
        shows its first band. */
    void applyFit (const assist::FitResult&, int strength, bool matched = false);
    /** Keeps a learned or analysed snapshot for GENERATE, with its long-term spectrum for the graph. */
    void takeSnapshot (const assist::AssistSnapshot&);
    /** A strength button: before any edit after a fit, fits again at the new strength; otherwise
        only stores the strength for the next GENERATE, keeping the user's edits. */
    void setFitStrength (int strength);
    int getFitStrength() const;
    /** A fit is applied and nothing has been edited since (an undo back to it counts as untouched). */
    bool fitIsUntouched() const;
    /** The strength buttons show the stored strength, and their tooltips whether a click re-fits. */
    void refreshStrengthButtons();

    TavroLookAndFeel lookAndFeel;
    PointerTooltips tooltips { *this, 500 };
    DisplayAnalyzer preAnalyzer;
    DisplayAnalyzer postAnalyzer;
    EQGraph graph { processor, preAnalyzer, postAnalyzer };

    LabeledKnob freqKnob { "Freq", Palette::hot };
    LabeledKnob gainKnob { "Gain", Palette::hot };
    LabeledKnob qKnob { "Q", Palette::hot };
    LabeledKnob dynKnob { "Dyn", Palette::hot };
    LabeledKnob gritKnob { "Grit", Palette::orange };
    LabeledKnob mixKnob { "Mix", Palette::accent };
    LabeledKnob outputKnob { "Output", Palette::textColour };
    juce::Label bandLabel;
    std::array<std::unique_ptr<IconButton>, 7> typeButtons;
    IconButton bandOnButton { 0, Palette::hot };
    IconButton powerButton { 0, Palette::hot };
    juce::TextButton preButton { "PRE" };
    juce::TextButton postButton { "POST" };
    std::array<juce::TextButton, 3> modeButtons;
    juce::TextButton presetsButton { "PRESETS" };
    juce::TextButton abButton { "A" };
    juce::TextButton copyButton { "COPY" };
    IconButton undoButton { 8, Palette::textColour };
    IconButton redoButton { 9, Palette::textColour };
    juce::Label presetLabel;
    juce::HyperlinkButton downloadLink;
    OutMeter outMeter;
    CoreViz coreViz;
    juce::TextButton analyzeButton { "ANALYZE FILE" };
    juce::TextButton learnButton { "LEARN" };
    juce::TextButton generateButton { "GENERATE" };
    juce::TextButton listenButton { "LISTEN" };
    bool listeningFromButton = false;
    juce::TextButton referenceButton { "REFERENCE" };
    juce::TextButton clearReferenceButton;
    std::array<juce::TextButton, 3> strengthButtons;
    juce::Label statusLabel;

    assist::FileAnalyzer analyzer;
    assist::AssistSnapshot snapshot;
    bool hasSnapshot = false;
    /** The track's long-term spectrum, drawn beside a reference's; made when the snapshot arrives. */
    std::optional<assist::SpectrumCurve> trackCurve;
    /** The reference the window shows, as last read from the state. */
    std::optional<MatchReference> shownReference;
    bool analysingReference = false;
    juce::String analysingName;
    int learnStartGeneration = 0;
    int analysisJob = 0;
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool fitApplied = false;
    /** The history step the latest fit made; the fit is untouched while it is the current one. */
    int fitStepSerial = -1;
    /** An analysis was started and its completion has not been handled yet. The analyzer posts its
        completion just before its thread ends, so the thread's state cannot tell this. */
    bool analysisRunning = false;

    juce::Rectangle<int> stripArea;

    std::unique_ptr<KnobAttachment> freqAttachment, gainAttachment, qAttachment, dynAttachment;
    std::unique_ptr<KnobAttachment> gritAttachment, mixAttachment, outAttachment;
    UserPresetLibrary userPresets;
    /** The user presets as the open (or last) preset menu listed them. */
    std::vector<UserPresetEntry> menuUserPresets;
    std::unique_ptr<PresetDialog> presetDialog, closingDialog;
    int shownHistoryRevision = -1;
    bool shownFitUntouched = false;

    juce::Rectangle<int> headerArea, bottomArea, footerArea;
    int lastShownType = -1;
    float logoLevel = 0.0f;
    /** The meter's bar and peak-mark positions (0..1) as last drawn. */
    std::array<float, 4> meterShown {};
    float logoPhase = 0.0f;
    /** The logo's glow and its bright core. */
    GlowDisc logoGlow, logoCore;
    /** Measured widths of "TAVRO ", "GLIDE" and "QUORVALE AUDIO  " in the header's fonts. */
    std::optional<std::array<float, 3>> headerWidths;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavroGlideEditor)
};
