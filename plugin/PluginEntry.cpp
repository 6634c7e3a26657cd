#include "processor/TavroGlideProcessor.h"

// The factory JUCE's plug-in client calls to build the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TavroGlideProcessor();
}
