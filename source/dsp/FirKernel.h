#pragma once

/** Runs a direct-form FIR over a run of samples, as vector code for the CPU's instruction set:
        output[j] = scale * sum over i < numTaps of taps[i] * input[numTaps - 1 + j - i], j < numSamples,
    so input holds numTaps - 1 samples of history in front of the numSamples new ones. Each output
    is summed tap by tap in the same order on every instruction set. Allocates nothing, takes no lock. */
void runFir (const float* input, const float* taps, int numTaps, float scale, float* output, int numSamples) noexcept;
