#pragma once

#include <juce_core/juce_core.h>

#include <ostream>
#include <utility>
#include <vector>

namespace cli
{
/** The progress of a batch as one line, redrawn in place on a terminal:
    "Rendering  3/8 files [##########..........]  52%  0:41 elapsed, about 0:38 left".
    The share is weighted by each file's length, so that a long file counts for more. Nothing is
    drawn unless the stream is standard error on a terminal (never into a pipe or a log), nor when
    disabled (--quiet). Used on one thread only. */
class BatchProgress
{
public:
    /** weights: one per file, each file's share of the work (its length). */
    BatchProgress (std::ostream& stream, juce::String label, int files, std::vector<double> weights, bool enabled);
    ~BatchProgress();

    /** Whether the line is drawn at all. */
    bool isShown() const { return interactive; }

    /** Records that a file is done (whether it succeeded or failed). */
    void fileDone (size_t file);

    /** Records the files under way with the fraction done of each, and redraws the line when it
        changed and at least a tenth of a second has passed. */
    void update (const std::vector<std::pair<int, float>>& current);

    /** Erases the line, so that other text can be written; the next update draws it again. */
    void clear();

    /** Draws the line as complete and ends it, once. */
    void finish();

    /** The text of the line for these figures (without the carriage return). */
    static juce::String lineText (const juce::String& label, int done, int files, double share, double elapsedSeconds);

private:
    void draw (bool force);

    std::ostream& out;
    juce::String label;
    int files;
    std::vector<double> weights;
    std::vector<bool> finished;
    double totalWeight = 0.0, doneWeight = 0.0, share = 0.0;
    int done = 0;
    bool interactive;
    bool drawn = false, ended = false;
    juce::int64 started;
    juce::int64 lastDraw = 0;
    juce::String lastText;
};
} // namespace cli
