#pragma once

#include "edit/EditState.h"

#include <deque>

/** What kind of action a step was. Fits and presets replace the whole setup; the other kinds tell
    apart the user's own edits from switching A/B and from the assistant's settings. */
enum class EditKind
{
    edit,    ///< a change to the sound made by hand
    fit,     ///< a fit applied by the assistant
    preset,  ///< a preset loaded
    abStore, ///< an A/B switch or copy
    setting  ///< an assistant setting (the fit strength) that changes no parameter
};

/** One undoable action: the state before it and after it. */
struct EditStep
{
    juce::String name;
    EditKind kind = EditKind::edit;
    EditState before;
    EditState after;
    int serial = 0; ///< unique within a history, counting from 1
};

/** The undo history: a bounded list of steps and the steps undone since the last new one. A plain
    class, used on the message thread only. */
class EditHistory
{
public:
    explicit EditHistory (size_t capacity = defaultCapacity);

    static constexpr size_t defaultCapacity = 200;

    /** Adds a step; the redo list is dropped, and so is the oldest step beyond the capacity. */
    void record (EditStep step);

    bool canUndo() const noexcept { return !done.empty(); }
    bool canRedo() const noexcept { return !undone.empty(); }
    /** The step an undo would take back, or nullptr. */
    const EditStep* nextUndo() const noexcept { return done.empty() ? nullptr : &done.back(); }
    /** The step a redo would bring back, or nullptr. */
    const EditStep* nextRedo() const noexcept { return undone.empty() ? nullptr : &undone.back(); }

    /** Moves the latest step to the redo list and returns it (its `before` is what to restore). */
    const EditStep* undo();
    /** Moves the latest undone step back and returns it (its `after` is what to restore). */
    const EditStep* redo();

    /** Serial of the step whose `after` the setup now reflects, 0 when none. */
    int currentSerial() const noexcept { return done.empty() ? 0 : done.back().serial; }
    /** Changes with every record, undo, redo and clear, so that watchers can tell. */
    int revision() const noexcept { return revisionCount; }

    size_t undoSize() const noexcept { return done.size(); }
    size_t redoSize() const noexcept { return undone.size(); }
    void clear();

private:
    size_t capacity;
    std::deque<EditStep> done;
    std::deque<EditStep> undone;
    int nextSerial = 1;
    int revisionCount = 0;
};
