#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock saveState (TavroGlideProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void loadState (TavroGlideProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

std::vector<float> allValues (TavroGlideProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

// A recognisable, non-default setting touching bands and globals.
void setA (TavroGlideProcessor& p)
{
    setParameter (p, "b2_on", 1);
    setParameter (p, "b2_freq", 2500);
    setParameter (p, "b2_gain", -4.5f);
    setParameter (p, "b5_type", 4);
    setParameter (p, "grit", 25);
}

void setB (TavroGlideProcessor& p)
{
    setParameter (p, "b2_gain", 7);
    setParameter (p, "b7_on", 1);
    setParameter (p, "b7_ms", 2);
    setParameter (p, "out", -6);
}
} // namespace

TEST (StatePersistence, RoundTripWithoutOtherState)
{
    TavroGlideProcessor source;
    setA (source);
    const auto block = saveState (source);

    const auto root = juce::ValueTree::readFromData (block.getData(), block.getSize());
    EXPECT_EQ (root.getType().toString(), "TGRoot");
    EXPECT_EQ (root.getNumChildren(), 1);
    EXPECT_EQ (root.getChild (0).getType().toString(), "TavroGlide");
    EXPECT_FALSE ((bool) root.getProperty ("isB"));

    TavroGlideProcessor target;
    loadState (target, block);
    EXPECT_EQ (allValues (target), allValues (source));
    EXPECT_FALSE (target.getOtherState().isValid());
    EXPECT_FALSE (target.isBActive());
}

TEST (StatePersistence, RoundTripAfterToggleAndBack)
{
    TavroGlideProcessor source;
    setA (source);
    source.apvts.state.setProperty ("fitStrength", 2, nullptr);
    const auto valuesA = allValues (source);
    source.toggleAB(); // B starts equal to A
    EXPECT_TRUE (source.isBActive());
    EXPECT_EQ (allValues (source), valuesA);
    setB (source);
    source.apvts.state.setProperty ("fitStrength", 0, nullptr);
    const auto valuesB = allValues (source);

    const auto block = saveState (source);
    EXPECT_EQ (juce::ValueTree::readFromData (block.getData(), block.getSize()).getNumChildren(), 2);

    TavroGlideProcessor target;
    loadState (target, block);
    EXPECT_EQ (allValues (target), valuesB);
    EXPECT_TRUE (target.isBActive());
    EXPECT_TRUE (target.getOtherState().isEquivalentTo (source.getOtherState()));
    EXPECT_EQ ((int) target.apvts.state.getProperty ("fitStrength"), 0);

    target.toggleAB();
    EXPECT_EQ (allValues (target), valuesA);
    EXPECT_FALSE (target.isBActive());
    EXPECT_EQ ((int) target.apvts.state.getProperty ("fitStrength"), 2);
    target.toggleAB();
    EXPECT_EQ (allValues (target), valuesB);
}

TEST (StatePersistence, CopyToOtherKeepsTheActiveSide)
{
    TavroGlideProcessor p;
    setA (p);
    p.copyToOther();
    EXPECT_FALSE (p.isBActive());
    setB (p);
    const auto valuesB = allValues (p);
    p.toggleAB();
    EXPECT_TRUE (p.isBActive());
    EXPECT_NE (allValues (p), valuesB);
    p.toggleAB();
    EXPECT_EQ (allValues (p), valuesB);
}

TEST (StatePersistence, BareParameterTreeKeepsTheABStore)
{
    TavroGlideProcessor source;
    setB (source);
    juce::MemoryBlock bare;
    {
        juce::MemoryOutputStream out (bare, false);
        source.apvts.copyState().writeToStream (out);
    }

    TavroGlideProcessor target;
    setA (target);
    target.toggleAB();
    const auto other = target.getOtherState().createCopy();
    loadState (target, bare);
    EXPECT_EQ (allValues (target), allValues (source));
    EXPECT_TRUE (target.isBActive());
    EXPECT_TRUE (target.getOtherState().isEquivalentTo (other));
}

