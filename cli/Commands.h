#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace cli
{
/** Exit status of the tool. */
enum ExitCode
{
    exitOk = 0,
    /** The work itself failed: unreadable file, failed analysis, unwritable output. */
    exitFailed = 1,
    /** The command line was wrong. */
    exitUsage = 2
};

/** Runs the tool with args (the arguments after the program name). Results go to out; progress
    bars and the one-line error messages go to err. Returns the exit status. */
int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err);

/** Parses a fit strength name ("soft", "normal", "deep", any case) into its index 0..2, or -1. */
int parseStrength (const juce::String& name);
} // namespace cli
