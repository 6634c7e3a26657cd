#include "Commands.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    // The file analyzer reports to the message thread and the VST3 host needs one: this thread.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return cli::runCommandLine (args, std::cout, std::cerr);
}
