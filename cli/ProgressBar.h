#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace cli
{
/** A one-line text progress bar ("Analyzing [#######.......]  35%"), drawn only when the stream is
    standard error on a terminal, and redrawn in place whenever the whole percent changes. Nothing
    is written into a log or a pipe. */
class ProgressBar
{
public:
    ProgressBar (std::ostream& stream, juce::String label);
    /** Finishes the bar if that has not been done. */
    ~ProgressBar();

    /** Records that fraction (0..1) of the work is done. */
    void update (float fraction);
    /** Shows the last fraction and ends the line. */
    void finish();

private:
    void draw();

    std::ostream& out;
    juce::String label;
    bool interactive;
    int percent = 0;
    int shownPercent = -1;
    bool finished = false;
};
} // namespace cli
