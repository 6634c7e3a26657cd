// Saved states at the edges of every parameter's range and at every choice value come back exactly
// in a fresh instance; a state written by a newer version, with trees and values this one does not
// know, loads what this version knows.
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
juce::MemoryBlock saveState (TavroGlideProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::vector<float> allValues (TavroGlideProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

std::vector<juce::String> allTexts (TavroGlideProcessor& p)
{
    std::vector<juce::String> texts;
    for (auto* param : p.getParameters())
        texts.push_back (param->getCurrentValueAsText());
    return texts;
}

/** Which normalised value each parameter gets in one saved setting. */
struct Setting
{
    const char* name;
    std::function<float (int index, int numSteps)> value;
};

// Choices have numSteps values; choice k of n sits at k / (n - 1).
float choice (int k, int numSteps) { return (float) (k % numSteps) / (float) (numSteps - 1); }

bool isChoice (juce::AudioProcessorParameter& param)
{
    return dynamic_cast<juce::AudioParameterChoice*> (&param) != nullptr;
}

std::vector<Setting> settings()
{
    std::vector<Setting> s {
        { "all at minimum", [] (int, int) { return 0.0f; } },
        { "all at maximum", [] (int, int) { return 1.0f; } },
        { "alternating edges", [] (int i, int) { return i % 2 == 0 ? 1.0f : 0.0f; } },
    };
    // Every band type and every channel mode once (the seven types cover the three modes too).
    static const char* names[] = { "choice 0", "choice 1", "choice 2", "choice 3", "choice 4", "choice 5", "choice 6" };
    for (int k = 0; k < 7; ++k)
        s.push_back ({ names[k], [k] (int i, int steps) { return steps > 2 && steps < 10 ? choice (k + i / 7, steps) : (k % 2 == 0 ? 0.0f : 1.0f); } });
    return s;
}
} // namespace

TEST (StateRange, ExtremesAndEveryChoiceReloadIdenticallyInAFreshInstance)
{
    std::set<std::pair<int, int>> choicesSeen; // (parameter index, choice index)
    for (const auto& setting : settings())
    {
        SCOPED_TRACE (setting.name);
        TavroGlideProcessor source;
        auto& params = source.getParameters();
        for (int i = 0; i < params.size(); ++i)
        {
            auto* param = params[i];
            param->setValueNotifyingHost (isChoice (*param) ? setting.value (i, param->getNumSteps())
                                                            : setting.value (i, 2) == 0.0f ? 0.0f : 1.0f);
            if (isChoice (*param))
                choicesSeen.insert ({ i, static_cast<juce::AudioParameterChoice*> (param)->getIndex() });
        }
        const auto block = saveState (source);

        TavroGlideProcessor fresh;
        fresh.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (allValues (fresh), allValues (source));
        EXPECT_EQ (allTexts (fresh), allTexts (source));
        EXPECT_EQ (saveState (fresh), block);
    }

    // Every choice parameter was saved at each of its values.
    int expected = 0;
    TavroGlideProcessor p;
    for (auto* param : p.getParameters())
        if (isChoice (*param))
            expected += param->getNumSteps();
    EXPECT_EQ ((int) choicesSeen.size(), expected);
}

TEST (StateRange, ExtremeValuesAreTheRangeEnds)
{
    TavroGlideProcessor p;
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (getParameter (p, "b0_gain"), 24.0f);
    EXPECT_FLOAT_EQ (getParameter (p, "grit"), 100.0f);
    EXPECT_FLOAT_EQ (getParameter (p, "b3_type"), 6.0f);
    EXPECT_FLOAT_EQ (getParameter (p, "b3_ms"), 2.0f);
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (0.0f);
    EXPECT_FLOAT_EQ (getParameter (p, "out"), -24.0f);
    EXPECT_FLOAT_EQ (getParameter (p, "mix"), 0.0f);
}

TEST (StateRange, StateFromANewerVersionLoadsWhatThisVersionKnows)
{
    TavroGlideProcessor source;
    setParameter (source, "b1_gain", -7.5f);
    setParameter (source, "b4_type", 3);
    setParameter (source, "b6_ms", 2);
    setParameter (source, "mix", 40);
    source.toggleAB(); // stores the setting above as the other state
    setParameter (source, "b1_gain", 3);
    setParameter (source, "grit", 12);
    const auto expected = allValues (source);
    const auto otherExpected = source.getOtherState().createCopy();

    auto root = juce::ValueTree::readFromData (saveState (source).getData(), saveState (source).getSize());
    ASSERT_EQ (root.getNumChildren(), 2);

    // What a later version might add: properties, parameters and trees this one has never heard of,
    // in the root and inside the parameter trees, before and after the known children.
    root.setProperty ("formatVersion", 7, nullptr);
    juce::ValueTree meta ("TGMeta");
    meta.setProperty ("preset", "Night drive", nullptr);
    meta.appendChild (juce::ValueTree ("History"), nullptr);
    root.addChild (meta, 0, nullptr);
    root.appendChild (juce::ValueTree ("TGSidechain").setProperty ("band", 3, nullptr), nullptr);
    for (auto tree : root)
    {
        if (tree.getType() != source.apvts.state.getType())
            continue;
        tree.setProperty ("oversampling", 4, nullptr);
        juce::ValueTree unknownParam ("PARAM");
        unknownParam.setProperty ("id", "b8_gain", nullptr).setProperty ("value", 9.0f, nullptr);
        tree.addChild (unknownParam, 0, nullptr);
        tree.appendChild (juce::ValueTree ("Curve").setProperty ("points", "1,2,3", nullptr), nullptr);
    }

    juce::MemoryOutputStream newer;
    root.writeToStream (newer);

    TavroGlideProcessor fresh;
    fresh.setStateInformation (newer.getData(), (int) newer.getDataSize());
    EXPECT_EQ (allValues (fresh), expected);
    EXPECT_TRUE (fresh.isBActive());
    ASSERT_TRUE (fresh.getOtherState().isValid());

    // The other state holds the first setting: switching to it shows it.
    fresh.toggleAB();
    EXPECT_FLOAT_EQ (getParameter (fresh, "b1_gain"), -7.5f);
    EXPECT_FLOAT_EQ (getParameter (fresh, "b4_type"), 3.0f);
    EXPECT_FLOAT_EQ (getParameter (fresh, "b6_ms"), 2.0f);
    EXPECT_FLOAT_EQ (getParameter (fresh, "mix"), 40.0f);
    EXPECT_EQ (fresh.apvts.state.getType(), source.apvts.state.getType());
}

// A damaged or hand-edited state can carry values that are not numbers; the plug-in must still give
// finite audio with every parameter inside its range.
TEST (StateRange, ValuesThatAreNotNumbersLoadAsUsableSettings)
{
    TavroGlideProcessor source;
    for (int b = 0; b < 8; ++b)
        setParameter (source, "b" + juce::String (b) + "_on", 1.0f);
    auto root = juce::ValueTree::readFromData (saveState (source).getData(), saveState (source).getSize());
    ASSERT_TRUE (root.isValid());

    const double notNumbers[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity() };
    for (const double bad : notNumbers)
    {
        SCOPED_TRACE (bad);
        auto damaged = root.createCopy();
        for (auto tree : damaged)
            for (auto param : tree)
                if (param.hasProperty ("value"))
                    param.setProperty ("value", bad, nullptr);
        juce::MemoryOutputStream bytes;
        damaged.writeToStream (bytes);

        TavroGlideProcessor p;
        p.prepareToPlay (48000.0, 512);
        p.setStateInformation (bytes.getData(), (int) bytes.getDataSize());
        for (auto* param : p.getParameters())
        {
            const float value = param->getValue();
            EXPECT_TRUE (value >= 0.0f && value <= 1.0f) << param->getName (64) << " = " << value;
            if (std::isnan (bad))
            {
                EXPECT_EQ (value, param->getDefaultValue()) << param->getName (64) << " falls back to its default";
            }
        }

        auto buffer = makeNoise (2, 4096);
        processInBlocks (p, buffer, 512);
        bool finite = true;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                finite = finite && std::isfinite (buffer.getSample (c, i));
        EXPECT_TRUE (finite);
    }
}
