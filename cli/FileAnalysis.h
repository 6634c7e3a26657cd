#pragma once

#include "assist/AssistSnapshot.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <ostream>

namespace cli
{
/** What an analysis of a file delivered: a snapshot, or no snapshot and why: "no such file",
    "is a folder", or the text the editor would show ("Can't read this file", "File is too short or
    silent"). */
struct FileAnalysisResult
{
    std::shared_ptr<assist::AssistSnapshot> snapshot;
    juce::String message;
    /** True when the analysis stopped because the tool was interrupted (see Interrupt.h). */
    bool interrupted = false;
};

/** Analyses file with the plug-in's own file analyzer, running the message loop of the calling
    (message) thread until its completion call arrives, and drawing a progress bar on progress.
    A file that cannot be opened, or that no audio format reads, fails at once without a bar. */
FileAnalysisResult analyseFile (const juce::File& file, std::ostream& progress);
} // namespace cli
