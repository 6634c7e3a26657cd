// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a DAW would.
#include "e2e/HostedPlugin.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>


// Each field is compared exactly; describePlugin throws, failing the test, unless the bundle holds
// exactly one plug-in type.
TEST (HostedPlugin, BundleHoldsOnePluginWithItsIdentity)
{
    const auto desc = describePlugin();
    EXPECT_EQ (desc.name, "Tavro Glide");
    EXPECT_EQ (desc.manufacturerName, "Quorvale Audio");
    EXPECT_EQ (desc.version, "0.1.0");
    EXPECT_EQ (desc.category, "Fx|EQ");
    EXPECT_EQ (desc.pluginFormatName, "VST3");
    EXPECT_FALSE (desc.isInstrument);
}

TEST (HostedPlugin, EveryProgramHasAName)
{
    // VST3 hosts, and Steinberg's validator, read the program names through the component's
    // unit interface; an empty name fails the validator.
    auto plugin = loadPlugin();
    // getExtensions calls visitVST3Client only for a VST3 instance, so component stays null for
    // any other format and the next assertion catches that.
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } finder;
    plugin->getExtensions (finder);
    ASSERT_NE (finder.component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    // queryInterface hands back a counted reference to the unit interface, which is given up by
    // the release call at the end of the test.
    ASSERT_EQ (finder.component->queryInterface (Steinberg::Vst::IUnitInfo_iid, (void**) &units), Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);
    for (Steinberg::int32 program = 0; program < list.programCount; ++program)
    {
        // String128 is a fixed UTF-16 buffer; zero-initialising it keeps the text terminated even
        // if the plug-in writes nothing.
        Steinberg::Vst::String128 name {};
        ASSERT_EQ (units->getProgramName (list.id, program, name), Steinberg::kResultOk);
        EXPECT_EQ (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name)), "Default");
    }
    units->release();
}

TEST (HostedPlugin, SixtyOneParametersInOrderByName)
{
    auto plugin = loadPlugin();
    const auto& params = plugin->getParameters();
    const auto names = expectedNames();
    // Checked before indexing 0 to 60, so a short list fails here instead of reading past its end.
    ASSERT_GE (params.size(), 61);
    for (int i = 0; i < 61; ++i)
        EXPECT_EQ (params[i]->getName (100), names[(size_t) i]) << "parameter " << i;

    // JUCE's VST3 wrapper adds its own host bypass parameter behind ours.
    for (int i = 61; i < params.size(); ++i)
        std::cout << "[ extra    ] wrapper parameter " << i << ": " << params[i]->getName (100) << std::endl;
    // At most one parameter may follow the plug-in's sixty-one, the wrapper's bypass.
    EXPECT_LE (params.size(), 62);
}

TEST (HostedPlugin, NoiseInGivesFiniteAudioOutInMonoAndStereo)
{
    using Set = juce::AudioChannelSet;
    // Each layout gets a fresh instance, set up before prepareToPlay.
    for (const auto& set : { Set::stereo(), Set::mono() })
    {
        SCOPED_TRACE (set.getDescription());
        auto plugin = loadPlugin();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (plugin->setBusesLayout (layout));
        EXPECT_EQ (plugin->getTotalNumInputChannels(), set.size());

        // Eight bands of seven parameters fill indices 0 to 55, so index 56 is the first global
        // one, "Grit".
        auto* grit = plugin->getParameters()[56];
        // setValue takes the normalised 0 to 1 range, so 0.6 means 60 %.
        grit->setValue (0.6f);

        plugin->prepareToPlay (48000, 512);
        const auto input = noise (set.size(), 512);
        bool changed = false;
        juce::MidiBuffer midi;
        for (int block = 0; block < 20; ++block)
        {
            // Every block starts from the same noise, so sample 100 of channel 0 can be compared
            // with the input directly; a difference in any of the 20 blocks counts.
            auto buffer = input;
            plugin->processBlock (buffer, midi);
            ASSERT_TRUE (allFinite (buffer));
            changed = changed || buffer.getSample (0, 100) != input.getSample (0, 100);
        }
        EXPECT_TRUE (changed) << "grit at 60 % should change the signal";
        plugin->releaseResources();
    }

    auto plugin = loadPlugin();
    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (Set::mono());
    monoToStereo.outputBuses.add (Set::stereo());
    // Different channel counts on input and output must be refused.
    EXPECT_FALSE (plugin->setBusesLayout (monoToStereo));
}

TEST (HostedPlugin, StateRestoresEveryParameterInASecondInstance)
{
    auto first = loadPlugin();
    setRandomParameters (*first, 11);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = loadPlugin();
    second->setStateInformation (state.getData(), (int) state.getSize());
    const auto& restored = second->getParameters();
    // The texts come from the plug-in's own state, so they compare exactly.
    EXPECT_EQ (parameterTexts (*second), parameterTexts (*first));
    int changedFromDefault = 0;
    for (int i = 0; i < 60; ++i)
        changedFromDefault += restored[i]->getValue() != restored[i]->getDefaultValue() ? 1 : 0;
    // Random values can match a default by chance, most often for two-step switches, so only more
    // than 40 of the 60 parameters need to differ.
    EXPECT_GT (changedFromDefault, 40);

    juce::MemoryBlock again;
    second->getStateInformation (again);
    // A restored instance must save the same bytes it was given.
    EXPECT_EQ (again, state);
}
