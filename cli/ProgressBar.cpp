/*
 * Draws a one-line bar in place, returning to the line start with a carriage return, and redraws
 * only when the whole percent changes; finish draws any percent not yet shown, then ends the line,
 * and later calls do nothing.
 */
#include "ProgressBar.h"

#include <iostream>
#include <unistd.h>

namespace cli
{
namespace
{
constexpr int barWidth = 30;
}

// The bar is interactive only when the stream is the very object std::cerr and standard error is a
// terminal; any other stream gets nothing at all.
ProgressBar::ProgressBar (std::ostream& stream, juce::String text)
    : out (stream), label (std::move (text)),
      interactive (&stream == &std::cerr && isatty (STDERR_FILENO) != 0)
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::update (float fraction)
{
    percent = juce::jlimit (0, 100, (int) (fraction * 100.0f));
    if (interactive && percent != shownPercent && !finished)
        draw();
}

void ProgressBar::finish()
{
    if (finished)
        return;
    finished = true;
    if (!interactive)
        return;
    if (percent != shownPercent)
        draw();
    out << std::endl;
}

void ProgressBar::draw()
{
    shownPercent = percent;
    // Integer division rounds down, so 35% of 30 cells fills 10.
    const int filled = percent * barWidth / 100;
    out << "\r" << label << " [" << std::string ((size_t) filled, '#')
        << std::string ((size_t) (barWidth - filled), '.') << "] "
        << juce::String (percent).paddedLeft (' ', 3) << '%' << std::flush;
}
} // namespace cli
