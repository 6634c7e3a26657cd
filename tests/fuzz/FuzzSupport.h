#pragma once

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz
{
/** JUCE's message manager and GUI subsystems, made once for the whole run on the fuzzing thread (the
    message thread), as the tool and a host have them. Never destroyed: the run ends by exit(). */
inline void initialiseJuce()
{
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
}

/** Stops the run as a crash, so that the fuzzer keeps the input, when a property of the code under
    test does not hold. */
inline void check (bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf (stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
} // namespace fuzz
