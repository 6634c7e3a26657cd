#pragma once

/** Runs a direct-form FIR over a run of samples, as vector code for the CPU's instruction set:
        output[j] = scale * sum over i < numTaps of taps[i] * input[numTaps - 1 + j - i], j < numSamples,
    so input holds numTaps - 1 samples of history in front of the numSamples new ones. Each output
    is summed tap by tap in the same order on every instruction set. Allocates nothing, takes no lock. */
void runFir (const float* input, const float* taps, int numTaps, float scale, float* output, int numSamples) noexcept;

/** runFir for symmetric taps (taps[i] == taps[numTaps - 1 - i], a linear-phase filter): the two
    samples under equal taps are added before the multiply, which halves the multiply-adds. The
    same result as runFir up to rounding; with addend, output[j] also gets scale * addend[j]. */
void runFirSymmetric (const float* input, const float* taps, int numTaps, float scale, const float* addend,
                      float* output, int numSamples) noexcept;

/** output[2j] = even[j], output[2j + 1] = odd[j] for j < numPairs. */
void interleave2 (const float* even, const float* odd, float* output, int numPairs) noexcept;

/** even[j] = input[2j], odd[j] = input[2j + 1] for j < numPairs. */
void deinterleave2 (const float* input, float* even, float* odd, int numPairs) noexcept;
