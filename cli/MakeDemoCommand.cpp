/*
 * Adds the hidden make-demo subcommand, which writes a generated stereo demo signal at 44.1 kHz as
 * a 24-bit WAV file and reports the colouring it applied.
 */
#include "Command.h"
#include "Commands.h"
#include "DemoSignal.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace cli
{
namespace
{
struct MakeDemoOptions
{
    std::string output;
    double seconds = 8.0;
};

int run (const MakeDemoOptions& options, std::ostream& out, std::ostream& err)
{
    const auto file = fileFromArgument (options.output);
    // The report below reads the same default colouring that was passed to makeDemoSignal, so it
    // describes what was actually written.
    const DemoColouring colouring;
    if (auto r = writeWav24 (file, makeDemoSignal (44100.0, options.seconds, colouring), 44100.0); r.failed())
        return failure (err, r.getErrorMessage());

    out << "Wrote " << file.getFullPathName() << ": " << options.seconds << " s of stereo pink noise with a +"
        << colouring.resonanceDb << " dB resonance at " << colouring.resonanceHz << " Hz and a +"
        << colouring.lowShelfDb << " dB low shelf below " << colouring.lowShelfHz << " Hz" << std::endl;
    return exitOk;
}
} // namespace

Command addMakeDemoCommand (CLI::App& tool)
{
    // Shared so that the parser's option targets and the run callback refer to one object that
    // outlives this function; the parser limits --seconds to 1..600.
    auto options = std::make_shared<MakeDemoOptions>();
    auto* command = tool.add_subcommand ("make-demo", "Write the demonstration track (a 24-bit WAV file)");
    command->group (""); // not listed in the tool's help: used by scripts/demo and the tests
    command->add_option ("OUT", options->output, "The WAV file to write")->required()->type_name ("");
    command->add_option ("--seconds", options->seconds, "Length in seconds (default: 8)")
        ->check (CLI::Range (1.0, 600.0))
        ->option_text ("1..600");

    return {command, [options] (std::ostream& out, std::ostream& err) { return run (*options, out, err); }};
}
} // namespace cli
