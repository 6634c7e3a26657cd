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
    exitUsage = 2,
    /** Stopped by SIGINT, SIGTERM or SIGHUP after cleaning up (128 + SIGINT, as shells report it). */
    exitInterrupted = 130
};

/** The command-line arguments after the program name as strings. Fails, naming the first argument
    that is not UTF-8 text (a file name in Latin-1, say): JUCE's strings hold only UTF-8, and such
    bytes would make them read past their end. */
juce::Result readArguments (int argc, const char* const* argv, juce::StringArray& args);

/** Runs the tool with args (the arguments after the program name). Results and asked-for help go
    to out; progress bars and error messages ("tavro-glide: FILE: what went wrong") go to err.
    Returns the exit status. */
int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err);

/** Parses a fit strength name ("soft", "normal", "deep", any case) into its index 0..2, or -1. */
int parseStrength (const juce::String& name);
} // namespace cli
