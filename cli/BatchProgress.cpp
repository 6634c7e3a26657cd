/*
 * Keeps a weighted tally of a batch's progress and shows it as one terminal line. fileDone adds a
 * finished file's weight. update adds the partial weight of files under way and redraws. clear
 * erases the line so other text can be printed, finish draws the final state once and ends the
 * line, and the destructor erases any line still drawn. lineText only formats figures, and draw
 * throttles by time and skips unchanged text.
 */
#include "BatchProgress.h"

#include <iostream>
#include <unistd.h>

namespace cli
{
namespace
{
constexpr int barWidth = 20;
constexpr juce::int64 redrawMilliseconds = 100;

juce::String clockText (double seconds)
{
    // Rounds to whole seconds and clamps negatives to zero: 3725.4 gives "1:02:05", and 65 gives
    // "1:05".
    const auto whole = (juce::int64) std::llround (juce::jmax (0.0, seconds));
    const auto hours = whole / 3600, minutes = (whole / 60) % 60, rest = whole % 60;
    const auto two = [] (juce::int64 n) { return juce::String (n).paddedLeft ('0', 2); };
    return hours > 0 ? juce::String (hours) + ":" + two (minutes) + ":" + two (rest)
                     : juce::String (minutes) + ":" + two (rest);
}
} // namespace

BatchProgress::BatchProgress (std::ostream& stream, juce::String text, int fileCount, std::vector<double> fileWeights,
                              bool enabled)
    : out (stream), label (std::move (text)), files (fileCount), weights (std::move (fileWeights)),
      finished ((size_t) fileCount, false),
      interactive (enabled && &stream == &std::cerr && isatty (STDERR_FILENO) != 0),
      started (juce::Time::currentTimeMillis())
{
    // Missing weights become 1.0 and extra ones are dropped, which keeps the indexing by file
    // below in range.
    weights.resize ((size_t) files, 1.0);
    for (const auto w : weights)
        totalWeight += w;
}

BatchProgress::~BatchProgress()
{
    clear();
}

void BatchProgress::fileDone (size_t file)
{
    // Out-of-range and repeated indices are ignored, so each file's weight is counted once and
    // done never exceeds files.
    if (file >= finished.size() || finished[file])
        return;
    finished[file] = true;
    doneWeight += weights[file];
    ++done;
}

void BatchProgress::update (const std::vector<std::pair<int, float>>& current)
{
    double underWay = 0.0;
    // Files not listed in current add nothing. With weights 2, 1, 1, file 0 done and file 1 at
    // 0.5, share is (2 + 0.5) / 4 = 0.625.
    for (const auto& [file, fraction] : current)
        if (juce::isPositiveAndBelow (file, files) && !finished[(size_t) file])
            underWay += weights[(size_t) file] * juce::jlimit (0.0, 1.0, (double) fraction);
    share = totalWeight > 0.0 ? juce::jlimit (0.0, 1.0, (doneWeight + underWay) / totalWeight) : 0.0;
    draw (false);
}

void BatchProgress::clear()
{
    if (interactive && drawn)
    {
        out << "\r\033[K" << std::flush;
        drawn = false;
        lastText.clear();
    }
}

void BatchProgress::finish()
{
    if (ended)
        return;
    ended = true;
    // Shows 100% only when all files are done; otherwise the line keeps the last share.
    share = done == files ? 1.0 : share;
    draw (true);
    if (interactive)
        out << std::endl;
    // Reset so the destructor's clear leaves the finished line on screen.
    drawn = false;
}

juce::String BatchProgress::lineText (const juce::String& label, int done, int files, double share, double elapsedSeconds)
{
    const int percent = juce::jlimit (0, 100, (int) (share * 100.0));
    // The percentage is truncated before the bar is filled: 52% gives 52 * 20 / 100 = 10 '#'.
    const int filled = percent * barWidth / 100;
    auto text = label + " " + juce::String (done).paddedLeft (' ', juce::String (files).length()) + "/" +
                juce::String (files) + (files == 1 ? " file " : " files ") + "[" + juce::String::repeatedString ("#", filled) +
                juce::String::repeatedString (".", barWidth - filled) + "] " + juce::String (percent).paddedLeft (' ', 3) +
                "%  " + clockText (elapsedSeconds) + " elapsed";
    if (done < files)
        text += share >= 0.01 ? ", about " + clockText (elapsedSeconds * (1.0 - share) / share) + " left"
                              : juce::String (", estimating");
    return text;
}

void BatchProgress::draw (bool force)
{
    if (!interactive)
        return;
    const auto now = juce::Time::currentTimeMillis();
    // Without force, redraws closer than redrawMilliseconds apart are skipped once a line is up.
    if (!force && drawn && now - lastDraw < redrawMilliseconds)
        return;
    const auto text = lineText (label, done, files, share, (double) (now - started) / 1000.0);
    if (drawn && text == lastText)
        return;
    // The carriage return and the ANSI erase-to-end-of-line code overwrite the previous line in
    // place.
    out << "\r\033[K" << text << std::flush;
    drawn = true;
    lastDraw = now;
    lastText = text;
}
} // namespace cli
