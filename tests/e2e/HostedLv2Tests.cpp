// Loads the built LV2 bundle through JUCE's own LV2 hosting, as an LV2 host would, and moves saved
// states between it and the VST3 bundle.
#include "e2e/HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <set>

namespace
{
const juce::String lv2BundlePath { TAVRO_GLIDE_LV2_PATH };
const juce::String vst3BundlePath { TAVRO_GLIDE_VST3_PATH };
const juce::String pluginUri { "https://quorvale.audio/plugins/tavro-glide" };

/** JUCE's LV2 host reads every bundle in ~/.lv2 when it starts, and lilv keeps the first bundle it
    sees for a plug-in URI: an installed copy would stand in for the one just built. The host starts
    with HOME pointing at an empty folder, so the built bundle is the only one with this URI. */
std::unique_ptr<juce::LV2PluginFormat> makeLv2Format()
{
    const juce::TemporaryFile emptyHome;
    emptyHome.getFile().createDirectory();
    const juce::String realHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    setenv ("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);
    auto format = std::make_unique<juce::LV2PluginFormat>();
    setenv ("HOME", realHome.toRawUTF8(), 1);
    emptyHome.getFile().deleteRecursively();
    return format;
}

/** One plug-in format's host with the built bundle in it. */
struct Host
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::String bundle;

    static Host lv2() { return { makeLv2Format(), lv2BundlePath }; }
    static Host vst3() { return { std::make_unique<juce::VST3PluginFormat>(), vst3BundlePath }; }

    juce::PluginDescription describe() const
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, bundle);
        if (found.size() != 1)
            throw std::runtime_error ("expected one plug-in in " + bundle.toStdString() + ", found "
                                      + std::to_string (found.size()));
        return *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> load() const
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (describe(), 48000, 512, error);
        if (instance == nullptr)
            throw std::runtime_error ("could not load " + bundle.toStdString() + ": " + error.toStdString());
        instance->prepareToPlay (48000, 512);
        return instance;
    }
};

/** Runs a block of quiet noise: an LV2 plug-in takes parameter changes, and sends its own back to
    the host, only while it runs. */
void runBlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, 512);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.1f, 0.1f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, dist (rng));
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                throw std::runtime_error ("non-finite output");
}

/** The plug-in's own parameters in the host's order, without the wrapper's bypass. */
std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> own;
    for (auto* p : plugin.getParameters())
        if (p->getName (100) != "Bypass")
            own.push_back (p);
    return own;
}

int parametersAwayFromDefault (juce::AudioPluginInstance& plugin)
{
    int count = 0;
    for (auto* p : ownParameters (plugin))
        count += std::abs (p->getValue() - p->getDefaultValue()) > 1.0e-6f ? 1 : 0;
    return count;
}

/** Moves every parameter to a random legal value, as a host's automation would. */
void setRandomSettings (juce::AudioPluginInstance& plugin, unsigned seed)
{
    const auto params = ownParameters (plugin);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (0.0f, 1.0f);
    for (size_t i = 0; i < params.size(); ++i)
    {
        const int steps = params[i]->getNumSteps();
        float value = dist (rng);
        if (steps <= 7)
            value = std::round (value * (float) (steps - 1)) / (float) (steps - 1);
        params[i]->setValueNotifyingHost (value);
    }
    runBlock (plugin);
}

juce::MemoryBlock saveHostState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

