#pragma once

#include "assist/BandFit.h"
#include "processor/TavroGlideProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace cli
{
/** The plug-in's parameters as this build defines them: their IDs, ranges and host-visible order,
    taken from a local processor. A hosted VST3 instance reports its own numeric parameter IDs, so
    the tool finds a hosted parameter by its position in this order. */
class ParameterCatalogue
{
public:
    ParameterCatalogue();

    /** Host-visible index of the parameter with this ID, or -1 when there is none. */
    int indexOf (const juce::String& id) const;
    /** The local parameter with this ID, or nullptr. */
    const juce::RangedAudioParameter* find (const juce::String& id) const;
    /** Number of parameters. */
    int size() const { return parameters.size(); }
    /** The local parameter at a host-visible index. */
    const juce::RangedAudioParameter& at (int index) const { return *parameters.getUnchecked (index); }

    /** Fails unless plugin exposes these parameters first, with the same names, in the same order. */
    juce::Result checkMatches (juce::AudioPluginInstance& plugin) const;

private:
    std::unique_ptr<TavroGlideProcessor> processor;
    juce::Array<juce::RangedAudioParameter*> parameters;
};

/** The installed bundle, ~/.vst3/Tavro Glide.vst3 (which may not exist). */
juce::File installedPluginBundle();

/** The bundle this build of the tool was made with (which may have been deleted since). */
juce::File builtPluginBundle();

/** The VST3 bundle the tool loads when no --plugin is given: the installed one if it exists, else
    the built one if that exists, else the installed one's path (for the error message). */
juce::File defaultPluginBundle();

/** Loads the plug-in in bundle through JUCE's VST3 hosting with the given channel count (1 or 2)
    in and out. Returns nullptr and sets error when it cannot. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, int channels,
                                                       double sampleRate, int blockSize, juce::String& error);

/** Sets every parameter of plugin (a hosted instance or a local processor) to its own default value. */
void resetToDefaults (juce::AudioProcessor& plugin);

/** Writes plain values (in each parameter's own units) to the parameters of plugin (a hosted
    instance or a local processor) named by their IDs, converted to normalised values by the
    catalogue's ranges and found by their position in its order. IDs the catalogue does not know
    are skipped. */
void writeParameters (juce::AudioProcessor& plugin, const ParameterCatalogue& catalogue,
                      const std::vector<assist::FitParam>& writes);
} // namespace cli
