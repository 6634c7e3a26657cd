#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Appends the saved state to destData, after whatever it already holds: a "TGRoot" value tree in
    JUCE's binary format with the property "isB", the active parameter tree as its first child and,
    when one is stored, the other A/B state as its second. */
void writeSavedState (const juce::ValueTree& parameters, const juce::ValueTree& other, bool isB,
                      juce::MemoryBlock& destData);

/** What a saved block asks the processor to restore. */
struct RestoredState
{
    enum class Kind
    {
        nothing,        ///< unreadable or of an unknown type: change nothing
        parametersOnly, ///< a bare parameter tree: restore it, keep the A/B store
        full            ///< a "TGRoot" tree: parameters (if any), other state and isB
    };

    Kind kind = Kind::nothing;
    juce::ValueTree parameters; ///< invalid when the root had no children
    juce::ValueTree other;      ///< invalid when none was stored
    bool isB = false;
};

/** Reads a block written by writeSavedState, or a bare tree of type parameterTreeType. Never
    throws; bytes that do not form a readable tree give Kind::nothing. */
RestoredState readSavedState (const void* data, int sizeInBytes, const juce::Identifier& parameterTreeType);
