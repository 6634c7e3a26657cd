/*
 * Builds the tool's command-line parser from its subcommands and runs the one the arguments
 * select, mapping each outcome onto an exit code. readArguments first turns argv into JUCE
 * strings, refusing bytes that are not UTF-8. runCommandLine handles an empty list and "help"
 * itself, rejects an unknown command word, and hands the rest to CLI11. It then calls the run of
 * the subcommand that parsed. usageError and failure give every message the toolName prefix, while
 * parseStrength and the argument helpers are shared with the subcommands.
 */
#include "Commands.h"

#include "Command.h"
#include "processor/Utf8Text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace cli
{
namespace
{
constexpr const char* exitStatusText =
    "Exit status: 0 on success, 1 when the work failed, 2 for a wrong command line,\n"
    "130 when interrupted (Ctrl-C).";

/** The tool's parser with every subcommand added. */
struct ToolParser
{
    ToolParser()
    {
        app.description ("Runs the Tavro Glide spectral assistant and plug-in on audio files.\n"
                         "Run \"tavro-glide COMMAND --help\" for a command's options.");
        app.footer (exitStatusText); // shown under every command's help too
        app.set_help_flag ("-h,--help", "Print this help and exit");
        // In CLI11 this asks for exactly one subcommand, so at most one command's parsed() is true
        // below.
        app.require_subcommand (1);
        app.get_formatter()->column_width (26);

        commands.push_back (addAnalyzeCommand (app));
        commands.push_back (addRenderCommand (app));
        commands.push_back (addMatchCommand (app));
        commands.push_back (addMakeDemoCommand (app));
        commands.push_back (addPresetsCommand (app));

        // Set after each command is added, so every subcommand's help flag gets its own wording.
        for (auto& command : commands)
            command.parser->set_help_flag ("-h,--help", "Print this command's help and exit");
    }

    // Exact, case-sensitive match on the subcommand's registered name.
    const Command* find (const juce::String& name) const
    {
        for (const auto& command : commands)
            if (command.parser->get_name() == name.toStdString())
                return &command;
        return nullptr;
    }

    /** The subcommand the command line named, or an empty string. */
    juce::String selectedName() const
    {
        const auto selected = app.get_subcommands();
        return selected.empty() ? juce::String() : fromArgument (selected.front()->get_name());
    }

    CLI::App app{"", toolName};
    std::vector<Command> commands;
};
} // namespace

int usageError (std::ostream& err, const juce::String& command, const juce::String& message)
{
    // For command "render" this prints the toolName prefix, the message, then "(see tavro-glide
    // render --help)"; with no command it points to the tool's help.
    const auto help = juce::String (toolName) + (command.isNotEmpty() ? " " + command : juce::String()) + " --help";
    err << toolName << ": " << message << " (see " << help << ")" << std::endl;
    return exitUsage;
}

int failure (std::ostream& err, const juce::String& message)
{
    err << toolName << ": " << message << std::endl;
    return exitFailed;
}

juce::String fromArgument (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

juce::File fileFromArgument (const std::string& text)
{
    // Relative names resolve against the working directory; JUCE returns an absolute name
    // unchanged.
    return juce::File::getCurrentWorkingDirectory().getChildFile (fromArgument (text));
}

int parseStrength (const juce::String& name)
{
    const auto lower = name.trim().toLowerCase();
    // Indices follow the order soft, normal, deep; anything else, including an empty string, gives
    // -1.
    if (lower == "soft")
        return 0;
    if (lower == "normal")
        return 1;
    if (lower == "deep")
        return 2;
    return -1;
}

juce::Result readArguments (int argc, const char* const* argv, juce::StringArray& args)
{
    args.clear();
    // Starts at 1 to skip the program name, so i in the message counts arguments the way the shell
    // shows them.
    for (int i = 1; i < argc; ++i)
    {
        const auto length = std::strlen (argv[i]);
        if (!isValidUtf8 (argv[i], length))
        {
            // Shown with its other bytes escaped, so that the message itself is text.
            juce::String shown;
            for (size_t k = 0; k < length; ++k)
            {
                const auto byte = (unsigned char) argv[i][k];
                // Printable ASCII is kept, and any other byte is shown as a two-digit hex escape
                // such as "\xe9".
                shown += byte >= 0x20 && byte < 0x7f ? juce::String::charToString ((juce::juce_wchar) byte)
                                                     : "\\x" + juce::String::toHexString ((int) byte).paddedLeft ('0', 2);
            }
            return juce::Result::fail ("argument " + juce::String (i) + " is not UTF-8 text: " + shown.quoted());
        }
        args.add (juce::String::fromUTF8 (argv[i], (int) length));
    }
    return juce::Result::ok();
}

int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    ToolParser parser;
    // Without arguments, the tool's help goes to err, since nothing asked for it.
    if (args.isEmpty())
    {
        err << parser.app.help();
        return exitUsage;
    }
    if (args[0] == "help")
    {
        out << parser.app.help();
        return exitOk;
    }
    // A first word that is neither an option nor a known command gets this short message instead
    // of CLI11's. Leading options still go to the parser.
    if (!args[0].startsWithChar ('-') && parser.find (args[0]) == nullptr)
        return usageError (err, {}, "unknown command " + args[0].quoted());

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed;
    for (int i = args.size(); --i >= 0;)
        reversed.push_back (args[i].toStdString());

    try
    {
        parser.app.parse (reversed);
    }
    catch (const CLI::CallForHelp&)
    {
        out << parser.app.help(); // the selected command's help, or the tool's
        return exitOk;
    }
    catch (const CLI::ParseError& e)
    {
        // selectedName lets the message point at the subcommand's own help when CLI11 had already
        // recognised it.
        return usageError (err, parser.selectedName(), e.what());
    }

    // Reached only after a clean parse; if no subcommand reports parsed, the generic usage error
    // follows.
    for (const auto& command : parser.commands)
        if (command.parser->parsed())
            return command.run (out, err);
    return usageError (err, {}, "no command given");
}
} // namespace cli
