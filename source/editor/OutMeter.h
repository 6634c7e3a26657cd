#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Proportion of a meter's height for a linear level: -60 dBFS (or silence) is 0, 0 dBFS is 1,
    linear in dB between them. */
float meterFraction (float level) noexcept;

/** Two-channel output meter with peak marks and a dB scale. The editor's timer writes the displayed
    levels and held peaks (linear amplitude) and repaints; the meter itself keeps no ballistics. */
class OutMeter final : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

    float levelLeft = 0.0f, levelRight = 0.0f;
    float holdLeft = 0.0f, holdRight = 0.0f;

    /** The bars' area: the right-most barsWidth px of the local bounds, less 2 px at top and bottom.
        What lies to their left holds the scale's labels. */
    juce::Rectangle<float> barArea() const;
    /** y of a scale mark (dBFS) beside the bars. */
    float markY (float db) const;

    static constexpr int barsWidth = 16;
    /** The scale's marks, in dBFS; the bars span -60 to 0. */
    static constexpr int scaleMarksDb[] = {0, -12, -24, -36, -48};
    /** Width of each of the two bars, which sit 3 px apart. */
    float barWidth() const;

private:
    void drawMeterBar (juce::Graphics&, float x, float level, float hold) const;
};
