/*
 * Gives tests direct access to the editor's private controls, meters, graph and assistant state.
 * Most accessors simply return a reference or pointer to the live member, so a test clicks or
 * reads the very objects the editor uses, and these stay valid only while the editor does. A few
 * do more: they swap the user preset library, copy its list into the menu's list, or run the
 * editor's file analysis and snapshot intake. Call useUserPresetFolder before
 * listUserPresetsInMenu so that the menu shows the test's folder.
 */
#pragma once

#include "editor/TavroGlideEditor.h"

/** Reaches the editor's private controls, so tests can look at them and click them as a user would. */
struct EditorTestAccess
{
    using E = TavroGlideEditor;
    static EQGraph& graph (E& e) { return e.graph; }
    static LabeledKnob& freqKnob (E& e) { return e.freqKnob; }
    static LabeledKnob& gainKnob (E& e) { return e.gainKnob; }
    static LabeledKnob& qKnob (E& e) { return e.qKnob; }
    static LabeledKnob& dynKnob (E& e) { return e.dynKnob; }
    static LabeledKnob& gritKnob (E& e) { return e.gritKnob; }
    static LabeledKnob& mixKnob (E& e) { return e.mixKnob; }
    static LabeledKnob& outputKnob (E& e) { return e.outputKnob; }
    static juce::Label& bandLabel (E& e) { return e.bandLabel; }
    static juce::Label& statusLabel (E& e) { return e.statusLabel; }
    // The type is not range-checked. The stored pointer is dereferenced, so the index must name an
    // existing button.
    static IconButton& typeButton (E& e, int type) { return *e.typeButtons[(size_t) type]; }
    static IconButton& bandOnButton (E& e) { return e.bandOnButton; }
    static IconButton& powerButton (E& e) { return e.powerButton; }
    // modeButtons is indexed by mode without a check, so the caller must pass a valid mode.
    static juce::TextButton& modeButton (E& e, int mode) { return e.modeButtons[(size_t) mode]; }
    static juce::TextButton& preButton (E& e) { return e.preButton; }
    static juce::TextButton& postButton (E& e) { return e.postButton; }
    static juce::TextButton& presetsButton (E& e) { return e.presetsButton; }
    static juce::TextButton& abButton (E& e) { return e.abButton; }
    static juce::TextButton& copyButton (E& e) { return e.copyButton; }
    static IconButton& undoButton (E& e) { return e.undoButton; }
    static IconButton& redoButton (E& e) { return e.redoButton; }
    static juce::Label& presetLabel (E& e) { return e.presetLabel; }
    /** Points the window's user presets at a folder of the test's own. */
    static void useUserPresetFolder (E& e, const juce::File& folder) { e.userPresets = UserPresetLibrary (folder); }
    // The editor keeps ownership, and the pointer may be null.
    static PresetDialog* presetDialog (E& e) { return e.presetDialog.get(); }
    // Copies the current library's presets into the list the menu is built from. Call it again
    // after the folder changes.
    static void listUserPresetsInMenu (E& e) { e.menuUserPresets = e.userPresets.list(); }
    static OutMeter& outMeter (E& e) { return e.outMeter; }
    static CoreViz& coreViz (E& e) { return e.coreViz; }
    static const PointerTooltips& tooltips (E& e) { return e.tooltips; }
    // logoLevel and logoPhase are copies of the current values, so a test reads them again after
    // the editor updates them.
    static float logoLevel (E& e) { return e.logoLevel; }
    static float logoPhase (E& e) { return e.logoPhase; }

    // The assistant.
    static juce::TextButton& analyzeButton (E& e) { return e.analyzeButton; }
    static juce::TextButton& learnButton (E& e) { return e.learnButton; }
    static juce::TextButton& generateButton (E& e) { return e.generateButton; }
    static juce::TextButton& listenButton (E& e) { return e.listenButton; }
    // Indexed by strength without a check.
    static juce::TextButton& strengthButton (E& e, int strength) { return e.strengthButtons[(size_t) strength]; }
    static assist::FileAnalyzer& analyzer (E& e) { return e.analyzer; }
    // May be null. The editor keeps ownership of the chooser.
    static juce::FileChooser* fileChooser (E& e) { return e.fileChooser.get(); }
    static bool hasSnapshot (E& e) { return e.hasSnapshot; }
    // Uses the one-argument form of analyzeFile, whereas analyzeReference passes true as the
    // second argument.
    static void analyzeFile (E& e, const juce::File& file) { e.analyzeFile (file); }
    /** Hands the assistant a snapshot, as a finished analysis or learn run would. */
    static void giveSnapshot (E& e, const assist::AssistSnapshot& snapshot) { e.takeSnapshot (snapshot); }
    // A reference to the live snapshot, which changes when the editor takes a new one.
    static const assist::AssistSnapshot& snapshot (E& e) { return e.snapshot; }
    static juce::TextButton& referenceButton (E& e) { return e.referenceButton; }
    static juce::TextButton& clearReferenceButton (E& e) { return e.clearReferenceButton; }
    static void analyzeReference (E& e, const juce::File& file) { e.analyzeFile (file, true); }
};
