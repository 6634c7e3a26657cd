#pragma once

#include <juce_core/juce_core.h>

namespace cli
{
/** Why file cannot be opened for reading ("no such file", "is a folder", the system's reason), or
    an empty string when it can. Says nothing about whether its contents are audio. */
juce::String problemOpeningForReading (const juce::File& file);

/** True when a and b are the same file on disk, however they are reached: through symbolic links,
    a linked folder, ".." or a hard link. Compares device and inode when both exist, and the fully
    resolved paths otherwise. */
bool isSameFile (const juce::File& a, const juce::File& b);
} // namespace cli
