// Compiled once for each instruction set Highway targets; foreach_target re-includes this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/SettledBandKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/BandKernel.h"
#include "dsp/DirectFormLanes-inl.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace settledbands
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

void RunSettledBands (SettledBandsJob&) {}

#else

using DoubleTag = hn::ScalableTag<double>;
using FloatTag = hn::Rebind<float, DoubleTag>;
using DoubleVec = hn::Vec<DoubleTag>;
using DoubleMask = hn::Mask<DoubleTag>;
using FloatVec = hn::Vec<FloatTag>;
using PlainSections = directform::HWY_NAMESPACE::DirectFormLanes<DoubleTag>;
using PeakSections = directform::HWY_NAMESPACE::PeakTransposedLanes<DoubleTag>;

// Each register holds bandsPerRegister bands as (left, right) pairs of lanes; a run takes as many
// registers as its bands need (a power of two, up to maxRegisters). With R registers band b lives
// in register b % R, so the band below a register's band sits in the register before it at the
// same place, and only band 0's register takes its inputs from elsewhere.
constexpr int lanes = static_cast<int> (hn::MaxLanes (DoubleTag()));
constexpr int bandsPerRegister = lanes / 2;
constexpr int maxRegisters = wavefrontBands / bandsPerRegister;
static_assert (bandsPerRegister >= 1 && wavefrontBands % bandsPerRegister == 0);

// Band b works on sample n - bandDelay b in row n. The rows between give the band below time to
// finish (its sections, its rounding to float and the move between lanes) while the rows in
// between run: that hand-over, not the arithmetic, sets the pace of a row when it has too few.
constexpr int bandDelay = 4;
constexpr int maxLastDelay = bandDelay * (wavefrontBands - 1);
constexpr int framePad = 16;

constexpr float msScale = 0.70710677f;

/** (a, b) -> ((a + b) x s, (a - b) x s) in single precision on the masked lanes: left/right to
    mid/side and back. The lanes hold floats, so the round trip through float is exact. */
HWY_INLINE DoubleVec sumAndDifference (DoubleVec v, DoubleMask where)
{
    const DoubleTag d;
    const FloatTag f;
    const FloatVec single = hn::DemoteTo (f, v);
    const FloatVec swapped = hn::Reverse2 (f, single);
    const FloatVec turned =
        hn::Mul (hn::OddEven (hn::Sub (swapped, single), hn::Add (single, swapped)), hn::Set (f, msScale));
    return hn::IfThenElse (where, hn::PromoteTo (d, turned), v);
}

/** RunBands band slots (1, or a whole number of registers of bands) in Registers registers. PeakForm
    when every section is a peak or a notch, in the same form as the dynamic kernel, so that a
    dynamic band whose offset stays at 0 sounds exactly as the same band without dynamics. */
