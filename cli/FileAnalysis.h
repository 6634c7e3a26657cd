#pragma once

#include "assist/AssistSnapshot.h"

#include <juce_core/juce_core.h>

#include <functional>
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

/** Analyses file with the plug-in's own file analyzer and returns when its completion call has
    arrived. On the message thread it runs the message loop meanwhile; on any other thread it waits
    for the completion call, which the message thread delivers (see JobRunner.h). The fraction
    read so far (0..1) goes to onProgress, when given, on the calling thread. A file that cannot be opened, or that no audio format
    reads, fails at once. */
FileAnalysisResult analyseFile (const juce::File& file, const std::function<void (float)>& onProgress = {});

/** The same, drawing a progress bar on progress (only when it is a terminal; see ProgressBar.h). */
FileAnalysisResult analyseFile (const juce::File& file, std::ostream& progress);
} // namespace cli
