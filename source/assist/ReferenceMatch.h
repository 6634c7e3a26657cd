#pragma once

#include "assist/BandFit.h"
#include "assist/SpectrumCurve.h"

#include <array>

namespace assist
{
/** Failure text of a match whose reference holds too little audio. */
inline const char* const referenceTooShortMessage = "Reference is too short or silent";

/** The least audio a reference must hold, in seconds. */
inline constexpr double minReferenceSeconds = 2.0;

/** True when the frames a snapshot accepted span at least minReferenceSeconds of audio (allowing
    for the part of the last hop that no frame reaches), so a reference file of 2 s is enough. */
bool holdsEnoughForReference (const AssistSnapshot& snapshot) noexcept;

/** Share of the level difference a strength makes up: 0.5 for index 0 (SOFT), 1.0 for 2 (DEEP),
    0.75 for 1 (NORMAL) or any other index. */
double matchStrengthFactor (int strengthIndex) noexcept;

/** Everything a match works out, for the status line, the command line and its plot. */
struct ReferenceMatch
{
    /** The band setup: bands in rising frequency (a high-pass first, a low-pass last), no dynamics. */
    FitResult fit;
    SpectrumCurve track, reference;
    /** Added to the track's curve to bring it to the reference's level (their mean difference in
        dB over 100 Hz to 10 kHz). */
    double levelOffsetDb = 0.0;
    /** Per point: the response the bands aim for (dB), how much the point counts (0..1), and the
        summed response of the fitted bands (dB) at the track's sample rate. */
    std::array<double, numCurvePoints> target{}, weight{}, response{};
    /** Spectral distance (see spectralDistance) from the track to the reference, and from the track
        with the bands applied, in dB. Both 0 when the match was refused. */
    double distanceBefore = 0.0, predictedDistanceAfter = 0.0;
};

/** Matches the long-term tonal balance of the track to the reference's. Both spectra are smoothed
    on the log axis and brought to the same level over 100 Hz to 10 kHz; their difference, limited
    to +-12 dB, smoothed and scaled by the strength, is the target, counted where both have
    content. Shelves (or a high-pass / low-pass) take the broad tilt, then bells the rest, up to eight
    bands, their frequency, gain and q refined together against the summed magnitude of the real
    filter design; bands that do not earn their place stay off. The track needs 20 frames (else
    notEnoughAudioMessage), the reference at least 2 s (else referenceTooShortMessage). Pure. */
ReferenceMatch matchToReference (const AssistSnapshot& track, const AssistSnapshot& reference, int strengthIndex);

/** The same against a reference kept as its curve (see makeSpectrumCurve); the distances are then
    measured on the curves. */
ReferenceMatch matchToReference (const AssistSnapshot& track, const SpectrumCurve& reference, int strengthIndex);

/** The band setup of matchToReference. */
FitResult computeReferenceMatch (const AssistSnapshot& track, const AssistSnapshot& reference, int strengthIndex);
FitResult computeReferenceMatch (const AssistSnapshot& track, const SpectrumCurve& reference, int strengthIndex);

/** Status text of an applied match: "Matched to reference: 6 moves" ("1 move"), or for a track
    that already matches, "Already matches the reference · no moves". */
juce::String referenceMatchStatus (const FitResult& result);
} // namespace assist
