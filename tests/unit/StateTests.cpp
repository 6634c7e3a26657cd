/*
 * Tests for saving and loading the processor state. A save is a "TGRoot" tree with an "isB" flag,
 * the active parameter tree as its first child and, once A/B has been used, the other state as a
 * second child. toggleAB swaps the active and other states, and copyToOther copies the active one
 * across without switching. readSavedState checks a block before it is loaded and classifies it as
 * full or nothing. The tests require that truncated, random, foreign, hostile or badly encoded
 * bytes leave the whole saved state unchanged. They also require that every value kind of JUCE's
 * binary tree form, whether written by JUCE or byte by byte, survives a save and load.
 */
#include "processor/SavedState.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Starts from an empty block, so the returned bytes are the state alone. AppendsToANonEmptyBlock
// covers the other case.
juce::MemoryBlock saveState (TavroGlideProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The size is cast to int to match setStateInformation.
void loadState (TavroGlideProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Normalised values in parameter order, so comparing two vectors compares every parameter at once.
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
    // setA and setB both set b2_gain, to different values, so a swapped or mixed-up side changes
    // at least that parameter.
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
// One property of every kind of value JUCE's binary value-tree form can carry, with the test that
// tells its kind apart once it has been read back.
struct StoredValue
{
    const char* name;
    juce::var value;
    // Checked after reading back, because a value can compare equal to one of another kind. This
    // test tells apart, for example, an int64 that was read back as an int.
    bool (*hasKind) (const juce::var&);
};

std::vector<StoredValue> everyValueKind()
{
    juce::MemoryBlock large (100000); // a size that needs three bytes in the stream
    for (size_t i = 0; i < large.getSize(); ++i)
        large[i] = (char) (i * 7);
    // Holds an int, a string, a nested array that contains a void, a binary block and an int64, so
    // reading an array has to recurse into mixed kinds.
    juce::Array<juce::var> nested { 1, "two", juce::Array<juce::var> { 3.5, true, juce::var() },
                                    juce::MemoryBlock ("\x01\x02", 2), (juce::int64) -5 };

    return {
        { "kVoid", juce::var(), [] (const juce::var& v) { return v.isVoid(); } },
        // JUCE writes "undefined" with a marker of its own and reads it back as void; the check
        // before loading must still take it.
        { "kUndefined", juce::var::undefined(), [] (const juce::var& v) { return v.isVoid(); } },
        { "kInt", -123456, [] (const juce::var& v) { return v.isInt(); } },
        { "kInt64", (juce::int64) 1 << 40, [] (const juce::var& v) { return v.isInt64(); } },
        { "kDouble", -1.5e300, [] (const juce::var& v) { return v.isDouble(); } },
        { "kTrue", true, [] (const juce::var& v) { return v.isBool(); } },
        { "kFalse", false, [] (const juce::var& v) { return v.isBool(); } },
        { "kEmptyString", "", [] (const juce::var& v) { return v.isString(); } },
        { "kUnicodeString", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f \xc2\xb7 \xe2\x99\xaa")),
          [] (const juce::var& v) { return v.isString(); } },
        { "kLongString", juce::String::repeatedString ("abc", 400), [] (const juce::var& v) { return v.isString(); } },
        { "kEmptyArray", juce::Array<juce::var>(), [] (const juce::var& v) { return v.isArray(); } },
        { "kNestedArray", nested, [] (const juce::var& v) { return v.isArray(); } },
        { "kEmptyBinary", juce::MemoryBlock(), [] (const juce::var& v) { return v.isBinaryData(); } },
        { "kLargeBinary", large, [] (const juce::var& v) { return v.isBinaryData(); } },
    };
}

void expectEveryValueKind (const juce::ValueTree& tree)
{
    for (const auto& stored : everyValueKind())
    {
        SCOPED_TRACE (stored.name);
        ASSERT_TRUE (tree.hasProperty (stored.name));
        const auto& read = tree.getProperty (stored.name);
        EXPECT_TRUE (stored.hasKind (read));
        // kUndefined reads back as void, so only that entry skips the equality check.
        EXPECT_TRUE (read.equalsWithSameType (stored.value) || stored.value.isUndefined());
    }
}
} // namespace

TEST (StatePersistence, RoundTripWithoutOtherState)
{
    TavroGlideProcessor source;
    setA (source);
    const auto block = saveState (source);

    const auto root = juce::ValueTree::readFromData (block.getData(), block.getSize());
    EXPECT_EQ (root.getType().toString(), "TGRoot");
    // Before any toggle, the root holds only the active parameter tree and isB is false.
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
    // fitStrength is a plain tree property, not a parameter. It travels with each side: 2 on A and
    // 0 on B, as the toggles below confirm.
    source.apvts.state.setProperty ("fitStrength", 2, nullptr);
    const auto valuesA = allValues (source);
    source.toggleAB(); // B starts equal to A
    EXPECT_TRUE (source.isBActive());
    EXPECT_EQ (allValues (source), valuesA);
    setB (source);
    source.apvts.state.setProperty ("fitStrength", 0, nullptr);
    const auto valuesB = allValues (source);

    const auto block = saveState (source);
    // Once toggled, the save holds two children: the active tree and the other state.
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
    // The active side stays A, and the other side becomes a copy of setA. After setB, toggling
    // shows that copy, which differs from the B values.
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
        // Writes only the parameter tree, without the TGRoot wrapper around it.
        source.apvts.copyState().writeToStream (out);
    }

    TavroGlideProcessor target;
    setA (target);
    target.toggleAB();
    const auto other = target.getOtherState().createCopy();
    // A bare tree replaces only the parameters. The B flag and the stored other state set up
    // before the load stay in place.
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
    // A root with no children keeps the current parameters, clears the other state and takes isB
    // from the root's property.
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
    // The state is appended after the existing four bytes, which must stay in front of it.
    p.getStateInformation (block);
    ASSERT_GT (block.getSize(), 4u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) block.getData(), 4), "host");

    TavroGlideProcessor target;
    // Loads from byte 4 onward, so only the appended part is read back.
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
    // Compares the whole saved block, which covers parameters, the other state and the B flag in
    // one check.
    const auto unchanged = [&] { return saveState (target) == before; };

    // Every truncation of a valid block.
    for (size_t size = 0; size < valid.getSize(); ++size)
    {
        // Every prefix from 0 bytes up to one byte short of the full block must be rejected whole,
        // with nothing partly applied.
        target.setStateInformation (valid.getData(), (int) size);
        ASSERT_TRUE (unchanged()) << "truncated to " << size << " of " << valid.getSize();
    }

    // Random bytes, and random bytes behind a valid root type name.
    std::mt19937 rng (7);
    for (int trial = 0; trial < 2000; ++trial)
    {
        // Between 1 and 300 random bytes per trial.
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
    // Complete and well formed, with a valid parameter child, but the root type is wrong, so it
    // must still be refused.
    stranger.appendChild (source.apvts.copyState(), nullptr);
    juce::MemoryBlock strangerBytes;
    {
        juce::MemoryOutputStream out (strangerBytes, false);
        stranger.writeToStream (out);
    }
    loadState (target, strangerBytes);
    EXPECT_TRUE (unchanged());

    // A null pointer with zero size must also leave the state unchanged.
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

    // Each block claims far more data than it holds. Loading must fail and leave the saved state
    // identical to the one taken before.
    for (const auto* block : { &manyChildren, &hugeProperty })
    {
        target.setStateInformation (block->getData(), (int) block->getSize());
        juce::MemoryBlock after;
        target.getStateInformation (after);
        EXPECT_EQ (after, before);
    }
}

