/*
 * Compares, copies and writes back the parts of an undo state. Parameter values compare bit for
 * bit. The tree's settings are copied and restored while the window properties and the PARAM
 * children stay as they are. exactNormalisedValue finds the normalised value whose trip through
 * the parameter reproduces a recorded value, so a restored state compares equal to the recorded
 * one.
 */
#include "edit/EditState.h"

#include <cmath>
#include <cstring>

namespace
{
const juce::Identifier parameterChildType ("PARAM");

// Compares the stored bits, not the numeric values, so 0 and -0 count as different, a NaN matches
// a NaN with the same bits, and even the smallest change counts as a change.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

bool sameTrees (const juce::ValueTree& a, const juce::ValueTree& b)
{
    // Two invalid trees match; a valid tree never matches an invalid one, such as no stored A/B
    // state against a stored one.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a.isEquivalentTo (b);
}
} // namespace

bool EditState::operator== (const EditState& rhs) const
{
    // The size check comes first so that indexing rhs.values below stays in range.
    if (values.size() != rhs.values.size() || isB != rhs.isB)
        return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (!sameBits (values[i], rhs.values[i]))
            return false;
    return sameTrees (settings, rhs.settings) && sameTrees (other, rhs.other);
}

bool isWindowProperty (const juce::Identifier& name)
{
    for (const auto* property : {"uiW", "uiH", "uiScale", "showPre", "showPost", "graphRange"})
        if (name == juce::Identifier (property))
            return true;
    return false;
}

juce::ValueTree copySettings (const juce::ValueTree& parameterTree)
{
    juce::ValueTree settings ("Settings");
    for (int i = 0; i < parameterTree.getNumProperties(); ++i)
    {
        const auto name = parameterTree.getPropertyName (i);
        if (!isWindowProperty (name))
            settings.setProperty (name, parameterTree.getProperty (name), nullptr);
    }
    for (const auto& child : parameterTree)
        if (!child.hasType (parameterChildType))
            settings.appendChild (child.createCopy(), nullptr);
    return settings;
}

void restoreSettings (juce::ValueTree& parameterTree, const juce::ValueTree& settings)
{
    // Walks backwards because removing a property shifts the later indices down; a setting that
    // the state lacks is removed rather than kept.
    for (int i = parameterTree.getNumProperties(); --i >= 0;)
    {
        const auto name = parameterTree.getPropertyName (i);
        if (!isWindowProperty (name) && !settings.hasProperty (name))
            parameterTree.removeProperty (name, nullptr);
    }
    for (int i = 0; i < settings.getNumProperties(); ++i)
    {
        const auto name = settings.getPropertyName (i);
        parameterTree.setProperty (name, settings.getProperty (name), nullptr);
    }

    // Backwards for the same reason; the copies appended below then follow the parameter children,
    // in the order settings holds them.
    for (int i = parameterTree.getNumChildren(); --i >= 0;)
        if (!parameterTree.getChild (i).hasType (parameterChildType))
            parameterTree.removeChild (i, nullptr);
    for (const auto& child : settings)
        parameterTree.appendChild (child.createCopy(), nullptr);
}

float exactNormalisedValue (const juce::RangedAudioParameter& parameter, float target)
{
    // setValue keeps convertFrom0to1 (v) and getValue reports convertTo0to1 of that.
    auto reproduces = [&] (float v)
    { return sameBits (parameter.convertTo0to1 (parameter.convertFrom0to1 (v)), target); };

    if (reproduces (target))
        return target;
    float up = target, down = target;
    // Each step tries one float above and then one below, up to 16 each way, so on a tie the value
    // above wins; candidates outside 0..1 are skipped.
    for (int step = 0; step < 16; ++step)
    {
        up = std::nextafter (up, 2.0f);
        down = std::nextafter (down, -1.0f);
        if (up <= 1.0f && reproduces (up))
            return up;
        if (down >= 0.0f && reproduces (down))
            return down;
    }
    return target;
}
