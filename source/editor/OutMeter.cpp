#include "editor/OutMeter.h"

#include "look/Palette.h"

float meterFraction (float level) noexcept
{
    const float db = level > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (level)) : -60.0f;
    return juce::jmin (1.0f, (db + 60.0f) / 60.0f);
}

juce::Rectangle<float> OutMeter::barArea() const
{
    const auto r = getLocalBounds().toFloat();
    return { r.getX(), r.getY() + 2.0f, r.getWidth(), juce::jmax (0.0f, r.getHeight() - 4.0f) };
}

float OutMeter::barWidth() const
{
    return (barArea().getWidth() - 3.0f) * 0.5f;
}

void OutMeter::paint (juce::Graphics& g)
{
    const auto a = barArea();
    drawMeterBar (g, a.getX(), levelLeft, holdLeft);
    drawMeterBar (g, a.getX() + barWidth() + 3.0f, levelRight, holdRight);
}

void OutMeter::drawMeterBar (juce::Graphics& g, float x, float level, float hold) const
{
    const auto a = barArea();
    const float bw = barWidth();

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (x, a.getY(), bw, a.getHeight(), 2.0f);

    const float f = meterFraction (level);
    if (f > 0.004f)
    {
        g.setGradientFill (juce::ColourGradient (Palette::darkRed, x, a.getBottom(), Palette::hot, x, a.getY(), false));
        g.fillRoundedRectangle (x, a.getBottom() - a.getHeight() * f, bw, a.getHeight() * f, 2.0f);
    }

    const float peak = meterFraction (hold);
    if (peak > 0.004f)
    {
        g.setColour (Palette::textColour.withAlpha (0.65f));
        g.fillRect (x, a.getBottom() - a.getHeight() * peak - 1.0f, bw, 1.2f);
    }
}
