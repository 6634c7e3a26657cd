#pragma once

#include "assist/AssistSnapshot.h"

#include <array>
#include <functional>

namespace assist
{
/** Points of the matching axis: 240 frequencies 1/24 octave apart, from 20 Hz to 20 kHz. Long-term
    spectra of files at different sample rates are compared here, never bin by bin. */
inline constexpr int numCurvePoints = 240;

/** Frequency in Hz of point i of the matching axis (the centre of its 1/24-octave band). */
double curvePointHz (int i) noexcept;

/** The level a curve holds where its spectrum has nothing to say (above the snapshot's last bin). */
inline constexpr float absentLevelDb = -300.0f;

/** A long-term spectrum on the matching axis, smoothed on the log axis: per point the level in dB
    of the mean power of a transform bin around it (10 log10 of the harvester's mean |X_k|^2),
    absentLevelDb above the snapshot's last bin. What the assistant keeps of a reference. */
struct SpectrumCurve
{
    std::array<float, numCurvePoints> levelDb{};

    /** True when point i holds a level. */
    bool has (int i) const noexcept { return levelDb[(size_t) i] > absentLevelDb; }
};

/** Mean power of the snapshot's transform bins whose centres lie in [lowHz, highHz), or its power
    interpolated at centreHz where no bin centre does; a negative value when centreHz lies above the
    last bin. The snapshot must hold at least one frame. */
double bandPower (const AssistSnapshot& snapshot, double lowHz, double highHz, double centreHz) noexcept;

/** Measures a snapshot of at least one frame on the matching axis and smooths it with a Gaussian of
    1/12 octave (levels more than 90 dB under the loudest are raised to that floor first, so that an
    empty region does not drag its neighbours down). */
SpectrumCurve makeSpectrumCurve (const AssistSnapshot& snapshot);

/** How much a curve has content at each point, 0..1: levels (tilted by +3 dB per octave, so that
    pink noise is level) down to 35 dB under the curve's typical level (the mean of the tilted levels
    over 100 Hz to 10 kHz) count fully, 50 dB under it not at all. */
std::array<double, numCurvePoints> contentWeights (const SpectrumCurve& curve);

/** Gaussian smoothing along the matching axis of the points 0..count-1 with sigma in points,
    renormalised at the ends; points from count on are copied. */
std::array<double, numCurvePoints> smoothAlongCurve (const std::array<double, numCurvePoints>& in, double sigma,
                                                     int count = numCurvePoints);

/** Bands of the spectral distance: 1/6 octave wide, centred at 40 Hz x 2^(k/6) up to 16 kHz. */
inline constexpr int numDistanceBands = 52;
double distanceBandHz (int k) noexcept;
using DistanceLevels = std::array<double, numDistanceBands>;

/** Level in dB of each distance band of a snapshot's long-term spectrum; gainDb (if given) is the
    response in dB applied to each transform bin first, as an equaliser would. */
DistanceLevels distanceLevels (const AssistSnapshot& snapshot,
                               const std::function<double (double hz)>& gainDb = {});

/** Spectral distance between two spectra: the RMS over the distance bands of their level
    difference in dB after removing its mean. 0 for spectra of the same shape at any level. */
double spectralDistance (const DistanceLevels& a, const DistanceLevels& b) noexcept;
double spectralDistance (const AssistSnapshot& a, const AssistSnapshot& b);
} // namespace assist