template <int Stages, bool MidSide, int RunBands, bool PeakForm>
void runSettled (SettledBandsJob& job)
{
    using Sections = std::conditional_t<PeakForm, PeakSections, PlainSections>;
    const DoubleTag d;
    const FloatTag f;
    const int count = job.numSamples;
    constexpr int Registers = RunBands < bandsPerRegister ? 1 : RunBands / bandsPerRegister;
    // A band alone would store each output right below the next rows' whole-register loads, which
    // stalls them: it stores each output bandDelay rows late instead, as the bands of a pipeline do.
    constexpr int storeDelay = RunBands == 1 ? bandDelay : 0;
    constexpr int lastDelay = bandDelay * (RunBands - 1) + storeDelay;
    // After this row every band has taken its first two samples, which carry the state in.
    constexpr int settledRow = lastDelay + 2;
    // The lanes of the last band, whose output is the finished sample.
    constexpr int lastPair = RunBands == 1 ? 0 : lanes - 2;
    const auto bandOfLane = [] (int g, int l) { return g + Registers * (l / 2); };

    BiquadSection* perLane[Stages][Registers][lanes];
    Sections sections[Stages][Registers];
    DoubleMask midSide[Registers];
    DoubleVec delay[Registers];
    for (int g = 0; g < Registers; ++g)
    {
        HWY_ALIGN double delays[lanes];
        HWY_ALIGN double turns[lanes];
        for (int l = 0; l < lanes; ++l)
        {
            const int b = bandOfLane (g, l);
            const SettledBand* band = b < std::min (RunBands, job.numBands) ? &job.bands[b] : nullptr;
            const int bandStages = band != nullptr ? band->numStages : 0;
            for (int s = 0; s < Stages; ++s)
                perLane[s][g][l] = s < bandStages ? band->sections[s][l % 2] : nullptr;
            delays[l] = bandDelay * b;
            turns[l] = bandStages > 0 && band->midSide ? 1.0 : 0.0;
        }
        for (int s = 0; s < Stages; ++s)
            sections[s][g].load (perLane[s][g]);
        delay[g] = hn::Load (d, delays);
        midSide[g] = hn::Ne (hn::Load (d, turns), hn::Zero (d));
    }

    // The run as (left, right) frames, with room on both sides for whole-register loads and stores
    // while the bands fill and drain.
    HWY_ALIGN float frames[framePad + 2 * (settledMaxSamples + maxLastDelay) + framePad];
    float* const io = frames + framePad;
    std::fill (frames, io, 0.0f);
    for (int i = 0; i < count; ++i)
    {
        io[2 * i] = job.left[i];
        io[2 * i + 1] = job.right != nullptr ? job.right[i] : 0.0f;
    }
    std::fill (io + 2 * count, io + 2 * (count + lastDelay) + framePad, 0.0f);

    HWY_ALIGN int64_t rotation[lanes];
    for (int l = 0; l < lanes; ++l)
        rotation[l] = (l + lanes - 2) % lanes;
    const auto rotateUpOneBand = hn::SetTableIndices (d, rotation);
    const DoubleMask firstBand = hn::FirstN (d, 2);
    const auto lastBand = hn::AndNot (hn::FirstN (f, static_cast<size_t> (lastPair)),
                                      hn::FirstN (f, static_cast<size_t> (lastPair + 2)));

    // Row n reads the outputs of row n - bandDelay and writes its own in their place.
    DoubleVec outputs[bandDelay][Registers];
    for (auto& row : outputs)
        for (auto& v : row)
            v = hn::Zero (d);

    const auto processRow = [&] (int n, DoubleVec (&out)[Registers], auto masked) KERNEL_LAMBDA_INLINE
    {
        constexpr bool Masked = decltype (masked)::value;
        const int finished = n - lastDelay;
        const auto storeFinished = [&] (DoubleVec lastOutputs)
        {
            if (!Masked || (finished >= 0 && finished < count))
                hn::BlendedStore (hn::DemoteTo (f, lastOutputs), lastBand, f, io + 2 * finished - lastPair);
        };
        if constexpr (storeDelay > 0)
            storeFinished (out[Registers - 1]); // the outputs of row n - bandDelay

        DoubleVec inputs[Registers];
        const DoubleVec input = hn::PromoteTo (d, hn::LoadU (f, io + 2 * n));
        if constexpr (RunBands > 1 && bandsPerRegister > 1)
            inputs[0] = hn::IfThenElse (firstBand, input, hn::TableLookupLanes (out[Registers - 1], rotateUpOneBand));
        else
            inputs[0] = input;
        for (int g = 1; g < Registers; ++g)
            inputs[g] = out[g - 1];

        for (int g = 0; g < Registers; ++g)
        {
            DoubleVec signal = inputs[g];
            if constexpr (MidSide)
                signal = sumAndDifference (signal, midSide[g]);

            DoubleMask active;
            if constexpr (Masked)
            {
                const DoubleVec row = hn::Sub (hn::Set (d, static_cast<double> (n)), delay[g]);
                active = hn::AndNot (hn::Lt (row, hn::Zero (d)), hn::Lt (row, hn::Set (d, static_cast<double> (count))));
            }
            // Double through the stages, float between bands.
            for (int s = 0; s < Stages; ++s)
                signal = Masked ? sections[s][g].stepMasked (signal, active) : sections[s][g].template step<false> (signal);
            signal = hn::PromoteTo (d, hn::DemoteTo (f, signal));

            if constexpr (MidSide)
                signal = sumAndDifference (signal, midSide[g]);
            out[g] = signal;
        }

        // The last band's pair is the finished sample n - lastDelay.
        if constexpr (storeDelay == 0)
            storeFinished (out[Registers - 1]);
    };

    const auto runRows = [&] (int from, int to, auto masked) KERNEL_LAMBDA_INLINE
    {
        int n = from;
        for (; n < to && n % bandDelay != 0; ++n)
            processRow (n, outputs[n % bandDelay], masked);
        for (; n + bandDelay <= to; n += bandDelay)
            KERNEL_UNROLL
            for (int k = 0; k < bandDelay; ++k)
                processRow (n + k, outputs[k], masked);
        for (; n < to; ++n)
            processRow (n, outputs[n % bandDelay], masked);
    };

    // Bands start and stop bandDelay rows apart; only the rows where some band is idle or takes its
    // state in need masks.
    const int headEnd = std::min (count, settledRow);
    runRows (0, headEnd, std::true_type{});
    runRows (headEnd, count, std::false_type{});
    runRows (count, count + lastDelay, std::true_type{});

    for (int s = 0; s < Stages; ++s)
        for (int g = 0; g < Registers; ++g)
            sections[s][g].store (perLane[s][g]);

    for (int i = 0; i < count; ++i)
    {
        job.left[i] = io[2 * i];
        if (job.right != nullptr)
            job.right[i] = io[2 * i + 1];
    }
}