// The plug-in's own saved state sits inside each format's container: in an LV2 state document as
// the "StateString" property, and in the VST3 host's XML as the component state, followed by the
// VST3 client's private data.
const std::regex lv2StateString { R"re(StateString>\s+"([^"]*)")re" };

juce::MemoryBlock pluginBytesFromLv2 (const juce::MemoryBlock& document)
{
    const auto text = document.toString().toStdString();
    std::smatch match;
    if (! std::regex_search (text, match, lv2StateString))
        throw std::runtime_error ("no StateString in the LV2 state:\n" + text);
    juce::MemoryBlock bytes;
    bytes.fromBase64Encoding (juce::String (match[1].str()));
    return bytes;
}

juce::MemoryBlock lv2DocumentWithPluginBytes (const juce::MemoryBlock& document, const juce::MemoryBlock& bytes)
{
    const auto text = document.toString().toStdString();
    const auto replaced = std::regex_replace (text, lv2StateString,
                                              "StateString> \"" + bytes.toBase64Encoding().toStdString() + "\"",
                                              std::regex_constants::format_first_only);
    return { replaced.data(), replaced.size() };
}

juce::MemoryBlock pluginBytesFromVst3 (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        throw std::runtime_error ("no component state in the VST3 state");
    juce::MemoryBlock component;
    component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());

    // [plug-in state][int64 0][private data][int64 private data size]["JUCEPrivateData"]
    const juce::String magic = "JUCEPrivateData";
    const auto size = component.getSize();
    const auto magicSize = (size_t) magic.length();
    if (size < magicSize + 16
        || std::memcmp (static_cast<const char*> (component.getData()) + size - magicSize, magic.toRawUTF8(), magicSize) != 0)
        return component;
    juce::int64 privateSize = 0;
    component.copyTo (&privateSize, (int) (size - magicSize - 8), 8);
    return { component.getData(), size - magicSize - 16 - (size_t) privateSize };
}

juce::MemoryBlock vst3StateWithPluginBytes (const juce::MemoryBlock& hostState, const juce::MemoryBlock& bytes)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (bytes.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}
} // namespace

TEST (HostedLv2, BundleHoldsOnePluginWithItsIdentity)
{
    const auto desc = Host::lv2().describe();
    EXPECT_EQ (desc.name, "Tavro Glide");
    EXPECT_EQ (desc.manufacturerName, "Quorvale Audio");
    EXPECT_EQ (desc.pluginFormatName, "LV2");
    EXPECT_EQ (desc.fileOrIdentifier, pluginUri);
    EXPECT_EQ (desc.numInputChannels, 2);
    EXPECT_EQ (desc.numOutputChannels, 2);
    EXPECT_FALSE (desc.isInstrument);
    // Filed under equalisers: lv2core's parametric EQ class, whose label the host shows.
    EXPECT_EQ (desc.category, "Parametric EQ Plugin");
}

// The bundle's Turtle, as the wrapper generated it at build time, checked against the LV2 schemas
// by lv2_validate (sord_validate with the installed LV2 schemas).
TEST (HostedLv2, TurtlePassesTheLv2Validator)
{
    const juce::File bundle (lv2BundlePath);
    const auto files = bundle.findChildFiles (juce::File::findFiles, false, "*.ttl");
    ASSERT_GE (files.size(), 3) << "manifest, plug-in and UI descriptions";

    juce::StringArray command { "lv2_validate" };
    for (const auto& f : files)
        command.add (f.getFullPathName());
    juce::ChildProcess validator;
    ASSERT_TRUE (validator.start (command)) << "lv2_validate is missing (Debian's lv2-dev, see scripts/bootstrap)";
    const auto output = validator.readAllProcessOutput();
    validator.waitForProcessToFinish (60000);

    EXPECT_TRUE (output.contains ("Found 0 errors")) << output;
    EXPECT_FALSE (output.contains ("error:")) << output;
    EXPECT_FALSE (output.containsIgnoreCase ("skipping file " + bundle.getFullPathName())) << output;
}

// The parameters say what kind of value they hold through their range (switches as booleans,
// choices as whole numbers with named scale points), and the host reads them that way.
TEST (HostedLv2, SwitchesAndChoicesKeepTheirKindInTheHost)
{
    auto plugin = Host::lv2().load();
    std::map<juce::String, juce::AudioProcessorParameter*> byName;
    for (auto* p : plugin->getParameters())
        byName[p->getName (100)] = p;

    for (const auto& name : { "Band 1 On", "Band 8 On", "Power" })
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (byName.count (name), 1u);
        EXPECT_TRUE (byName[name]->isBoolean());
        EXPECT_EQ (byName[name]->getNumSteps(), 2);
    }
    const std::pair<const char*, int> choices[] = { { "Band 1 Type", 7 }, { "Band 3 Mode", 3 }, { "Grit Quality", 2 } };
    for (const auto& [name, steps] : choices)
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (byName.count (name), 1u);
        EXPECT_TRUE (byName[name]->isDiscrete());
        EXPECT_FALSE (byName[name]->isBoolean());
        EXPECT_EQ (byName[name]->getNumSteps(), steps);
    }
    for (const auto& name : { "Grit", "Band 2 Freq" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (byName[name]->isDiscrete());
    }

    // A choice set by the host reaches the plug-in: band 1 becomes a Vowel (index 4 of 7).
    byName["Band 1 Type"]->setValueNotifyingHost (4.0f / 6.0f);
    runBlock (*plugin);
    const auto state = saveHostState (*plugin);
    const auto bytes = pluginBytesFromLv2 (state);
    const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    const auto type = tree.getChild (0).getChildWithProperty ("id", "b0_type");
    ASSERT_TRUE (type.isValid());
    EXPECT_EQ ((int) type["value"], 4);
}

