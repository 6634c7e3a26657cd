/*
 * Collects, per fixed-width column, the vertical span that changed polylines swept, and turns
 * those spans into repaint rectangles. Spans only grow, so each comparison between two paints
 * needs a fresh object.
 */
#include "graph/MovedAreas.h"

#include <algorithm>
#include <cmath>

// Column width is held to at least one, so the division never divides by zero. The count rounds
// up: a width of 500 in columns of 160 gives four spans.
MovedAreas::MovedAreas (int w, int h, int columns)
    : width (juce::jmax (0, w)), height (juce::jmax (0, h)), columnWidth (juce::jmax (1, columns)),
      spans ((size_t) ((width + columnWidth - 1) / columnWidth))
{
}

void MovedAreas::addMove (const float* before, const float* after, int numPoints, float xStep, float pad)
{
    for (int i = 0; i + 1 < numPoints; ++i)
    {
        // A segment whose two ends did not move adds nothing.
        if (before[i] == after[i] && before[i + 1] == after[i + 1])
            continue;
        const float top = std::min ({before[i], before[i + 1], after[i], after[i + 1]}) - pad;
        const float bottom = std::max ({before[i], before[i + 1], after[i], after[i + 1]}) + pad;
        const float left = (float) i * xStep - pad;
        const float right = (float) (i + 1) * xStep + pad;
        // Clamping puts pad that reaches past either edge into the first or last column.
        const int first = juce::jlimit (0, (int) spans.size() - 1, (int) std::floor (left / (float) columnWidth));
        const int last = juce::jlimit (0, (int) spans.size() - 1, (int) std::floor (right / (float) columnWidth));
        for (int c = first; c <= last; ++c)
        {
            auto& span = spans[(size_t) c];
            span = span.isEmpty() ? juce::Range<float> (top, bottom) : span.getUnionWith ({top, bottom});
        }
    }
}

juce::RectangleList<int> MovedAreas::areas() const
{
    juce::RectangleList<int> list;
    const juce::Rectangle<int> bounds (width, height);
    for (size_t c = 0; c < spans.size(); ++c)
    {
        const auto& span = spans[c];
        if (span.isEmpty())
            continue;
        // Rounding outward covers partly touched pixels, and the intersection trims pad that
        // reaches beyond the component.
        const int top = (int) std::floor (span.getStart());
        const int bottom = (int) std::ceil (span.getEnd());
        const auto area = juce::Rectangle<int> ((int) c * columnWidth, top, columnWidth, bottom - top)
                              .getIntersection (bounds);
        if (!area.isEmpty())
            list.add (area);
    }
    return list;
}
