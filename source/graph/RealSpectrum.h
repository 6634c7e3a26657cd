#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <vector>

/** The magnitudes of the spectrum of a block of real samples, by a complex transform of half the
    block's size: the even samples go in as real parts and the odd ones as imaginary parts, and the
    two interleaved halves' spectra are told apart afterwards. That is half the work of transforming
    the block as complex numbers with zero imaginary parts, which is what JUCE's own transform does
    where no platform library is used, and the magnitudes skip its careful, slow hypot.

    The constructor allocates; magnitudes allocates nothing. */
class RealSpectrum
{
public:
    /** For blocks of 2^order samples (order at least 2). */
    explicit RealSpectrum (int order);

    int getSize() const noexcept { return size; }

    /** |X[k]| for k = 0 .. size / 2 of the block's discrete Fourier transform (size / 2 + 1 values),
        unnormalised, as JUCE's frequency-only transform gives them. */
    void magnitudes (const float* block, float* out) noexcept;

private:
    int size;
    juce::dsp::FFT halfTransform;
    std::vector<std::complex<float>> packed, spectrum, twiddles;
};
