#include "dsp/Oversampler.h"

#include "dsp/FirKernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1.0e-17)
            break;
    }
    return sum;
}

/** A Kaiser-windowed half-band lowpass at twice the input rate, for a transition band of the given
    width (a fraction of the output rate, centred on a quarter of it) and stopband attenuation in
    dB. Returns the dense branch (the taps at even distance from the ends, times two), which sums to
    exactly 1, and K, where the full filter has 4K + 3 taps. */
std::vector<float> designHalfBand (double transitionWidth, double attenuationDb, int& halfDelay)
{
    const double pi = 3.141592653589793;
    const double estimate = (attenuationDb - 7.95) / (14.36 * transitionWidth) + 1.0;
    const int k = std::max (0, (int) std::ceil ((estimate - 3.0) / 4.0));
    const int length = 4 * k + 3;
    const int centre = 2 * k + 1;
    const double beta = attenuationDb > 50.0 ? 0.1102 * (attenuationDb - 8.7)
                                             : 0.5842 * std::pow (attenuationDb - 21.0, 0.4) + 0.07886 * (attenuationDb - 21.0);

    std::vector<double> dense;
    for (int tap = 0; tap < length; tap += 2)
    {
        const double offset = tap - centre; // odd
        const double sinc = std::sin (pi * offset / 2.0) / (pi * offset / 2.0);
        const double r = offset / centre;
        const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
        dense.push_back (sinc * window);
    }
    double sum = 0.0;
    for (const auto t : dense)
        sum += t;

    halfDelay = k;
    // Exactly symmetric, so the vector kernel may add the samples under equal taps first.
    std::vector<float> taps (dense.size());
    for (size_t i = 0; i < dense.size(); ++i)
        taps[i] = (float) ((dense[i] + dense[dense.size() - 1 - i]) / (2.0 * sum));
    return taps;
}

/** A Kaiser-windowed lowpass at twice the input rate, passing up to passEdge and stopping from
    stopEdge (fractions of the output rate), with an even number of taps 2M (M = the size of each
    polyphase branch), normalised to unity gain at DC for each branch. Returns the even-indexed
    taps times two and puts the odd-indexed ones, times two, in oddTaps; the delay is (2M - 1) / 2
    output samples. */
std::vector<float> designLowpass (double passEdge, double stopEdge, double attenuationDb, std::vector<float>& oddTaps)
{
    const double pi = 3.141592653589793;
    const double width = stopEdge - passEdge;
    const double estimate = (attenuationDb - 7.95) / (14.36 * width) + 1.0;
    const int half = std::max (2, (int) std::ceil (estimate / 2.0));
    const int length = 2 * half;
    const double centre = (length - 1) / 2.0;
    const double cutoff = (passEdge + stopEdge) / 2.0;
    const double beta = 0.1102 * (attenuationDb - 8.7);

    std::vector<double> h ((size_t) length);
    for (int k = 0; k < length; ++k)
    {
        const double t = k - centre;
        const double sinc = std::sin (2.0 * pi * cutoff * t) / (pi * t);
        const double r = t / centre;
        h[(size_t) k] = sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
    }
    double evenSum = 0.0, oddSum = 0.0;
    for (int k = 0; k < length; k += 2)
    {
        evenSum += h[(size_t) k];
        oddSum += h[(size_t) k + 1];
    }
    std::vector<float> even;
    oddTaps.clear();
    for (int k = 0; k < length; k += 2)
    {
        even.push_back ((float) (h[(size_t) k] / evenSum));
        oddTaps.push_back ((float) (h[(size_t) k + 1] / oddSum));
    }
    return even;
}

// The first stage's stopband depth: what it leaves of the harmonics between the band's edge and
// the base rate folds back into the band.
constexpr double firstStageDb = 70.0;

} // namespace

int Oversampler::oddHistoryOf (const Stage& stage) noexcept
{
    return stage.halfBand ? stage.halfDelay + 1 : (int) stage.taps.size();
}

