#pragma once

#include "edit/EditHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <utility>
#include <vector>

class TavroGlideProcessor;

/** The one way the window changes the plug-in's setup for the user. Every edit is an action:
    begin, writes, end. The writes reach the host inside change gestures (opened on a parameter's
    first write, closed when the action ends), and an action that changed anything becomes one
    step of the undo history. Undo and redo put a step's states back through the same gestures.

    Host automation, state restores and the audio thread never come through here, so they never
    enter the history. Message thread only. */
class EditPath final : private juce::Timer
{
public:
    explicit EditPath (TavroGlideProcessor&);
    ~EditPath() override;

    EditHistory& history() noexcept { return steps; }
    const EditHistory& history() const noexcept { return steps; }

    /** Opens an action. Actions nest: only the outermost one's end closes the gestures and
        records. A lingering burst is finished first. */
    void begin (const juce::String& name, EditKind kind = EditKind::edit);
    /** Closes the action: ends its gestures and records a step if the state changed. */
    void end();
    bool isActionOpen() const noexcept { return depth > 0 || lingering; }
    /** Renames the open action, for an inner action that turns out to be what the outer one does. */
    void nameAction (const juce::String& name);

    /** Starts or continues a burst, such as wheel steps or repeated keys: while events with the
        same key follow each other less than burstGapMs apart they form one action, whose
        gestures stay open until the burst ends. */
    void beginBurst (const juce::String& key, const juce::String& name);
    /** Ends one event of a burst; the action itself ends burstGapMs later unless the burst goes on. */
    void endBurst();
    /** Ends a lingering burst now. */
    void finishBurst();

    /** Opens the parameter's change gesture for the current action (a drag does this at the press,
        before it has moved anything). Needs an open action. */
    void openGesture (juce::RangedAudioParameter*);
    /** Writes a plain value within the current action; with no action open, the write is an action
        of its own named after the parameter. A null parameter is skipped. */
    void write (juce::RangedAudioParameter*, float plainValue);
    /** The same by parameter ID; an unknown ID is skipped. */
    void write (const juce::String& id, float plainValue);
    /** One write as one named action. */
    void writeAction (const juce::String& name, const juce::String& id, float plainValue);
    /** Sets a property of the parameter tree (a setting kept with the state) within the action. */
    void setSetting (const juce::Identifier& name, const juce::var& value);

    /** Replaces the whole setup: every parameter the settings do not name returns to its default.
        Gestures are opened only for the parameters that change. alsoChange runs inside the action,
        for settings that come with the setup. */
    void applySetup (const juce::String& name, EditKind kind,
                     const std::vector<std::pair<juce::String, float>>& settings,
                     const std::function<void()>& alsoChange = {});

    /** Swaps the active and the stored A/B settings, as one step. */
    void switchAB();
    /** Copies the active settings over the stored ones, as one step. */
    void copyAB();

    /** Puts back the state before the latest step; false when there is none. */
    bool undo();
    /** Puts back the state after the latest undone step; false when there is none. */
    bool redo();

    /** The processor's state as an undo step holds it. */
    EditState capture() const;
    /** Brings the processor to a state, with change gestures around every parameter that changes.
        Not recorded. */
    void restore (const EditState&);

    /** Forgets every step (a host restored a whole state). An open action is closed first. */
    void clearHistory();

    static constexpr int burstGapMs = 500;

private:
    void timerCallback() override;
    void closeGestures();
    int indexOf (const juce::RangedAudioParameter*) const;

    TavroGlideProcessor& processor;
    EditHistory steps;

    int depth = 0;
    juce::String actionName;
    EditKind actionKind = EditKind::edit;
    EditState actionBefore;
    std::vector<juce::RangedAudioParameter*> gestures;
    juce::String burstKey;
    bool lingering = false;

    JUCE_DECLARE_NON_COPYABLE (EditPath)
};
