#pragma once

#include "ids/BandTypes.h"

#include <array>

/** One second-order section normalised so that a0 = 1:
    H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). Defaults to the identity. */
struct BiquadCoefficients
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

/** Up to three sections in series. Only the first numStages are meaningful; the others stay identity,
    and with numStages 0 the cascade passes audio unchanged. */
struct BiquadCascade
{
    static constexpr int maxStages = 3;

    int numStages = 0;
    std::array<BiquadCoefficients, maxStages> stages{};
};

/** The gain-independent part of a band's design: the clamped settings reduced to each stage's
    cos(w) and alpha = sin(w) / (2 Q), and each stage's share of the gain. Changing only the gain of a
    band (its dynamics do so every sub-block) then costs no trigonometry. */
struct BandFilterShape
{
    int type = -1; // -1: nothing to design (numStages 0)
    int numStages = 0;
    std::array<double, BiquadCascade::maxStages> cosW{};
    std::array<double, BiquadCascade::maxStages> alpha{};
    std::array<double, BiquadCascade::maxStages> gainShare{}; // stage gain = gainDb x share (Vowel formants)
};

/** Returns the peaking (Bell) section centred on frequency (Hz) with quality q and gainDb (dB) of boost
    or cut at the centre. Clamps nothing: the caller passes a frequency below Nyquist and a positive q. */
BiquadCoefficients designPeak (double sampleRate, double frequency, double q, double gainDb) noexcept;

/** Returns the three-formant Vowel cascade (numStages 3). frequency (Hz, limited to 20..20000) morphs
    through the five vowel rows; q (limited to 0.05..40) scales the formant centres and bandwidths;
    gainDb is the first formant's gain, the weaker formants get a fraction of it.
    Returns numStages 0 for a sample rate that is not positive or an input that is not finite. */
BiquadCascade designVowel (double sampleRate, double frequency, double gainDb, double q) noexcept;

/** Returns the cascade of one band: type is a BandType index (any other value gives numStages 0),
    frequency in Hz (limited to 20..min(20000, 0.49 x sampleRate)), gainDb in dB (used by the gain
    types only), q as the band's q parameter (limited to 0.05..40). Pure and allocation-free, so the
    audio and message threads may call it at the same time. Returns numStages 0 for a sample rate that
    is not positive or an input that is not finite. */
BiquadCascade designBandFilter (int type, double sampleRate, double frequency, double gainDb,
                                double q) noexcept;

/** Returns the gain-independent part of designBandFilter for the same type, sampleRate, frequency (Hz)
    and q; an unknown type or unusable input gives a shape with numStages 0. */
BandFilterShape shapeBandFilter (int type, double sampleRate, double frequency, double q) noexcept;

/** Returns the cascade of a shape at gainDb (dB); identical to designBandFilter with the shape's
    settings. A gain that is not finite gives numStages 0. */
BiquadCascade designBandFilter (const BandFilterShape& shape, double gainDb) noexcept;

/** Returns the magnitude response in dB of one section at frequency (Hz), floored at -300 dB so that
    an exact zero of a notch still gives a finite number. */
double sectionMagnitudeDb (const BiquadCoefficients& section, double sampleRate, double frequency) noexcept;

/** Returns the magnitude response in dB of the cascade's first numStages sections at frequency (Hz),
    the sum of the sections' responses; 0 dB for an empty cascade. */
double cascadeMagnitudeDb (const BiquadCascade& cascade, double sampleRate, double frequency) noexcept;