// An LV2 plug-in declares its parameters as properties, which have no order: JUCE's LV2 host lists
// them in its own order, with the wrapper's "Bypass" among them.
TEST (HostedLv2, TheSixtyOneParametersByName)
{
    auto plugin = Host::lv2().load();
    std::multiset<juce::String> names;
    for (auto* p : plugin->getParameters())
        names.insert (p->getName (100));
    for (const auto& name : expectedNames())
        EXPECT_EQ (names.count (name), 1u) << name;
    names.erase ("Bypass");
    EXPECT_EQ (names.size(), 61u);
}

TEST (HostedLv2, StateRestoresEveryParameterInASecondInstance)
{
    const auto host = Host::lv2();
    auto first = host.load();
    setRandomSettings (*first, 11);
    const auto state = saveHostState (*first);
    const auto firstBytes = pluginBytesFromLv2 (state);

    auto second = host.load();
    const auto defaults = pluginBytesFromLv2 (saveHostState (*second));
    ASSERT_NE (defaults, firstBytes) << "the random settings should differ from the defaults";
    second->setStateInformation (state.getData(), (int) state.getSize());
    runBlock (*second);

    // The LV2 host shows its own cached values: unsnapped where the host set them, snapped to the
    // parameter's step where the plug-in reported them. The plug-in's own state is exact.
    const auto a = ownParameters (*first), b = ownParameters (*second);
    ASSERT_EQ (a.size(), 61u);
    ASSERT_EQ (b.size(), 61u);
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (b[i]->getName (100), a[i]->getName (100));
        EXPECT_NEAR (b[i]->getValue(), a[i]->getValue(), 1.0e-3f) << a[i]->getName (100);
    }
    EXPECT_GT (parametersAwayFromDefault (*second), 40);
    EXPECT_EQ (pluginBytesFromLv2 (saveHostState (*second)), firstBytes);
}

// The plug-in's own state is the same bytes in both formats: moved from one format's saved state
// into the other's, it loads, and the other format saves exactly those bytes again.
TEST (HostedLv2, StatesMoveBetweenTheVst3AndTheLv2)
{
    const auto lv2Host = Host::lv2();
    const auto vst3Host = Host::vst3();

    {
        SCOPED_TRACE ("VST3 to LV2");
        auto source = vst3Host.load();
        setRandomSettings (*source, 31);
        const auto bytes = pluginBytesFromVst3 (saveHostState (*source));

        auto target = lv2Host.load();
        ASSERT_NE (pluginBytesFromLv2 (saveHostState (*target)), bytes);
        const auto document = lv2DocumentWithPluginBytes (saveHostState (*target), bytes);
        target->setStateInformation (document.getData(), (int) document.getSize());
        runBlock (*target);
        EXPECT_EQ (pluginBytesFromLv2 (saveHostState (*target)), bytes);
        EXPECT_GT (parametersAwayFromDefault (*target), 40) << "the host sees the loaded settings";
    }
    {
        SCOPED_TRACE ("LV2 to VST3");
        auto source = lv2Host.load();
        setRandomSettings (*source, 37);
        const auto bytes = pluginBytesFromLv2 (saveHostState (*source));

        auto target = vst3Host.load();
        ASSERT_NE (pluginBytesFromVst3 (saveHostState (*target)), bytes);
        const auto state = vst3StateWithPluginBytes (saveHostState (*target), bytes);
        target->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (pluginBytesFromVst3 (saveHostState (*target)), bytes);
        EXPECT_GT (parametersAwayFromDefault (*target), 40) << "the host sees the loaded settings";
    }
}