TEST (StatePersistence, EveryValueKindOfTheTreeFormatSurvivesASaveAndLoad)
{
    // The check before loading walks JUCE's binary form itself; a value kind it does not know, or
    // one JUCE starts writing differently, would make it refuse a whole saved session.
    TavroGlideProcessor source;
    setA (source);
    for (const auto& stored : everyValueKind())
        source.apvts.state.setProperty (stored.name, stored.value, nullptr);
    juce::ValueTree extra ("Extra");
    for (const auto& stored : everyValueKind())
        extra.setProperty (stored.name, stored.value, nullptr);
    source.apvts.state.appendChild (extra, nullptr);
    // Copying to the other side makes the other state carry every value kind too, and it is
    // checked at 879.
    source.copyToOther();
    const auto block = saveState (source);

    // The check before loading has to accept this block as full. Refusing any one kind would drop
    // the whole session.
    const auto restored = readSavedState (block.getData(), (int) block.getSize(), source.apvts.state.getType());
    ASSERT_EQ (restored.kind, RestoredState::Kind::full);

    TavroGlideProcessor target;
    loadState (target, block);
    EXPECT_EQ (allValues (target), allValues (source));
    expectEveryValueKind (target.apvts.state);
    expectEveryValueKind (target.apvts.state.getChildWithName ("Extra"));
    expectEveryValueKind (target.getOtherState());
}

