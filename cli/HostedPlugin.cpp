/*
 * Maps the plug-in's parameters between a local processor of this build and a VST3 instance hosted
 * through JUCE. ParameterCatalogue lists the local ranged parameters in host order. checkMatches
 * confirms that a hosted instance shows the same names in that order. After that, writeParameters
 * can reach a hosted parameter through the catalogue's index for an ID and convert plain values
 * with the local range. The bundle helpers pick the file that loadPlugin opens, and
 * resetToDefaults returns any processor to its defaults before new writes.
 */
#include "HostedPlugin.h"

namespace cli
{
// The processor is kept for the catalogue's whole life because it owns the parameters whose raw
// pointers are stored here; only parameters that are RangedAudioParameter are listed.
ParameterCatalogue::ParameterCatalogue() : processor (std::make_unique<TavroGlideProcessor>())
{
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.add (ranged);
}

// A linear scan in host order; if two parameters share an ID, the first one wins.
int ParameterCatalogue::indexOf (const juce::String& id) const
{
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters.getUnchecked (i)->getParameterID() == id)
            return i;
    return -1;
}

const juce::RangedAudioParameter* ParameterCatalogue::find (const juce::String& id) const
{
    const int index = indexOf (id);
    return index >= 0 ? parameters.getUnchecked (index) : nullptr;
}

// Names are compared cut to 100 characters. A hosted instance may have extra parameters after the
// catalogue's, and those are not checked.
juce::Result ParameterCatalogue::checkMatches (juce::AudioPluginInstance& plugin) const
{
    const auto& hosted = plugin.getParameters();
    if (hosted.size() < parameters.size())
        return juce::Result::fail ("the plug-in has " + juce::String (hosted.size()) +
                                   " parameters, expected " + juce::String (parameters.size()));

    for (int i = 0; i < parameters.size(); ++i)
        if (hosted[i]->getName (100) != parameters.getUnchecked (i)->getName (100))
            return juce::Result::fail ("the plug-in's parameter " + juce::String (i) + " is \"" +
                                       hosted[i]->getName (100) + "\", expected \"" +
                                       parameters.getUnchecked (i)->getName (100) + "\"");
    return juce::Result::ok();
}

juce::File installedPluginBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Tavro Glide.vst3");
}

juce::File builtPluginBundle()
{
    return juce::File (TAVRO_GLIDE_DEFAULT_VST3_PATH);
}

juce::File defaultPluginBundle()
{
    if (const auto installed = installedPluginBundle(); installed.exists())
        return installed;
    if (const auto built = builtPluginBundle(); built.exists())
        return built;
    return installedPluginBundle();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, int channels,
                                                       double sampleRate, int blockSize, juce::String& error)
{
    if (!bundle.exists())
    {
        error = "no plug-in at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    juce::String loadError;
    // Only the first description found in the bundle is instantiated.
    auto plugin = format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, loadError);
    if (plugin == nullptr)
    {
        error = "could not load " + bundle.getFullPathName() +
                (loadError.isNotEmpty() ? ": " + loadError : juce::String());
        return nullptr;
    }

    // Any channel count other than 1 asks for stereo; the layout has one input bus and one output
    // bus of that set.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (!plugin->setBusesLayout (layout))
    {
        error = "the plug-in does not accept " + juce::String (channels) + "-channel audio";
        return nullptr;
    }
    return plugin;
}

void resetToDefaults (juce::AudioProcessor& plugin)
{
    for (auto* parameter : plugin.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

void writeParameters (juce::AudioProcessor& plugin, const ParameterCatalogue& catalogue,
                      const std::vector<assist::FitParam>& writes)
{
    const auto& hosted = plugin.getParameters();
    for (const auto& write : writes)
    {
        const int index = catalogue.indexOf (write.id);
        if (index < 0 || index >= hosted.size())
            continue;
        // The plain value is converted with the local parameter's range and written to the hosted
        // parameter at the same index, so the result is right only for an instance that
        // checkMatches accepted.
        hosted[index]->setValueNotifyingHost (catalogue.at (index).convertTo0to1 (write.value));
    }
}
} // namespace cli
