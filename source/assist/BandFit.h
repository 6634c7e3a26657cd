#pragma once

#include "assist/AssistSnapshot.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace assist
{
/** Failure text of a fit asked to work on fewer than 20 frames. */
inline const char* const notEnoughAudioMessage = "Not enough audio yet";

/** One parameter write of a fit: the parameter ID ("b2_freq") and the value in the parameter's own
    units (Hz, dB, plain q, choice index, 1 for on). */
struct FitParam
{
    juce::String id;
    float value = 0.0f;
};

/** A band setup computed from a long-term spectrum. */
struct FitResult
{
    /** True when a setup was computed; false with message set otherwise. */
    bool ok = false;
    juce::String message;
    /** Parameter writes, band by band in ascending band order. */
    std::vector<FitParam> params;
    /** Bands the fit uses. */
    int moveCount = 0;
    /** Bell bands whose correction is largely dynamic. */
    int dynamicCount = 0;
};

/** Strength factor that scales every correction: 0.65 for index 0 (SOFT), 1.35 for 2 (DEEP) and
    1.0 for 1 (NORMAL) or any other index. */
double fitStrengthFactor (int strengthIndex) noexcept;

/** Fits up to seven bands to the spectrum in snapshot: a high-pass (band 0) under the content, a
    low shelf (band 1), up to four bells (bands 2-5) on the strongest peaks and dips and a high
    shelf (band 6), each correcting the deviation of the smoothed spectrum from its trend line.
    Band 7 and the channel modes are never written. Pure: reads only its arguments. */
FitResult computeBandFit (const AssistSnapshot& snapshot, int strengthIndex);

/** The separator of status texts: a blank, U+00B7 MIDDLE DOT, a blank. */
juce::String statusSeparator();

/** Status text of an applied fit, e.g. "4 moves · 1 dynamic · fit applied" or
    "1 moves · fit applied". */
juce::String appliedFitStatus (const FitResult& result);

namespace detail
{
/** The analysis grid: 168 logarithmically spaced bands from 22 Hz to 19000 Hz. */
inline constexpr int numGridBands = 168;
inline constexpr double gridLowHz = 22.0;
inline constexpr double gridHighHz = 19000.0;

using GridArray = std::array<double, numGridBands>;

/** Lower edge in Hz of grid band j (j may be numGridBands for the top edge). */
double gridBandEdge (int j) noexcept;
/** Geometric centre in Hz of grid band j. */
double gridBandCentre (int j) noexcept;

/** Grid index of frequency hz: its position on the log axis in bands, rounded (halves away from
    zero) and clamped to 0..167. A band's lower edge maps to that band, its centre to the next. */
int bandIndexFor (double hz) noexcept;

/** Gaussian smoothing across the first numBands grid bands with the given sigma (in bands): each
    output is the weighted mean of the inputs within ceil(3 sigma) bands, renormalised at the edges
    (band 0 and band numBands - 1). Bands from numBands on are copied unchanged. */
GridArray gaussianSmooth (const GridArray& in, double sigma, int numBands = numGridBands) noexcept;

/** What the fit measures on a snapshot, all per grid band. Levels and fluctuations in dB. */
struct SpectrumProfile
{
    GridArray centre{};
    GridArray level{};
    GridArray fluctuation{};
    GridArray smoothedLevel{};
    GridArray smoothedFluctuation{};
    /** Smoothed level minus the trend line; positive where louder than the trend. */
    GridArray deviation{};
    /** Trend line: level = slope * log2 (centre) + intercept, in dB per octave and dB. */
    double slope = 0.0;
    double intercept = 0.0;
    /** The highest band that lies wholly below the snapshot's last bin. At rates below 38.1 kHz the
        bands above it reach past the last bin, next to the Nyquist frequency, and the highest only
        repeat that bin: they are left out of the smoothing, the trend, the means and the search
        for the high-pass and the bells, and their deviation is 0. */
    int lastBand = numGridBands - 1;
};

/** Measures a snapshot of at least one frame on the grid and fits its trend line. */
SpectrumProfile analyseSpectrum (const AssistSnapshot& snapshot) noexcept;

/** Mean deviation in dB over the grid bands bandIndexFor (fromHz) to bandIndexFor (toHz)
    inclusive, up to the profile's last band; 0 when that range is empty. */
double meanDeviation (const SpectrumProfile& profile, double fromHz, double toHz) noexcept;
} // namespace detail
} // namespace assist
