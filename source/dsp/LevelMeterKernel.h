#pragma once

/** The levels the meters show for one block. */
struct BlockLevels
{
    float rms = 0.0f;       // root mean square of the left channel
    float peakLeft = 0.0f;  // largest |sample| of the left channel
    float peakRight = 0.0f; // largest |sample| of the right channel, 0 without one
};

/** Measures a block in one pass as vector code for the CPU. The mean square is summed in double in
    sixteen partial sums (sample i into sum i % 16, the samples after the last whole sixteen into
    sum 0), combined pairwise, so that the result is the same on every instruction set: a single
    running sum would wait on the previous addition for every sample. right may be nullptr.
    Allocates nothing. */
BlockLevels measureBlockLevels (const float* left, const float* right, int numSamples) noexcept;
