#include "dsp/DynamicRuns.h"

#include "dsp/BandControl.h"
#include "dsp/BandLanes.h"

#include <algorithm>

namespace bandengine
{
namespace
{
/** How a band takes part in a dynamic run. */
enum class DynamicRole
{
    rest,    // off and faded out: it leaves the audio alone
    fixed,   // settled, its sections fixed throughout
    dynamic, // settled but for its dynamics
    none     // gliding, fading, switching or decaying: the run cannot take it
};

/** Returns the band's role in a dynamic run of sub-blocks of ctx and, unless it is at rest or can
    take no part, sets lane for it; lane comes in as a DynamicBand{}. Reads the parameters once;
    changes nothing but the detector's design and envelope steps, which the band's next sub-block
    would make the same way. */
DynamicRole dynamicRole (BandState& band, const BandValues& values, SubBlockContext& ctx, bool twoChannels,
                         DynamicBand& lane) noexcept
{
    if (values.on <= 0.5f)
        return band.fade < fadeOffThreshold ? DynamicRole::rest : DynamicRole::none;
    if (!band.initialised || band.fade != 1.0f)
        return DynamicRole::none;

    const BandSettings settings = readSettings (band, values, twoChannels);
    if (settings.freq != band.freqSmoothed || settings.gain != band.gainSmoothed || settings.q != band.qSmoothed)
        return DynamicRole::none;
    const BandDesignMemo& memo = band.memo;
    if (memo.type != settings.type || memo.sampleRate != ctx.sampleRate || memo.frequency != band.freqSmoothed
        || memo.q != band.qSmoothed)
        return DynamicRole::none;

    const double applied = std::clamp (band.gainSmoothed + band.dynDb, -maxAppliedGainDb, maxAppliedGainDb);
    // Compared in float, as the sub-block order does.
    const float amount = isGainType (settings.type) ? settings.dyn : 0.0f;
    if (std::abs (amount) <= minDynamicAmountDb)
    {
        if (band.dynDb != 0.0 || (isGainType (settings.type) && memo.gainDb != applied))
            return DynamicRole::none;
        routeSections (lane, band, memo.numStages, settings.mode, twoChannels);
        lane.appliedDb = applied;
        return DynamicRole::fixed;
    }

    const BandFilterShape& shape = memo.shape;
    if (shape.numStages <= 0)
        return DynamicRole::none;
    prepareDynamics (band, settings.type, ctx);
    routeSections (lane, band, shape.numStages, settings.mode, twoChannels);
    lane.dynamic = true;
    lane.design = settings.type == bandLowShelf    ? DynamicDesign::lowShelf
                  : settings.type == bandHighShelf ? DynamicDesign::highShelf
                                                   : DynamicDesign::peak;
    for (size_t s = 0; s < static_cast<size_t> (BiquadCascade::maxStages); ++s)
    {
        lane.cosW[s] = shape.cosW[s];
        lane.alpha[s] = shape.alpha[s];
        lane.gainShare[s] = shape.gainShare[s];
    }
    lane.gainDb = band.gainSmoothed;
    lane.amountDb = amount;
    lane.detector = &band.detector;
    lane.attackStep = memo.attackStep;
    lane.releaseStep = memo.releaseStep;
    lane.envFast = band.envFast;
    lane.envSlow = band.envSlow;
    lane.dynDb = band.dynDb;
    // A sub-block whose gain did not change keeps the design, as the sub-block order does.
    lane.appliedDb = memo.gainDb;
    return DynamicRole::dynamic;
}
} // namespace

bool processDynamic (std::array<BandState, numBands>& bands, const std::array<BandValues, numBands>& values,
                     SubBlockContext& ctx, float* left, float* right, int numSubBlocks,
                     std::array<float, numBands>& appliedGainDb) noexcept
{
    const bool twoChannels = right != nullptr;
    DynamicBandsJob job;
    std::array<DynamicRole, numBands> roles;
    std::array<int, numBands> laneOf;
    bool anyDynamic = false;
    int count = 0;
    bool laneUsed = false; // the lane at count holds what a band left there
    for (size_t j = 0; j < bands.size(); ++j)
    {
        // Made in the job's next free lane, which the next band takes over unless this one filters;
        // only a lane taken over is cleared again (a whole-struct clear costs more than the rest
        // of the role).
        DynamicBand& lane = job.bands[count];
        if (laneUsed)
            lane = DynamicBand{};
        roles[j] = dynamicRole (bands[j], values[j], ctx, twoChannels, lane);
        laneUsed = true;
        if (roles[j] == DynamicRole::none)
            return false;
        anyDynamic = anyDynamic || roles[j] == DynamicRole::dynamic;
        laneOf[j] = -1;
        if (roles[j] == DynamicRole::rest)
            continue;
        if (roles[j] == DynamicRole::fixed)
            appliedGainDb[j] = static_cast<float> (lane.appliedDb);
        // Only the bands that filter take lanes, in order.
        if (lane.numStages > 0)
        {
            laneOf[j] = count++;
            laneUsed = false;
        }
    }
    if (!anyDynamic)
        return false;

    ctx.prepareSteps();
    constexpr int n = bandSubBlockSize;
    constexpr int pad = dynamicFramePad;
    alignas (64) float frames[n * 2 * (dynamicMaxSubBlocks + 2 * pad)];
    const int stride = loadPaddedColumns (left, right, numSubBlocks, pad, frames);
    // Band 0's detector hears the input itself; its sums are made here in one pass rather than a
    // sample at a time in the wavefront's rows.
    alignas (64) float heard[n * (dynamicMaxSubBlocks + 1)];
    const int runSamples = n * numSubBlocks;
    for (int i = 0; i < runSamples; ++i)
        heard[i] = left[i] + (twoChannels ? right[i] : 0.0f);
    std::fill (heard + runSamples, heard + runSamples + n, 0.0f);

    job.band0Frames = frames + 2 * pad;
    job.rowStride = stride;
    job.band0Heard = heard;
    job.numSubBlocks = numSubBlocks;
    job.numBands = count;
    job.detectorHearsBothChannels = twoChannels;
    job.slowStep = ctx.slowStep;
    job.dynamicStep = ctx.dynamicStep;
    runDynamicBands (job);
    storeWavefrontColumns (frames + 2 * pad, stride, numSubBlocks, left, right);

    for (size_t j = 0; j < bands.size(); ++j)
    {
        BandState& band = bands[j];
        if (roles[j] == DynamicRole::rest)
        {
            band.initialised = false;
            appliedGainDb[j] = values[j].gain;
            continue;
        }
        if (roles[j] != DynamicRole::dynamic)
            continue;
        const DynamicBand& lane = job.bands[laneOf[j]];
        band.envFast = lane.envFast;
        band.envSlow = lane.envSlow;
        band.dynDb = lane.dynDb;
        band.memo.gainDb = lane.appliedDb;
        band.memo.numStages = lane.numStages;
        appliedGainDb[j] = static_cast<float> (lane.appliedDb);
        // Both channels of a stage hold the design, whichever the lanes filtered with.
        for (int s = 0; s < lane.numStages; ++s)
        {
            auto& stage = band.sections[static_cast<size_t> (s)];
            stage[1].coefficients = stage[0].coefficients;
        }
    }
    return true;
}
} // namespace bandengine
