/*
 * Keeps the assistant's match reference as one "MatchReference" child of the parameter state tree,
 * with its name as a string and its curve levels packed into one binary property.
 * storeMatchReference removes every earlier child of that type before appending the new one, so at
 * most one is kept. readMatchReference takes the first such child and gives nothing unless the
 * name is a string, the blob is exactly the expected size and every level is finite and in range.
 * Because the child lives in the parameter tree, it goes wherever copies of that tree go.
 */
#include "processor/MatchReferenceState.h"

#include <bit>
#include <cmath>

namespace
{
const juce::Identifier referenceType{"MatchReference"};
const juce::Identifier nameProperty{"name"};
const juce::Identifier curveProperty{"curve"};

// The exact size a stored curve must have: four bytes for each curve point (one 32-bit float
// each). A blob of any other size is rejected as a whole.
constexpr size_t curveBytes = sizeof (float) * (size_t) assist::numCurvePoints;
} // namespace

void storeMatchReference (juce::ValueTree& parameterState, const MatchReference& reference)
{
    juce::MemoryBlock levels (curveBytes);
    for (int i = 0; i < assist::numCurvePoints; ++i)
    {
        // Each level's bit pattern is written little-endian whatever the host's byte order, so a
        // saved state reads back the same on any machine; the matching swap on read undoes it.
        const auto bits = juce::ByteOrder::swapIfBigEndian (
            std::bit_cast<juce::uint32> (reference.curve.levelDb[(size_t) i]));
        levels.copyFrom (&bits, (int) (sizeof (bits) * (size_t) i), sizeof (bits));
    }

    juce::ValueTree child (referenceType);
    child.setProperty (nameProperty, reference.name, nullptr);
    child.setProperty (curveProperty, levels, nullptr);

    // Removing first keeps the tree at one reference child; appending without it would leave the
    // old one first, where readMatchReference would still find it.
    removeMatchReference (parameterState);
    parameterState.appendChild (child, nullptr);
}

void removeMatchReference (juce::ValueTree& parameterState)
{
    // The lookup is repeated after each removal, so every child of that type goes, not only the
    // first.
    for (auto child = parameterState.getChildWithName (referenceType); child.isValid();
         child = parameterState.getChildWithName (referenceType))
        parameterState.removeChild (child, nullptr);
}

std::optional<MatchReference> readMatchReference (const juce::ValueTree& parameterState)
{
    const auto child = parameterState.getChildWithName (referenceType);
    if (!child.isValid())
        return std::nullopt;

    const auto* name = child.getPropertyPointer (nameProperty);
    const auto* levels = child.getPropertyPointer (curveProperty);
    if (name == nullptr || !name->isString() || levels == nullptr)
        return std::nullopt;
    const auto* block = levels->getBinaryData();
    if (block == nullptr || block->getSize() != curveBytes)
        return std::nullopt;

    MatchReference reference;
    reference.name = name->toString();
    for (int i = 0; i < assist::numCurvePoints; ++i)
    {
        juce::uint32 bits = 0;
        block->copyTo (&bits, (int) (sizeof (bits) * (size_t) i), sizeof (bits));
        const auto level = std::bit_cast<float> (juce::ByteOrder::swapIfBigEndian (bits));
        // One bad level rejects the whole reference rather than keeping a partly filled curve; the
        // accepted range runs from assist::absentLevelDb up to 400.
        if (!std::isfinite (level) || level < assist::absentLevelDb || level > 400.0f)
            return std::nullopt;
        reference.curve.levelDb[(size_t) i] = level;
    }
    return reference;
}
