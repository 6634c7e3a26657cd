#include "graph/RealSpectrum.h"

#include <cmath>

RealSpectrum::RealSpectrum (int order)
    : size (1 << order), halfTransform (order - 1), packed ((size_t) size / 2), spectrum ((size_t) size / 2),
      twiddles ((size_t) size / 2)
{
    for (size_t k = 0; k < twiddles.size(); ++k)
    {
        const double phase = -2.0 * juce::MathConstants<double>::pi * (double) k / (double) size;
        twiddles[k] = { (float) std::cos (phase), (float) std::sin (phase) };
    }
}

void RealSpectrum::magnitudes (const float* block, float* out) noexcept
{
    const int half = size / 2;
    for (int m = 0; m < half; ++m)
        packed[(size_t) m] = { block[2 * m], block[2 * m + 1] };
    halfTransform.perform (packed.data(), spectrum.data(), false);

    // With Z the transform of the packed samples, the even samples' transform is
    // E[k] = (Z[k] + conj Z[half - k]) / 2, the odd samples' O[k] = (Z[k] - conj Z[half - k]) / 2i,
    // and the block's X[k] = E[k] + e^(-2 pi i k / size) O[k].
    out[0] = std::abs (spectrum[0].real() + spectrum[0].imag());
    out[half] = std::abs (spectrum[0].real() - spectrum[0].imag());
    // Written out in real arithmetic: a product of std::complex values goes through a library
    // call that handles infinities.
    for (int k = 1; k < half; ++k)
    {
        const auto z = spectrum[(size_t) k];
        const auto mirror = spectrum[(size_t) (half - k)];
        const float evenRe = 0.5f * (z.real() + mirror.real()), evenIm = 0.5f * (z.imag() - mirror.imag());
        const float oddRe = 0.5f * (z.imag() + mirror.imag()), oddIm = -0.5f * (z.real() - mirror.real());
        const auto w = twiddles[(size_t) k];
        const float re = evenRe + w.real() * oddRe - w.imag() * oddIm;
        const float im = evenIm + w.real() * oddIm + w.imag() * oddRe;
        out[k] = std::sqrt (re * re + im * im);
    }
}
