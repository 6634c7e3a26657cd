// Damaged saved states handed to the built VST3 through JUCE's VST3 hosting, as a host does when
// it opens a damaged project. The bytes first pass JUCE's VST3 wrapper, which keeps a private
// section of its own behind the plug-in's state:
//     [plug-in state][int64 0][private data][int64 size of the private data]"JUCEPrivateData"
// and only then reach the plug-in's own check.
#include "e2e/HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
constexpr size_t identifierSize = 15; // "JUCEPrivateData"
constexpr size_t sizeFieldSize = 8;
constexpr size_t trailerSize = identifierSize + sizeFieldSize;

/** The component's own state inside the host's block (JUCE's host keeps it in XML, base64). */
juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr
        || ! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        throw std::runtime_error ("the host's state holds no component state");
    return component;
}

juce::MemoryBlock hostStateHolding (const juce::MemoryBlock& component)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    return hostState;
}

juce::uint64 privateSizeOf (const juce::MemoryBlock& component)
{
    juce::uint64 size = 0;
    component.copyTo (&size, (int) (component.getSize() - trailerSize), sizeof (size));
    return juce::ByteOrder::swapIfBigEndian (size);
}

void setPrivateSize (juce::MemoryBlock& component, juce::uint64 size)
{
    size = juce::ByteOrder::swapIfBigEndian (size);
    component.copyFrom (&size, (int) (component.getSize() - trailerSize), sizeof (size));
}

/** A plug-in whose parameters differ from the defaults, its saved state, and a second instance,
    playing, that the damaged states are handed to. */
class HostedState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = loadPlugin();
        setRandomParameters (*saved, 21);
        saved->getStateInformation (validHostState);
        validComponent = componentState (validHostState);
        ASSERT_EQ (juce::String ((const char*) validComponent.getData() + validComponent.getSize() - identifierSize,
                                 identifierSize),
                   "JUCEPrivateData");
        const auto privateSize = privateSizeOf (validComponent);
        ASSERT_GT (privateSize, 0u);
        ASSERT_LT (privateSize + trailerSize + sizeFieldSize, validComponent.getSize());
        pluginBytes = validComponent.getSize() - trailerSize - (size_t) privateSize - sizeFieldSize;

        target = loadPlugin();
        target->prepareToPlay (48000, blockSize);
        defaultTexts = parameterTexts (*target);
        ASSERT_NE (defaultTexts, parameterTexts (*saved));
    }

    void load (const juce::MemoryBlock& component)
    {
        const auto hostState = hostStateHolding (component);
        target->setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    /** Processes one block of noise; true when every output sample is finite. */
    bool processesFinite()
    {
        auto buffer = noise (2, blockSize);
        juce::MidiBuffer midi;
        target->processBlock (buffer, midi);
        return allFinite (buffer);
    }

    float targetBypass() { return target->getBypassParameter()->getValue(); }

    static constexpr int blockSize = 64;
    std::unique_ptr<juce::AudioPluginInstance> saved, target;
    juce::MemoryBlock validHostState, validComponent;
    size_t pluginBytes = 0;
    std::vector<std::string> defaultTexts;
};
} // namespace