TEST (StatePersistence, RootWithoutChildrenClearsOnlyTheABStore)
{
    TavroGlideProcessor p;
    setA (p);
    p.toggleAB();
    const auto values = allValues (p);

    juce::ValueTree root ("TGRoot");
    root.setProperty ("isB", false, nullptr);
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        root.writeToStream (out);
    }
    loadState (p, block);
    EXPECT_EQ (allValues (p), values);
    EXPECT_FALSE (p.getOtherState().isValid());
    EXPECT_FALSE (p.isBActive());
}

TEST (StatePersistence, AppendsToANonEmptyBlock)
{
    TavroGlideProcessor p;
    setA (p);
    juce::MemoryBlock block ("host", 4);
    p.getStateInformation (block);
    ASSERT_GT (block.getSize(), 4u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) block.getData(), 4), "host");

    TavroGlideProcessor target;
    target.setStateInformation (static_cast<const char*> (block.getData()) + 4, (int) block.getSize() - 4);
    EXPECT_EQ (allValues (target), allValues (p));
}

TEST (StatePersistence, UnreadableBytesChangeNothing)
{
    TavroGlideProcessor source;
    setA (source);
    source.toggleAB();
    setB (source);
    const auto valid = saveState (source);

    TavroGlideProcessor target;
    setB (target);
    target.copyToOther();
    const auto before = saveState (target);
    const auto unchanged = [&] { return saveState (target) == before; };

    // Every truncation of a valid block.
    for (size_t size = 0; size < valid.getSize(); ++size)
    {
        target.setStateInformation (valid.getData(), (int) size);
        ASSERT_TRUE (unchanged()) << "truncated to " << size << " of " << valid.getSize();
    }

    // Random bytes, and random bytes behind a valid root type name.
    std::mt19937 rng (7);
    for (int trial = 0; trial < 2000; ++trial)
    {
        juce::MemoryBlock noise ((size_t) (rng() % 300 + 1));
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) rng();
        if (trial % 2 == 1)
            noise.insert ("TGRoot", 7, 0);
        target.setStateInformation (noise.getData(), (int) noise.getSize());
        ASSERT_TRUE (unchanged()) << "trial " << trial;
    }

    // A complete tree of another type.
    juce::ValueTree stranger ("SomethingElse");
    stranger.setProperty ("isB", true, nullptr);
    stranger.appendChild (source.apvts.copyState(), nullptr);
    juce::MemoryBlock strangerBytes;
    {
        juce::MemoryOutputStream out (strangerBytes, false);
        stranger.writeToStream (out);
    }
    loadState (target, strangerBytes);
    EXPECT_TRUE (unchanged());

    target.setStateInformation (nullptr, 0);
    EXPECT_TRUE (unchanged());
}

TEST (StatePersistence, HostileCountsAreRejectedWithoutHugeWork)
{
    TavroGlideProcessor target;
    setA (target);
    juce::MemoryBlock before;
    target.getStateInformation (before);

    // "TGRoot", no properties, then a child count of 2^31 - 1 with nothing behind it.
    juce::MemoryBlock manyChildren;
    {
        juce::MemoryOutputStream out (manyChildren, false);
        out.writeString ("TGRoot");
        out.writeCompressedInt (0);
        out.writeCompressedInt (0x7fffffff);
    }
    // A binary property that claims to be 2 GB long.
    juce::MemoryBlock hugeProperty;
    {
        juce::MemoryOutputStream out (hugeProperty, false);
        out.writeString ("TGRoot");
        out.writeCompressedInt (1);
        out.writeString ("isB");
        out.writeCompressedInt (0x7ffffff0);
        out.writeByte (8);
    }

    for (const auto* block : { &manyChildren, &hugeProperty })
    {
        target.setStateInformation (block->getData(), (int) block->getSize());
        juce::MemoryBlock after;
        target.getStateInformation (after);
        EXPECT_EQ (after, before);
    }
}
