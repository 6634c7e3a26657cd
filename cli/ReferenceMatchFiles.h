#pragma once

#include "assist/ReferenceMatch.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>

namespace cli
{
/** A match of two audio files: their snapshots and what the match made of them. */
struct FileMatch
{
    assist::AssistSnapshot track, reference;
    assist::ReferenceMatch match;
};

/** Why file cannot serve as a reference ("no such file", "Can't read this file", "is shorter than
    2 s; a reference needs at least 2 s of audio"), or an empty string. Reads only its header. */
juce::String problemWithReference (const juce::File& file);

/** Analyses the track and the reference with the plug-in's file analyzer (progress bars on
    progress) and matches the track to the reference at the strength index. Fails with a message
    that starts with the name of the file it concerns, as the user gave it: the reference is
    checked before any analysis, and refused when unreadable, shorter than 2 s or silent. */
juce::Result matchFiles (const juce::File& track, const juce::String& trackName, const juce::File& reference,
                         const juce::String& referenceName, int strength, FileMatch& result, std::ostream& progress);

/** The same, on any thread, reporting the fraction of both analyses done (0..1) to onProgress. */
juce::Result matchFiles (const juce::File& track, const juce::String& trackName, const juce::File& reference,
                         const juce::String& referenceName, int strength, FileMatch& result,
                         const std::function<void (float)>& onProgress);
} // namespace cli
