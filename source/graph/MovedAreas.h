#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Where lines drawn across a component moved between two paints, collected as one vertical span per
    column of equal width, so that a tick draws again only those parts: a spectrum that moves a few
    pixels up or down asks for a band around it, not for the whole graph. The columns are wide:
    every rectangle of a paint's clip costs each path drawn through it, so a few larger areas draw
    faster than many slim ones. */
class MovedAreas
{
public:
    MovedAreas (int width, int height, int columnWidth = 160);

    /** Adds the area a polyline swept from how it was drawn (before) to how it will be drawn (after):
        point i at x = i * xStep, y as given. Each segment whose ends differ counts, widened by pad on
        every side for the stroke and antialiasing. A fill below the line changes only between the
        two lines, so this covers it too. */
    void addMove (const float* before, const float* after, int numPoints, float xStep, float pad);

    /** One rectangle per column that moved, inside the component; empty when nothing moved. */
    juce::RectangleList<int> areas() const;

private:
    int width, height, columnWidth;
    std::vector<juce::Range<float>> spans; // per column; empty when that column did not move
};