template <int Stages, bool MidSide, bool PeakForm>
void runWithStages (SettledBandsJob& job)
{
    // One band alone needs no hand-over between lanes; more run in whole registers, a power of two
    // of them, to keep the variants few.
    // One register keeps the direct form, whose recursion is shorter: its rows have little else to
    // overlap with.
    const int bands = job.numBands;
    if (bands <= 1)
        runSettled<Stages, MidSide, 1, false> (job);
    else if (bands <= bandsPerRegister)
        runSettled<Stages, MidSide, bandsPerRegister, false> (job);
    else if constexpr (maxRegisters >= 2)
    {
        if (bands <= 2 * bandsPerRegister)
            runSettled<Stages, MidSide, 2 * bandsPerRegister, PeakForm> (job);
        else if constexpr (maxRegisters >= 4)
        {
            if (bands <= 4 * bandsPerRegister)
                runSettled<Stages, MidSide, 4 * bandsPerRegister, PeakForm> (job);
            else if constexpr (maxRegisters >= 8)
                runSettled<Stages, MidSide, 8 * bandsPerRegister, PeakForm> (job);
        }
    }
}

template <bool MidSide, bool PeakForm>
void runRouted (SettledBandsJob& job, int stages)
{
    switch (stages)
    {
        case 1: runWithStages<1, MidSide, PeakForm> (job); break;
        case 2: runWithStages<2, MidSide, PeakForm> (job); break;
        case 3: runWithStages<3, MidSide, PeakForm> (job); break;
        default: break;
    }
}

/** True when every section of the run is a peak or a notch. */
bool runsPeaks (const SettledBandsJob& job)
{
    for (int b = 0; b < job.numBands; ++b)
    {
        const SettledBand& band = job.bands[b];
        for (int s = 0; s < std::clamp (band.numStages, 0, BiquadCascade::maxStages); ++s)
            for (const BiquadSection* section : band.sections[s])
                if (section != nullptr && !PeakSections::fits (section->coefficients))
                    return false;
    }
    return true;
}

void RunSettledBands (SettledBandsJob& job)
{
    if (job.left == nullptr || job.numSamples <= 0 || job.numSamples > settledMaxSamples)
        return;
    const int numBands = std::clamp (job.numBands, 0, wavefrontBands);
    job.numBands = numBands;
    int stages = 0;
    bool midSide = false;
    for (int b = 0; b < numBands; ++b)
    {
        const SettledBand& band = job.bands[b];
        const int bandStages = std::clamp (band.numStages, 0, BiquadCascade::maxStages);
        stages = std::max (stages, bandStages);
        midSide = midSide || (bandStages > 0 && band.midSide);
    }
    const bool peaks = runsPeaks (job);
    if (midSide)
        peaks ? runRouted<true, true> (job, stages) : runRouted<true, false> (job, stages);
    else
        peaks ? runRouted<false, true> (job, stages) : runRouted<false, false> (job, stages);
}

#endif
} // namespace HWY_NAMESPACE
} // namespace settledbands
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace settledbands
{
HWY_EXPORT (RunSettledBands);
} // namespace settledbands

void runSettledBands (SettledBandsJob& job) noexcept
{
    HWY_DYNAMIC_DISPATCH (settledbands::RunSettledBands) (job);
}
#endif
