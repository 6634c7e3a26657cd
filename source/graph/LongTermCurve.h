#pragma once

#include "assist/SpectrumCurve.h"

#include <array>

/** A long-term spectrum as the graph draws it, per point of the matching axis: tilted by the live
    spectra's +4.5 dB per octave around 1 kHz, and moved so that its mean over 100 Hz to 10 kHz
    sits at longTermMeanDb on the spectrum scale. Two curves drawn so are level-aligned the way the
    match aligns them, whatever their loudness. Points without content stay absentLevelDb. */
std::array<float, assist::numCurvePoints> longTermDisplayLevels (const assist::SpectrumCurve& curve);

/** Where a long-term curve's 100 Hz to 10 kHz mean is drawn, in the spectrum scale's dB. */
inline constexpr float longTermMeanDb = -36.0f;