void Oversampler::prepare (int newFactor, int maxBaseSamples, int numChannels, double passEdge)
{
    factor = std::max (2, newFactor);
    maxBase = std::max (1, maxBaseSamples);

    int numStages = 0;
    while ((1 << numStages) < factor)
        ++numStages;
    factor = 1 << numStages;

    // Edges as fractions of the base rate: the first stage passes up to passEdge and stops from
    // 1 - passEdge (a half-band's edges lie symmetrically about half the rate); a later stage s (rate
    // 2^s up to 2^(s+1)) must stop everything that would fold onto the base band or the first
    // stage's transition, from 2^s - stopEdge, and passes the base band. What the later stages stop
    // is what the first stage has already made small (high harmonics), so they need less depth.
    passEdge = std::clamp (passEdge, 0.05, 0.4535);
    // A half-band stops from 1 - passEdge; once that is well above half the rate, the first stage
    // is a general lowpass stopping at half the rate instead.
    const bool generalFirst = passEdge < 0.4;
    const double stopEdge = generalFirst ? 0.5 : 1.0 - passEdge;
    stages.assign ((size_t) numStages, {});
    for (int s = 0; s < numStages; ++s)
    {
        const double outputRate = (double) (2 << s);
        auto& stage = stages[(size_t) s];
        if (s == 0 && generalFirst)
        {
            stage.halfBand = false;
            stage.taps = designLowpass (passEdge / 2.0, 0.25, firstStageDb, stage.oddTaps);
            stage.halfDelay = 0;
            continue;
        }
        stage.halfBand = true;
        if (s >= 2)
        {
            // From four times the base rate up, the base band is a small corner of the stage's band:
            // the seven-tap maximally flat half-band loses 0.03 dB at 20 kHz and stops the mirror of
            // the base band 50 dB down (87 dB at 7 kHz), where only high harmonics remain to fold.
            stage.taps = {-1.0f / 16.0f, 9.0f / 16.0f, 9.0f / 16.0f, -1.0f / 16.0f};
            stage.halfDelay = 1;
            continue;
        }
        // A half-band's transition is centred on a quarter of its output rate; a later stage's is as
        // wide as its stop edge allows, 2^s - stopEdge being that far above the quarter.
        const double width = s == 0 ? (stopEdge - passEdge) / outputRate : 0.5 - 2.0 * stopEdge / outputRate;
        stage.taps = designHalfBand (width, s == 0 ? firstStageDb : 60.0, stage.halfDelay);
    }

    // A half-band's round trip delays by 2 (2K + 1) samples at its output rate, a general lowpass's
    // of 2M taps by 2M - 1; at the top rate that is that many times factor / 2^(s+1). The pad makes the
    // total a whole number of base samples. It is even (every stage but a lone general one gives an
    // even count at the top rate, and a lone stage is never used: the factor is at least 4 there),
    // so it is a delay of pad / 2 samples in each of the top rate's two phases.
    long total = 0;
    for (int s = 0; s < numStages; ++s)
    {
        const auto& stage = stages[(size_t) s];
        const long roundTrip = stage.halfBand ? 2L * (2 * stage.halfDelay + 1) : 2L * (long) stage.taps.size() - 1;
        total += roundTrip * (factor >> (s + 1));
    }
    int pad = (int) ((factor - total % factor) % factor);
    if (pad % 2 != 0)
        pad += factor; // an odd pad cannot be split between the phases; never the case in use
    phaseDelay = pad / 2;
    latency = (int) ((total + pad) / factor);

    const int maxRows = std::max (1, maxBase / firRowWidth);
    channels.assign ((size_t) std::max (0, numChannels), {});
    for (auto& channel : channels)
    {
        channel.stages.resize ((size_t) numStages);
        for (int s = 0; s < numStages; ++s)
        {
            const auto& stage = stages[(size_t) s];
            const int numTaps = (int) stage.taps.size();
            const int extra = s == numStages - 1 ? phaseDelay : 0;
            auto& cs = channel.stages[(size_t) s];
            cs.up.prepare (numTaps - 1, maxRows << s);
            cs.even.prepare (numTaps - 1 + extra, maxRows << s);
            cs.odd.prepare (oddHistoryOf (stage) + extra, maxRows << s);
        }
        channel.output.prepare (0, maxRows);
    }
    rowsPerSegment = 1;
    segments = 1;
}

void Oversampler::Rows::prepare (int historyRows, int maxRows)
{
    history = historyRows;
    const auto needed = (size_t) ((history + maxRows + 1) * firRowWidth);
    storage.assign (needed, 0.0f);
    // Row 0 on a cache line, so that no row's load is split across two.
    const auto address = reinterpret_cast<std::uintptr_t> (storage.data() + history * firRowWidth);
    const auto misalignment = (address % 64) / sizeof (float);
    row0 = storage.data() + history * firRowWidth + (misalignment == 0 ? 0 : firRowWidth - misalignment);
    past.assign ((size_t) history, 0.0f);
}

void Oversampler::Rows::joinPast (int numRows, int numSegments) noexcept
{
    joinRowHistory (row0, numRows, numSegments, history, past.data());
}

void Oversampler::reset() noexcept
{
    for (auto& channel : channels)
        for (auto& cs : channel.stages)
            for (Rows* rows : { &cs.up, &cs.even, &cs.odd })
            {
                std::fill (rows->storage.begin(), rows->storage.end(), 0.0f);
                std::fill (rows->past.begin(), rows->past.end(), 0.0f);
            }
}

