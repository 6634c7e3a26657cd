#pragma once

/** FIR filters over rows of signals, as vector code for the CPU's instruction set.

    A row holds firRowWidth floats, one sample of each of firRowWidth independent signals (columns); a
    run of rows is a run of samples of every column at once. Laid out so, the filter's loads are
    whole aligned rows, never split across cache lines as the loads of a filter sliding along one
    signal are. Each output is summed tap by tap in the same order on every instruction set, so a
    column's result does not depend on the target or on which column it sits in. Allocate nothing,
    take no lock. */
constexpr int firRowWidth = 16;

/** Where the rows a kernel computes go: row r to (r even ? even : odd) + (r / 2) * step rows.
    Contiguous rows are {p, p + firRowWidth, 2}. */
struct RowDestination
{
    float* even;
    float* odd;
    int step;
};

/** output row r = scale * sum over i < numTaps of taps[i] * input row (r - i), r < numRows: input
    points at row 0, with numTaps - 1 rows of history in front of it. */
void runRowFir (const float* input, const float* taps, int numTaps, float scale, RowDestination output,
                int numRows) noexcept;

/** runRowFir for symmetric taps (taps[i] == taps[numTaps - 1 - i], a linear-phase filter): the two
    rows under equal taps are added before the multiply, which halves the multiply-adds. With
    addend (contiguous rows), output row r = scale * sum + scale * addend row r. */
void runRowFirSymmetric (const float* input, const float* taps, int numTaps, float scale, const float* addend,
                         RowDestination output, int numRows) noexcept;

/** Two branches summed: output row r = scale * (sum of taps[i] * a row (r - i)) + scale * (sum of
    otherTaps[i] * b row (r - i)), both of numTaps taps, each with numTaps - 1 rows of history. */
void runRowFirPair (const float* a, const float* taps, const float* b, const float* otherTaps, int numTaps,
                    float scale, RowDestination output, int numRows) noexcept;

/** Fills the history rows in front of row0 for numRows rows holding numSegments consecutive
    segments of a signal, segment l in column l (time t of the call at column t / numRows, row
    t % numRows): history row -h, column l, is the sample h before segment l's start, for column 0
    past[history - h] (past holds the history samples before the call, in time order). Then
    replaces past by the history samples up to the call's end. */
void joinRowHistory (float* row0, int numRows, int numSegments, int history, float* past) noexcept;

/** row0[r * firRowWidth + l] = input[l * numRows + r] for r < numRows, l < numSegments: numSegments
    consecutive segments of numRows samples laid out a segment to a column. */
void rowsFromSegments (const float* input, int numRows, int numSegments, float* row0) noexcept;

/** The inverse of rowsFromSegments: output[l * numRows + r] = row0[r * firRowWidth + l]. */
void segmentsFromRows (const float* row0, int numRows, int numSegments, float* output) noexcept;

/** Copies numRows contiguous rows from input to their places in output. */
void copyRows (const float* input, RowDestination output, int numRows) noexcept;
