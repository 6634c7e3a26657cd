/*
 * Checks that the processor keeps a match reference (a name and a curve of levels) in its saved
 * state beside the parameters. The tests also check that each A/B state holds its own reference.
 * Loading a state with no reference child, or with a damaged one, clears the reference and still
 * restores every parameter. The helpers round-trip state through the processor's own save and load
 * calls, and references are compared bit for bit.
 */
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Serialises the processor's whole state into a fresh block.
juce::MemoryBlock saveState (TavroGlideProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Feeds a saved block back in; the size is narrowed to int as the load call takes it.
void loadState (TavroGlideProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** A reference with a recognisable curve (every level distinct, the top points absent, as for a
    reference at a low sample rate). */
MatchReference makeReference (const juce::String& name, float tilt)
{
    MatchReference r;
    r.name = name;
    for (int i = 0; i < assist::numCurvePoints; ++i)
        r.curve.levelDb[(size_t) i] = i < 220 ? -20.0f - tilt * (float) i + 0.001f * (float) (i * i) : assist::absentLevelDb;
    return r;
}

// Levels must match exactly, not nearly, so any lossy encoding of the curve fails here.
void expectSameReference (const std::optional<MatchReference>& got, const MatchReference& wanted)
{
    ASSERT_TRUE (got.has_value());
    EXPECT_EQ (got->name, wanted.name);
    for (int i = 0; i < assist::numCurvePoints; ++i)
        ASSERT_EQ (got->curve.levelDb[(size_t) i], wanted.curve.levelDb[(size_t) i]) << "point " << i;
}
} // namespace

TEST (MatchReferenceState, SurvivesSaveAndLoadAlongWithTheParameters)
{
    // The name carries multi-byte UTF-8 characters, so the saved name must keep its encoding.
    const auto reference = makeReference (juce::String::fromUTF8 ("Mix \xc3\xa9t\xc3\xa9 v2.wav"), 0.07f);
    TavroGlideProcessor saved;
    // A changed parameter shows that the reference is added to the state rather than replacing it.
    setParameter (saved, "b3_gain", -5.0f);
    saved.setMatchReference (reference);
    expectSameReference (saved.getMatchReference(), reference);

    TavroGlideProcessor loaded;
    loadState (loaded, saveState (saved));
    expectSameReference (loaded.getMatchReference(), reference);
    EXPECT_FLOAT_EQ (getParameter (loaded, "b3_gain"), -5.0f);

    // A second save of the loaded state is the same bytes.
    EXPECT_EQ (saveState (loaded), saveState (saved));

    // Replacing keeps one reference; clearing leaves none, and that too is saved.
    const auto other = makeReference ("Other", 0.02f);
    loaded.setMatchReference (other);
    expectSameReference (loaded.getMatchReference(), other);
    // After a replacement the state has as many children as one holding a single reference, so the
    // old child was not left beside the new one.
    EXPECT_EQ (loaded.apvts.state.getNumChildren(), saved.apvts.state.getNumChildren());
    loaded.clearMatchReference();
    EXPECT_FALSE (loaded.getMatchReference().has_value());
    TavroGlideProcessor reloaded;
    // The fresh processor is given a reference first, so this shows that loading a state without
    // one removes it rather than leaving it in place.
    reloaded.setMatchReference (reference);
    loadState (reloaded, saveState (loaded));
    EXPECT_FALSE (reloaded.getMatchReference().has_value());
}

TEST (MatchReferenceState, TravelsWithItsStateThroughAB)
{
    const auto reference = makeReference ("Reference A", 0.05f);
    TavroGlideProcessor p;
    p.setMatchReference (reference);

    p.toggleAB(); // B starts as a copy of A
    expectSameReference (p.getMatchReference(), reference);
    p.clearMatchReference();
    EXPECT_FALSE (p.getMatchReference().has_value());

    p.toggleAB(); // back to A, which kept it
    expectSameReference (p.getMatchReference(), reference);

    // Saved with both states, loaded into a fresh processor: still A with it, B without.
    TavroGlideProcessor loaded;
    // The saved block holds both A and B.
    loadState (loaded, saveState (p));
    expectSameReference (loaded.getMatchReference(), reference);
    loaded.toggleAB();
    EXPECT_FALSE (loaded.getMatchReference().has_value());
    loaded.toggleAB();
    expectSameReference (loaded.getMatchReference(), reference);

    // The current state is A, holding the reference; copying it over B and switching shows B now
    // has it too.
    p.copyToOther();
    p.toggleAB();
    expectSameReference (p.getMatchReference(), reference);
}

TEST (MatchReferenceState, StatesWithoutOneOrWithADamagedOneLoadEverythingElse)
{
    // A state saved before references existed: no child, parameters as saved.
    TavroGlideProcessor old;
    setParameter (old, "b1_on", 1.0f);
    setParameter (old, "grit", 40.0f);
    const auto oldState = saveState (old);

    TavroGlideProcessor loaded;
    // The stale reference must be dropped when the older state loads.
    loaded.setMatchReference (makeReference ("Stale", 0.05f));
    loadState (loaded, oldState);
    EXPECT_FALSE (loaded.getMatchReference().has_value());
    EXPECT_FLOAT_EQ (getParameter (loaded, "b1_on"), 1.0f);
    EXPECT_FLOAT_EQ (getParameter (loaded, "grit"), 40.0f);

    struct Damage
    {
        const char* what;
        std::function<void (juce::ValueTree&)> apply;
    };
    // The damages are a curve of 100 bytes, a curve stored as text, a missing name, and a NaN
    // written over the bytes at offset 40 of an otherwise valid curve.
    const std::vector<Damage> damages{
        {"curve too short", [] (juce::ValueTree& c) { c.setProperty ("curve", juce::MemoryBlock (100), nullptr); }},
        {"curve not binary", [] (juce::ValueTree& c) { c.setProperty ("curve", "loud", nullptr); }},
        {"no name", [] (juce::ValueTree& c) { c.removeProperty ("name", nullptr); }},
        {"a level not a number",
         [] (juce::ValueTree& c)
         {
             juce::MemoryBlock block (*c.getProperty ("curve").getBinaryData());
             const float nan = std::nanf ("");
             block.copyFrom (&nan, 40, sizeof (nan));
             c.setProperty ("curve", block, nullptr);
         }},
    };
    for (const auto& damage : damages)
    {
        TavroGlideProcessor p;
        setParameter (p, "b4_gain", 3.0f);
        p.setMatchReference (makeReference ("Damaged", 0.05f));
        // The returned tree shares its data with the processor's state, so the damage below is
        // what the save writes.
        auto child = p.apvts.state.getChildWithName ("MatchReference");
        damage.apply (child);

        TavroGlideProcessor restored;
        loadState (restored, saveState (p));
        EXPECT_FALSE (restored.getMatchReference().has_value()) << damage.what;
        // The parameter set before the damage must still load.
        EXPECT_FLOAT_EQ (getParameter (restored, "b4_gain"), 3.0f) << damage.what;
    }
}
