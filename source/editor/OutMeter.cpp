/*
 * Paints a two-bar output meter: the levels and held peaks that the owner writes are mapped by
 * meterFraction onto a dB-linear height, and a dB scale is drawn to the bars' left when there is
 * room. barArea is the single source of geometry, and barWidth, markY and drawMeterBar all derive
 * from it. With the editor's 36 px wide meter, the bars take the right 16 px, each 6.5 px wide.
 */
#include "editor/OutMeter.h"

#include "look/Fonts.h"
#include "look/Palette.h"

float meterFraction (float level) noexcept
{
    // Zero, negative and very quiet levels all clamp to −60 dB. For example, 0.25 gives −12.04 dB,
    // which maps to 0.80 of the height.
    const float db = level > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (level)) : -60.0f;
    return juce::jmin (1.0f, (db + 60.0f) / 60.0f);
}

juce::Rectangle<float> OutMeter::barArea() const
{
    const auto r = getLocalBounds().toFloat();
    const float width = juce::jmin (r.getWidth(), (float) barsWidth);
    // If the component is narrower than barsWidth, the bars take its full width and leave no room
    // for labels.
    return { r.getRight() - width, r.getY() + 2.0f, width, juce::jmax (0.0f, r.getHeight() - 4.0f) };
}

float OutMeter::barWidth() const
{
    // Two bars with a 3 px gap between them share the area, so 16 px gives (16 − 3) / 2 = 6.5 px
    // each.
    return (barArea().getWidth() - 3.0f) * 0.5f;
}

float OutMeter::markY (float db) const
{
    const auto a = barArea();
    return a.getBottom() - a.getHeight() * meterFraction (std::pow (10.0f, db / 20.0f));
}

void OutMeter::paint (juce::Graphics& g)
{
    const auto a = barArea();
    // This is the space left of the bars, less a 2 px margin. Below 12 px the scale is skipped
    // entirely.
    const float labelsWidth = a.getX() - 2.0f;
    // A tick repaints only the bars; the scale beside them is drawn when the meter is drawn whole.
    if (labelsWidth >= 12.0f && g.clipRegionIntersects (juce::Rectangle<float> (0.0f, 0.0f, labelsWidth + 1.0f, (float) getHeight())
                                                            .getSmallestIntegerContainer()))
    {
        g.setFont (monoFont (8.0f));
        for (const int db : scaleMarksDb)
        {
            const float y = markY ((float) db);
            g.setColour (Palette::dimText.withAlpha (0.25f));
            g.fillRect (labelsWidth - 2.0f, y - 0.5f, 3.0f, 1.0f);
            g.setColour (Palette::dimText);
            // The top label stays inside the meter rather than lose its upper half.
            const float top = juce::jlimit (0.0f, juce::jmax (0.0f, (float) getHeight() - 10.0f), y - 5.0f);
            g.drawText (juce::String (db), juce::Rectangle<float> (0.0f, top, labelsWidth - 3.0f, 10.0f),
                        juce::Justification::centredRight, false);
        }
    }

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
    // Levels under 0.4 % of the height are not drawn, so a sliver of nearly silent signal leaves
    // the bar empty.
    if (f > 0.004f)
    {
        g.setGradientFill (juce::ColourGradient (Palette::darkRed, x, a.getBottom(), Palette::hot, x, a.getY(), false));
        g.fillRoundedRectangle (x, a.getBottom() - a.getHeight() * f, bw, a.getHeight() * f, 2.0f);
    }

    const float peak = meterFraction (hold);
    if (peak > 0.004f)
    {
        g.setColour (Palette::textColour.withAlpha (0.65f));
        // The peak mark is a 1.2 px line just above the held height, on top of the level fill.
        g.fillRect (x, a.getBottom() - a.getHeight() * peak - 1.0f, bw, 1.2f);
    }
}