TEST (StatePersistence, LoadsTheTreeFormatAsWrittenByHand)
{
    // The same kinds laid down byte by byte in JUCE's value-tree stream form, independently of
    // JUCE's writer: a saved session keeps loading whatever a later JUCE writes.
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        // Writes a property's name, the byte count of its value and, unless the marker is
        // negative, a one-byte marker. kVoid has a count of 0 and no marker.
        const auto property = [&] (const char* name, int numBytes, int marker)
        {
            out.writeString (name);
            out.writeCompressedInt (numBytes);
            if (marker >= 0)
                out.writeByte ((char) marker);
        };
        out.writeString ("TGRoot");
        out.writeCompressedInt (1);
        property ("isB", 1, 2); // true
        // The root has one child, the parameter tree.
        out.writeCompressedInt (1);

        out.writeString ("TavroGlide");
        // Nine properties follow, from kVoid to kBinary.
        out.writeCompressedInt (9);
        property ("kVoid", 0, -1);
        property ("kUndefined", 1, 9);
        // Counts are the marker byte plus the payload: 1 + 4 for an int here, and 1 + 8 for the
        // int64 and the double below.
        property ("kInt", 5, 1);
        out.writeInt (-123456);
        property ("kInt64", 9, 6);
        out.writeInt64 ((juce::int64) 1 << 40);
        property ("kDouble", 9, 4);
        out.writeDouble (-1.5e300);
        property ("kFalse", 1, 3);
        property ("kString", 1 + 5 + 1, 5);
        // Six bytes, so the terminating zero is written and the count is 1 + 5 + 1.
        out.write ("hello", 6);
        // A compressed int below 256 takes two bytes here: a length byte, then the value. So the
        // count costs 2, the first element 2 + 1 + 4 = 7 and the second 2 + 1 = 3.
        property ("kArray", 1 + 2 + 7 + 3, 7); // marker, count 2, then [7, true]
        out.writeCompressedInt (2);
        out.writeCompressedInt (5);
        out.writeByte (1);
        out.writeInt (7);
        out.writeCompressedInt (1);
        out.writeByte (2);
        property ("kBinary", 1 + 3, 8);
        out.write ("\x00\xff\x10", 3);
        // The parameter tree has one child, the PARAM entry for b2_gain.
        out.writeCompressedInt (1);

        out.writeString ("PARAM");
        out.writeCompressedInt (2);
        // "b2_gain" is 7 characters, plus the marker and a terminating zero, giving 9.
        property ("id", 1 + 7 + 1, 5);
        out.write ("b2_gain", 8);
        property ("value", 9, 4);
        out.writeDouble (-4.5);
        // PARAM has no children, which ends the stream.
        out.writeCompressedInt (0);
    }

    TavroGlideProcessor target;
    loadState (target, block);
    // The root's isB is true, so the loaded state is the B side.
    EXPECT_TRUE (target.isBActive());
    EXPECT_FLOAT_EQ (getParameter (target, "b2_gain"), -4.5f);

    const auto& state = target.apvts.state;
    EXPECT_TRUE (state.getProperty ("kVoid").isVoid());
    EXPECT_TRUE (state.hasProperty ("kUndefined"));
    EXPECT_TRUE (state.getProperty ("kUndefined").isVoid());
    EXPECT_TRUE (state.getProperty ("kInt").equalsWithSameType (-123456));
    EXPECT_TRUE (state.getProperty ("kInt64").equalsWithSameType ((juce::int64) 1 << 40));
    EXPECT_TRUE (state.getProperty ("kDouble").equalsWithSameType (-1.5e300));
    EXPECT_TRUE (state.getProperty ("kFalse").equalsWithSameType (false));
    EXPECT_TRUE (state.getProperty ("kString").equalsWithSameType ("hello"));
    EXPECT_EQ (state.getProperty ("kArray"), juce::var (juce::Array<juce::var> { 7, true }));
    EXPECT_TRUE (state.getProperty ("kBinary").equalsWithSameType (juce::MemoryBlock ("\x00\xff\x10", 3)));
}


