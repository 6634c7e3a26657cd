/*
 * Keeps two stacks of steps. record pushes onto done and empties undone, undo and redo move the
 * top step between them, and every change bumps revisionCount.
 */
#include "edit/EditHistory.h"

EditHistory::EditHistory (size_t capacityToUse) : capacity (juce::jmax ((size_t) 1, capacityToUse)) {}

void EditHistory::record (EditStep step)
{
    step.serial = nextSerial++;
    undone.clear();
    done.push_back (std::move (step));
    // Capacity is at least 1, so the oldest steps drop from the front and the newest always stays.
    while (done.size() > capacity)
        done.pop_front();
    ++revisionCount;
}

const EditStep* EditHistory::undo()
{
    if (done.empty())
        return nullptr;
    undone.push_back (std::move (done.back()));
    done.pop_back();
    ++revisionCount;
    return &undone.back();
}

const EditStep* EditHistory::redo()
{
    if (undone.empty())
        return nullptr;
    done.push_back (std::move (undone.back()));
    undone.pop_back();
    ++revisionCount;
    return &done.back();
}

void EditHistory::clear()
{
    done.clear();
    undone.clear();
    ++revisionCount;
}
