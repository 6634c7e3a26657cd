#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// JUCE's message manager and GUI subsystems exist for the whole run, as they would in a host. The
// run has a home folder of its own, so what the plug-in keeps for the user (presets, the window's
// size) neither comes from nor lands in the real user's folders.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const auto home = juce::File::createTempFile ("-tavro-glide-test-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
