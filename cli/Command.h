#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>
#include <string>

namespace CLI
{
class App;
}

#include "presets/FactoryPresets.h"

namespace cli
{
/** One subcommand of the tool: its node in the command-line parser, which holds its options and
    help, and the work it does once its command line has parsed. */
struct Command
{
    CLI::App* parser = nullptr;
    std::function<int (std::ostream& out, std::ostream& err)> run;
};

// Each subcommand adds itself to the tool's parser in its own file.
Command addAnalyzeCommand (CLI::App& tool);
Command addRenderCommand (CLI::App& tool);
Command addMatchCommand (CLI::App& tool);
Command addMakeDemoCommand (CLI::App& tool);
Command addPresetsCommand (CLI::App& tool);

/** The factory preset with this name (any case, blanks around it ignored), or nullptr. */
const FactoryPreset* findFactoryPreset (const juce::String& name);

/** What render --preset names, found in this order: a factory preset, a user preset (by name, in
    the user's preset folder) or a preset file (a path, or a name ending in the preset extension). */
struct PresetLookup
{
    enum Outcome
    {
        found,
        unknownName, ///< no preset has this name, and no file does
        badFile      ///< the file is missing, unreadable or refused; message says which and why
    };
    Outcome outcome = unknownName;
    FactoryPreset preset;
    /** "FILE: what is wrong with it", when outcome is badFile. */
    juce::String message;
};
PresetLookup lookUpPreset (const juce::String& argument);

/** The program's name, as it starts every message. */
inline constexpr const char* toolName = "tavro-glide";

/** Reports a wrong command line of command on err and returns exitUsage. */
int usageError (std::ostream& err, const juce::String& command, const juce::String& message);

/** Reports on err that the work failed ("tavro-glide: " + message) and returns exitFailed. */
int failure (std::ostream& err, const juce::String& message);

/** A command-line string (UTF-8) as a juce::String, and a file named by it relative to the working
    directory. */
juce::String fromArgument (const std::string& text);
juce::File fileFromArgument (const std::string& text);
} // namespace cli