TEST_F (HostedState, DamagedPrivateSizeStillLoadsThePluginsOwnState)
{
    // Whatever the size says, the plug-in's own state in front of the private section loads.
    const auto bytesBeforeSize = validComponent.getSize() - trailerSize;
    struct Case
    {
        const char* what;
        juce::uint64 size;
    };
    const Case cases[] = {
        { "zero", 0 },
        { "just over the bytes there", bytesBeforeSize - sizeFieldSize + 1 },
        { "all the bytes in front of it", bytesBeforeSize },
        { "the whole block", validComponent.getSize() },
        { "2^40", (juce::uint64) 1 << 40 },
        { "all bits set", ~(juce::uint64) 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto component = validComponent;
        setPrivateSize (component, c.size);

        target = loadPlugin();
        target->prepareToPlay (48000, blockSize);
        load (component);
        EXPECT_TRUE (processesFinite());
        EXPECT_EQ (parameterTexts (*target), parameterTexts (*saved));
        EXPECT_EQ (targetBypass(), 0.0f);
    }
}

TEST_F (HostedState, TruncatedStatesLoadNothingUntilThePluginsStateIsWhole)
{
    // A block cut short loses the private section's trailer, so the wrapper passes all of it on:
    // the plug-in refuses it until its own state is complete, and takes it from there on.
    for (size_t size = 0; size < validComponent.getSize(); ++size)
    {
        load (juce::MemoryBlock (validComponent.getData(), size));
        ASSERT_TRUE (processesFinite()) << "cut to " << size;
        ASSERT_EQ (parameterTexts (*target), size < pluginBytes ? defaultTexts : parameterTexts (*saved))
            << "cut to " << size << " of " << validComponent.getSize() << ", own state " << pluginBytes;
    }

    // Bytes missing from the plug-in's own state, with the private section intact behind it.
    target = loadPlugin();
    target->prepareToPlay (48000, blockSize);
    for (const size_t missing : { (size_t) 1, (size_t) 10, pluginBytes / 2, pluginBytes - 1 })
    {
        auto component = validComponent;
        component.removeSection (pluginBytes - missing, missing);
        load (component);
        EXPECT_TRUE (processesFinite());
        EXPECT_EQ (parameterTexts (*target), defaultTexts) << missing << " bytes missing";
    }
}

TEST_F (HostedState, RandomlyDamagedStatesNeverCrashAndTheValidOneStillLoadsExactly)
{
    std::mt19937 rng (20261213);
    const auto tailStart = pluginBytes; // the zero, the private section, its size and the identifier
    for (int trial = 0; trial < 3000; ++trial)
    {
        auto component = validComponent;
        const int damages = 1 + (int) (rng() % 3);
        for (int d = 0; d < damages; ++d)
        {
            // Half the damage lands in the wrapper's section, which is small but read first.
            const auto start = rng() % 2 == 0 ? tailStart : 0;
            const auto at = start + rng() % (component.getSize() - start);
            if (rng() % 2 == 0)
                component[at] = (char) (component[at] ^ (1 << (rng() % 8)));
            else
                component[at] = (char) rng();
        }
        if (rng() % 10 == 0)
            component.setSize (rng() % component.getSize());

        load (component);
        ASSERT_TRUE (processesFinite()) << "trial " << trial;
    }

    load (validComponent);
    EXPECT_TRUE (processesFinite());
    EXPECT_EQ (parameterTexts (*target), parameterTexts (*saved));
    juce::MemoryBlock reloaded;
    target->getStateInformation (reloaded);
    EXPECT_EQ (reloaded, validHostState);
}

TEST_F (HostedState, PrivateSectionRestoresTheBypassAndIgnoresAnythingElse)
{
    // The wrapper's private section carries the host's bypass switch.
    saved->getBypassParameter()->setValueNotifyingHost (1.0f);
    juce::MemoryBlock bypassedHostState;
    saved->getStateInformation (bypassedHostState);
    target->setStateInformation (bypassedHostState.getData(), (int) bypassedHostState.getSize());
    EXPECT_EQ (targetBypass(), 1.0f);
    EXPECT_EQ (parameterTexts (*target), parameterTexts (*saved));
    target->getBypassParameter()->setValueNotifyingHost (0.0f);

    // Private sections whose counts would have JUCE's tree reader loop for minutes or allocate
    // gigabytes: ignored, while the plug-in's own state loads.
    const auto hostile = [] (auto&& write)
    {
        juce::MemoryBlock bytes;
        juce::MemoryOutputStream out (bytes, false);
        out.writeString ("JUCEPrivateData");
        write (out);
        out.flush();
        return bytes;
    };
    const juce::MemoryBlock sections[] = {
        hostile ([] (juce::OutputStream& out) { out.writeCompressedInt (0x7fffffff); }), // properties
        hostile ([] (juce::OutputStream& out)
                 {
                     out.writeCompressedInt (0);
                     out.writeCompressedInt (0x7fffffff); // children
                 }),
        hostile ([] (juce::OutputStream& out)
                 {
                     out.writeCompressedInt (1);
                     out.writeString ("Bypass");
                     out.writeCompressedInt (6);
                     out.writeByte (7); // an array of 2^31 - 1 elements
                     out.writeCompressedInt (0x7fffffff);
                 }),
        hostile ([] (juce::OutputStream& out)
                 {
                     out.writeCompressedInt (1);
                     out.writeString ("Bypass");
                     out.writeCompressedInt (0x7ffffff0);
                     out.writeByte (8); // 2 GB of binary data
                     out.writeCompressedInt (0);
                 }),
    };

    for (const auto& section : sections)
    {
        juce::MemoryBlock component (validComponent.getData(), pluginBytes + sizeFieldSize);
        component.append (section.getData(), section.getSize());
        component.append (validComponent.begin() + validComponent.getSize() - trailerSize, trailerSize);
        setPrivateSize (component, section.getSize());

        target = loadPlugin();
        target->prepareToPlay (48000, blockSize);
        load (component);
        EXPECT_TRUE (processesFinite());
        EXPECT_EQ (parameterTexts (*target), parameterTexts (*saved));
        EXPECT_EQ (targetBypass(), 0.0f);
    }
}
