#include "processor/SavedState.h"

#include "processor/Parameters.h"
#include "processor/Utf8Text.h"

#include <cmath>
#include <vector>

namespace
{
const juce::Identifier rootType{"TGRoot"};
const juce::Identifier isBProperty{"isB"};

/** Walks bytes in JUCE's binary value-tree format without building anything, and says whether they
    hold one complete tree. JUCE's reader trusts the counts and sizes it finds: a truncated block
    yields a partial tree, and corrupt counts make it loop for billions of steps or allocate
    gigabytes; names and strings that are not well-formed UTF-8 make JUCE's strings read past their
    end. Only bytes that pass this check are handed to it. */
class TreeBytesCheck
{
public:
    TreeBytesCheck (const void* data, size_t size)
        : bytes (static_cast<const juce::uint8*> (data)), end (size)
    {
    }

    bool holdsCompleteTree() { return tree (0); }

private:
    static constexpr int maxDepth = 32;
    static constexpr juce::uint8 intMarker = 1, trueMarker = 2, falseMarker = 3, doubleMarker = 4,
                                 stringMarker = 5, int64Marker = 6, arrayMarker = 7;

    size_t remaining() const { return end - pos; }

    bool compressedInt (int& value)
    {
        if (remaining() < 1)
            return false;
        const auto sizeByte = bytes[pos++];
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || remaining() < (size_t) numBytes)
            return false;
        juce::uint32 magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= (juce::uint32) bytes[pos++] << (8 * i);
        value = (int) magnitude;
        if ((sizeByte & 0x80) != 0)
            value = -value;
        return true;
    }

    bool count (int& value) { return compressedInt (value) && value >= 0 && (size_t) value <= remaining(); }

    bool string (bool mustBeNonEmpty)
    {
        const auto start = pos;
        while (pos < end && bytes[pos] != 0)
            ++pos;
        if (pos == end || !isValidUtf8 (bytes + start, pos - start))
            return false;
        ++pos;
        return !mustBeNonEmpty || pos - start > 1;
    }

    bool skip (size_t numBytes)
    {
        if (remaining() < numBytes)
            return false;
        pos += numBytes;
        return true;
    }

    bool value (int depth)
    {
        int numBytes = 0;
        if (!compressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return true;
        if ((size_t) numBytes > remaining() || depth > maxDepth)
            return false;

        const auto valueEnd = pos + (size_t) numBytes;
        const auto marker = bytes[pos++];
        switch (marker)
        {
            case intMarker:
                return numBytes == 5 && skip (4);
            case int64Marker:
            case doubleMarker:
                return numBytes == 9 && skip (8);
            case trueMarker:
            case falseMarker:
                return numBytes == 1;
            case stringMarker:
                return isValidUtf8 (bytes + pos, (size_t) numBytes - 1) && skip ((size_t) numBytes - 1);
            case arrayMarker:
            {
                int elements = 0;
                if (!count (elements))
                    return false;
                for (int i = 0; i < elements; ++i)
                    if (pos > valueEnd || !value (depth + 1))
                        return false;
                return pos == valueEnd;
            }
            default:
                return skip ((size_t) numBytes - 1);
        }
    }

    bool tree (int depth)
    {
        if (depth > maxDepth || !string (true))
            return false;

        int numProperties = 0;
        if (!count (numProperties))
            return false;
        for (int i = 0; i < numProperties; ++i)
            if (!string (true) || !value (0))
                return false;

        int numChildren = 0;
        if (!count (numChildren))
            return false;
        for (int i = 0; i < numChildren; ++i)
            if (!tree (depth + 1))
                return false;
        return true;
    }

    const juce::uint8* bytes;
    size_t end;
    size_t pos = 0;
};

/** Drops parameter values that are not finite numbers (a damaged or hand-edited state), so that
    those parameters load their defaults instead of reaching the host and the engine as NaN. */
juce::ValueTree withoutValuesThatAreNotNumbers (juce::ValueTree parameters)
{
    static const juce::Identifier valueProperty ("value");
    for (auto child : parameters)
    {
        const auto* value = child.getPropertyPointer (valueProperty);
        if (value != nullptr && !std::isfinite (static_cast<double> (*value)))
            child.removeProperty (valueProperty, nullptr);
    }
    return parameters;
}
/** Parameters added after the first release, with the value a state saved without them means: a
    state from before the grit quality existed was made with the per-sample curve, so it loads as
    "Draft" and sounds as it did. */
struct LaterParameter
{
    const char* id;
    double valueInOlderStates;
};
constexpr LaterParameter laterParameters[] = {{gritQualityId, (double) gritDraft}};

juce::ValueTree withLaterParametersFilledIn (juce::ValueTree parameters)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value"), paramType ("PARAM");
    for (const auto& later : laterParameters)
    {
        if (parameters.getChildWithProperty (idProperty, juce::String (later.id)).isValid())
            continue;
        juce::ValueTree child (paramType);
        child.setProperty (idProperty, juce::String (later.id), nullptr);
        child.setProperty (valueProperty, later.valueInOlderStates, nullptr);
        parameters.appendChild (child, nullptr);
    }
    return parameters;
}
} // namespace

void writeSavedState (const juce::ValueTree& parameters, const juce::ValueTree& other, bool isB,
                      juce::MemoryBlock& destData)
{
    juce::ValueTree root (rootType);
    root.setProperty (isBProperty, isB, nullptr);
    root.appendChild (parameters, nullptr);
    if (other.isValid())
        root.appendChild (other.createCopy(), nullptr);

    juce::MemoryOutputStream stream (destData, true);
    root.writeToStream (stream);
}

RestoredState readSavedState (const void* data, int sizeInBytes, const juce::Identifier& parameterTreeType)
{
    RestoredState result;
    if (data == nullptr || sizeInBytes <= 0)
        return result;
    if (!TreeBytesCheck (data, (size_t) sizeInBytes).holdsCompleteTree())
        return result;

    const auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
    if (!tree.isValid())
        return result;

    if (tree.hasType (parameterTreeType))
    {
        result.kind = RestoredState::Kind::parametersOnly;
        result.parameters = withLaterParametersFilledIn (withoutValuesThatAreNotNumbers (tree));
        return result;
    }

    if (!tree.hasType (rootType))
        return result;

    // The active parameters and the other A/B state are the first two parameter trees; children of
    // other types (written by a later version) are passed over wherever they sit.
    result.kind = RestoredState::Kind::full;
    std::vector<juce::ValueTree> parameterTrees;
    for (const auto& child : tree)
        if (child.hasType (parameterTreeType) && parameterTrees.size() < 2)
            parameterTrees.push_back (withLaterParametersFilledIn (withoutValuesThatAreNotNumbers (child.createCopy())));
    if (parameterTrees.size() >= 1)
        result.parameters = parameterTrees[0];
    if (parameterTrees.size() >= 2)
        result.other = parameterTrees[1];
    result.isB = tree.getProperty (isBProperty, false);
    return result;
}