TEST (StatePersistence, TextThatIsNotUtf8IsRejected)
{
    // Each block holds one name or string value that is not UTF-8 ("\xcb" wants a second byte and
    // finds the terminating zero), where JUCE's strings would read past their end.
    struct Case
    {
        const char* what;
        const char* rootType;
        const char* propertyName;
        const char* stringValue;
        const char* childType;
        bool stringInArray;
    };
    const Case cases[] = {
        { "property name", "TGRoot", "is\xcb", "x", "TavroGlide", false },
        { "string value", "TGRoot", "isB", "yes\xcb", "TavroGlide", false },
        { "string in an array", "TGRoot", "isB", "yes\xcb", "TavroGlide", true },
        { "child type", "TGRoot", "isB", "x", "Tavro\xcb", false },
        { "overlong zero", "TGRoot", "isB", "\xc0\x80", "TavroGlide", false },
        { "surrogate", "TGRoot", "isB", "\xed\xa0\x80", "TavroGlide", false },
    };
    // Builds a root with one property and one child that has no properties and no children. The
    // string value sits either directly in the property or inside a one-element array.
    const auto blockFor = [] (const Case& c)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        // The bytes as they are, with their terminating zero (writeString would re-encode them).
        const auto writeName = [&] (const char* name) { out.write (name, std::strlen (name) + 1); };
        writeName (c.rootType);
        out.writeCompressedInt (1);
        writeName (c.propertyName);
        // The length includes the terminating zero.
        const auto length = (int) std::strlen (c.stringValue) + 1;
        if (c.stringInArray)
        {
            out.writeCompressedInt (1 + 2 + 2 + 1 + length); // marker, count, element size, element marker
            out.writeByte (7);
            out.writeCompressedInt (1);
            out.writeCompressedInt (1 + length);
        }
        else
            out.writeCompressedInt (1 + length);
        // The same string marker is written in both layouts. In the array case it is the marker of
        // the single element.
        out.writeByte (5);
        out.write (c.stringValue, (size_t) length);
        // The root's child count, followed by the child itself.
        out.writeCompressedInt (1);
        writeName (c.childType);
        out.writeCompressedInt (0);
        out.writeCompressedInt (0);
        return block;
    };

    TavroGlideProcessor target;
    setA (target);
    const auto before = saveState (target);
    for (const auto& c : cases)
    {
        const auto block = blockFor (c);
        // The check before loading has to refuse each case outright, and the load after it must
        // leave the state unchanged.
        EXPECT_EQ (readSavedState (block.getData(), (int) block.getSize(), target.apvts.state.getType()).kind,
                   RestoredState::Kind::nothing)
            << c.what;
        loadState (target, block);
        EXPECT_EQ (saveState (target), before) << c.what;
    }

    // The same blocks with well-formed text in those places load.
    const Case wellFormed { "valid", "TGRoot", "Gr\xc3\xbc\xc3\x9f", "\xe2\x99\xaa \xf0\x9f\x8e\xb5", "TavroGlide", true };
    const auto block = blockFor (wellFormed);
    EXPECT_EQ (readSavedState (block.getData(), (int) block.getSize(), target.apvts.state.getType()).kind,
               RestoredState::Kind::full);

    // Found by fuzzing: a saved state with a name cut inside a two-byte sequence. It loaded as a
    // scrambled tree whose own saved state did not load back the same.
    const auto fixture = juce::File (TAVRO_GLIDE_FIXTURE_DIR).getChildFile ("state-names-not-utf8.bin");
    juce::MemoryBlock found;
    ASSERT_TRUE (fixture.loadFileAsData (found)) << fixture.getFullPathName();
    TavroGlideProcessor fresh;
    const auto freshState = saveState (fresh);
    loadState (fresh, found);
    // The fixture has to be refused, so the instance keeps its default state exactly.
    EXPECT_EQ (saveState (fresh), freshState);
}