bool Oversampler::canTake (int numSamples) const noexcept
{
    return numSamples > 0 && numSamples <= maxBase && (numSamples < firRowWidth || numSamples % firRowWidth == 0);
}

void Oversampler::upsample (int channelIndex, const float* input, int numSamples) noexcept
{
    auto& channel = channels[(size_t) channelIndex];
    segments = std::min (numSamples, firRowWidth);
    rowsPerSegment = numSamples / segments;
    const int rows = rowsPerSegment;

    auto& first = channel.stages[0].up;
    rowsFromSegments (input, rows, segments, first.row0);
    first.joinPast (rows, segments);

    for (size_t s = 0; s < stages.size(); ++s)
    {
        const auto& stage = stages[s];
        auto& cs = channel.stages[s];
        const int numTaps = (int) stage.taps.size();
        const int n = rows << s;
        const bool top = s + 1 == stages.size();

        // The even outputs come from the dense branch, the odd ones from the other branch (for a
        // half-band, the input K samples back). At the top rate they stay apart, as the phases the
        // work and the first downsampling stage take; below it they take turns in the next stage's
        // input, output row r going to its row 2r or 2r + 1.
        RowDestination even {}, odd {};
        if (top)
        {
            even = { cs.even.row0, cs.even.row0 + firRowWidth, 2 };
            odd = { cs.odd.row0, cs.odd.row0 + firRowWidth, 2 };
        }
        else
        {
            float* next = channel.stages[s + 1].up.row0;
            even = { next, next + 2 * firRowWidth, 4 };
            odd = { next + firRowWidth, next + 3 * firRowWidth, 4 };
        }
        if (stage.halfBand)
        {
            runRowFirSymmetric (cs.up.row0, stage.taps.data(), numTaps, 1.0f, nullptr, even, n);
            copyRows (cs.up.row (-stage.halfDelay), odd, n);
        }
        else
        {
            runRowFir (cs.up.row0, stage.taps.data(), numTaps, 1.0f, even, n);
            runRowFir (cs.up.row0, stage.oddTaps.data(), numTaps, 1.0f, odd, n);
        }
        if (!top)
            channel.stages[s + 1].up.joinPast (2 * n, segments);
    }
}

float* Oversampler::topPhase (int channelIndex, int phase) noexcept
{
    auto& cs = channels[(size_t) channelIndex].stages.back();
    return phase == 0 ? cs.even.row0 : cs.odd.row0;
}

void Oversampler::spreadToTop (const float* perBaseSample, float* output) const noexcept
{
    const int perRow = factor / 2;
    const int topRows = rowsPerSegment * perRow;
    for (int r = 0; r < topRows; ++r)
        for (int l = 0; l < firRowWidth; ++l)
            output[r * firRowWidth + l] = l < segments ? perBaseSample[l * rowsPerSegment + r / perRow] : 0.0f;
}

void Oversampler::downsample (int channelIndex, float* output, int numSamples) noexcept
{
    auto& channel = channels[(size_t) channelIndex];
    const int numStages = (int) stages.size();
    const int rows = rowsPerSegment;
    (void) numSamples; // the latest upsample's, whose layout the rows still hold

    for (int s = numStages - 1; s >= 0; --s)
    {
        const auto& stage = stages[(size_t) s];
        auto& cs = channel.stages[(size_t) s];
        const int numTaps = (int) stage.taps.size();
        const int n = rows << s;
        const int extra = s == numStages - 1 ? phaseDelay : 0;
        cs.even.joinPast (n, segments);
        cs.odd.joinPast (n, segments);

        // Below the top, output row r goes to the next stage down's even phase (r even) or odd
        // phase (r odd), row r / 2.
        RowDestination out {};
        if (s == 0)
            out = { channel.output.row0, channel.output.row0 + firRowWidth, 2 };
        else
            out = { channel.stages[(size_t) s - 1].even.row0, channel.stages[(size_t) s - 1].odd.row0, 1 };

        // The top stage's phases are read a phase delay back. A half-band's other branch is the
        // odd samples K + 1 back, added by the kernel; a general lowpass's odd taps meet the odd
        // samples one further back than the even taps the even ones.
        if (stage.halfBand)
            runRowFirSymmetric (cs.even.row (-extra), stage.taps.data(), numTaps, 0.5f,
                                cs.odd.row (-(stage.halfDelay + 1 + extra)), out, n);
        else
            runRowFirPair (cs.even.row (-extra), stage.taps.data(), cs.odd.row (-1 - extra), stage.oddTaps.data(),
                           numTaps, 0.5f, out, n);
    }

    segmentsFromRows (channel.output.row0, rows, segments, output);
}
