/*
 * Shapes a long-term spectrum for drawing: every present point moves by one offset that puts the
 * mean of the present points from 100 Hz to 10 kHz at longTermMeanDb, then is tilted per octave
 * around 1 kHz.
 */
#include "graph/LongTermCurve.h"

#include "graph/DisplayAnalyzer.h"

#include <cmath>

std::array<float, assist::numCurvePoints> longTermDisplayLevels (const assist::SpectrumCurve& curve)
{
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < assist::numCurvePoints; ++i)
    {
        const double hz = assist::curvePointHz (i);
        if (hz >= 100.0 && hz <= 10000.0 && curve.has (i))
        {
            sum += curve.levelDb[(size_t) i];
            ++count;
        }
    }
    // With no present point in that range, the offset is zero and the levels keep their own dB.
    const double offset = count > 0 ? longTermMeanDb - sum / count : 0.0;

    std::array<float, assist::numCurvePoints> levels;
    for (int i = 0; i < assist::numCurvePoints; ++i)
    {
        const double tilt = DisplayAnalyzer::tiltDbPerOctave * std::log2 (assist::curvePointHz (i) / 1000.0);
        levels[(size_t) i] = curve.has (i) ? (float) (curve.levelDb[(size_t) i] + offset + tilt) : assist::absentLevelDb;
    }
    return levels;
}
