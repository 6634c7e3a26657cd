#include "Command.h"
#include "Commands.h"
#include "Interrupt.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>

int main (int argc, char** argv)
{
    int exitCode = 0;
    {
        // The file analyzer reports to the message thread and the VST3 host needs one: this thread.
        juce::ScopedJuceInitialiser_GUI juce;

        juce::StringArray args;
        if (auto read = cli::readArguments (argc, argv, args); read.failed())
            exitCode = cli::usageError (std::cerr, {}, read.getErrorMessage());
        else
            exitCode = cli::runCommandLine (args, std::cout, std::cerr);
    }

    // Interrupted and cleaned up: end by the same signal, so that the calling shell or script
    // knows the tool was stopped rather than finished.
    if (const int signalNumber = cli::caughtSignal(); signalNumber != 0 && exitCode == cli::exitInterrupted)
    {
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }
    return exitCode;
}
