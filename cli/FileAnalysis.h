#pragma once

#include "assist/AssistSnapshot.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <ostream>

namespace cli
{
/** What an analysis of a file delivered: a snapshot, or no snapshot and the failure text the
    editor would show ("Can't read this file", "File is too short or silent"). */
struct FileAnalysisResult
{
    std::shared_ptr<assist::AssistSnapshot> snapshot;
    juce::String message;
};

/** Analyses file with the plug-in's own file analyzer, running the message loop of the calling
    (message) thread until its completion call arrives, and drawing a progress bar on progress. */
FileAnalysisResult analyseFile (const juce::File& file, std::ostream& progress);
} // namespace cli
