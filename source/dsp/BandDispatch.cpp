#include "dsp/BandControl.h"

// The vector dispatch: settled runs through fixed sections, the wavefront that runs the eight
// bands side by side over several sub-blocks, and single sub-blocks through the band kernel.

using namespace bandengine;

namespace
{
BandRouting routingFor (int mode, bool twoChannels) noexcept
{
    if (!twoChannels)
        return BandRouting::mono;
    if (mode == 0)
        return BandRouting::stereo;
    return mode == 1 ? BandRouting::mid : BandRouting::side;
}

/** The vector order, with the same result: the sub-block lives as interleaved frames, each band runs
    both channels at once, and a dynamic band's detector runs inside the previous band's loop on its
    output (which is exactly what that detector hears), so that its peak is known before the band is
    designed. */
void processSubBlockVector (std::array<BandState, numBands>& bands,
                            const std::array<BandValues, numBands>& values, SubBlockContext& ctx,
                            float* left, float* right, std::array<float, numBands>& appliedGainDb) noexcept
{
    const int n = ctx.numSamples;
    const bool twoChannels = right != nullptr;

    // Interleaved when the first band or detector needs the audio, so that bands at rest cost nothing.
    float frames[2 * bandSubBlockSize];
    bool interleaved = false;
    const auto interleave = [&]
    {
        if (interleaved)
            return;
        for (int i = 0; i < n; ++i)
        {
            frames[2 * i] = left[i];
            frames[2 * i + 1] = twoChannels ? right[i] : 0.0f;
        }
        interleaved = true;
    };

    std::array<BandPlan, numBands> plans;
    beginBand (bands[0], values[0], ctx, twoChannels, appliedGainDb[0], plans[0]);
    if (plans[0].dynamic)
    {
        interleave();
        BandKernelJob job;
        job.frames = frames;
        job.numSamples = n;
        job.detector = &bands[0].detector;
        job.detectorHearsBothChannels = twoChannels;
        runBandKernel (job);
        applyDetectorPeak (bands[0], plans[0].amountDb, job.detectorPeak, ctx);
    }

    for (size_t j = 0; j < bands.size(); ++j)
    {
        BandState& band = bands[j];
        const BandPlan& plan = plans[j];

        float fadeValues[bandSubBlockSize];
        const float* fades = nullptr;
        const int numStages = plan.active ? finishBand (band, plan, ctx, appliedGainDb[j], fadeValues, fades) : 0;

        const size_t next = j + 1;
        bool nextDynamic = false;
        if (next < bands.size())
        {
            beginBand (bands[next], values[next], ctx, twoChannels, appliedGainDb[next], plans[next]);
            nextDynamic = plans[next].dynamic;
        }
        if (numStages == 0 && !nextDynamic)
            continue;

        interleave();
        BandKernelJob job;
        job.frames = frames;
        job.numSamples = n;
        job.numStages = numStages;
        job.routing = routingFor (plan.mode, twoChannels);
        for (int s = 0; s < numStages; ++s)
        {
            job.channel0[s] = &band.sections[static_cast<size_t> (s)][0];
            job.channel1[s] = &band.sections[static_cast<size_t> (s)][1];
        }
        job.fades = fades;
        job.detector = nextDynamic ? &bands[next].detector : nullptr;
        job.detectorHearsBothChannels = twoChannels;
        runBandKernel (job);

        if (nextDynamic)
            applyDetectorPeak (bands[next], plans[next].amountDb, job.detectorPeak, ctx);

        for (int s = 0; s < numStages; ++s)
        {
            auto& stage = band.sections[static_cast<size_t> (s)];
            clearIfNotFinite (stage[0]);
            if (job.routing == BandRouting::stereo)
                clearIfNotFinite (stage[1]);
        }
    }

    if (!interleaved)
        return;
    for (int i = 0; i < n; ++i)
    {
        left[i] = frames[2 * i];
        if (twoChannels)
            right[i] = frames[2 * i + 1];
    }
}

constexpr int maxWavefrontSubBlocks = 16;
// Empty columns on both sides of the sub-blocks: a register's lanes can reach seven columns past
// either end while the wavefront fills and drains.
constexpr int wavefrontPad = numBands - 1;
static_assert (numBands == wavefrontBands && bandSubBlockSize == wavefrontMaxRows);

/** True when a band is on or still fading out; with every band at rest the wavefront has nothing to do. */
bool anyBandAwake (const std::array<BandState, numBands>& bands,
                   const std::array<BandValues, numBands>& values) noexcept
{
    for (size_t j = 0; j < bands.size(); ++j)
        if (values[j].on > 0.5f || bands[j].fade >= fadeOffThreshold)
            return true;
    return false;
}

/** Points a lane (of a wavefront step or a settled run) at the band's sections for its channel mode. */
template <typename Lane>
void routeSections (Lane& lane, BandState& band, int numStages, int mode, bool twoChannels) noexcept
{
    const BandRouting routing = routingFor (mode, twoChannels);
    lane.numStages = numStages;
    lane.midSide = routing == BandRouting::mid || routing == BandRouting::side;
    for (int s = 0; s < numStages; ++s)
    {
        auto& stage = band.sections[static_cast<size_t> (s)];
        lane.sections[s][0] = routing == BandRouting::side ? nullptr : &stage[0];
        lane.sections[s][1] = routing == BandRouting::stereo ? &stage[1]
                              : routing == BandRouting::side ? &stage[0]
                                                             : nullptr;
    }
}

/** Restarts the sections of a lane (of a wavefront step or a settled run) that a non-finite sample
    left non-finite. */
template <typename Lane>
void clearNonFiniteSections (const Lane& lane) noexcept
{
    for (int s = 0; s < lane.numStages; ++s)
        for (BiquadSection* section : lane.sections[s])
            if (section != nullptr)
                clearIfNotFinite (*section);
}

void setLane (WavefrontBand& lane, BandState& band, int numStages, int mode, bool twoChannels,
              const float* fades) noexcept
{
    routeSections (lane, band, numStages, mode, twoChannels);
    lane.filters = numStages > 0;
    lane.fades = fades;
}

/** True when a sub-block would change nothing in the band but its filter states: the band is at
    rest, or on and fully faded in with its glides arrived, no dynamic offset left or coming, and
    its sections designed for exactly these settings. Then any number of sub-blocks is one run of
    fixed sections; lane and appliedDb are set for it. Reads the parameters once and changes nothing. */
bool settledLane (BandState& band, const BandValues& values, double sampleRate, bool twoChannels,
                  SettledBand& lane, float& appliedDb) noexcept
{
    lane = SettledBand{};
    if (values.on <= 0.5f)
    {
        appliedDb = values.gain;
        return band.fade < fadeOffThreshold;
    }
    if (!band.initialised || band.fade != 1.0f || band.dynDb != 0.0)
        return false;

    const BandSettings settings = readSettings (band, values, twoChannels);
    if (settings.freq != band.freqSmoothed || settings.gain != band.gainSmoothed || settings.q != band.qSmoothed)
        return false;
    if (isGainType (settings.type) && std::abs (settings.dyn) > minDynamicAmountDb)
        return false;

    const double applied = std::clamp (band.gainSmoothed, -maxAppliedGainDb, maxAppliedGainDb);
    const BandDesignMemo& memo = band.memo;
    if (memo.type != settings.type || memo.sampleRate != sampleRate || memo.frequency != band.freqSmoothed
        || memo.q != band.qSmoothed || (isGainType (settings.type) && memo.gainDb != applied))
        return false;

    routeSections (lane, band, memo.numStages, settings.mode, twoChannels);
    appliedDb = static_cast<float> (applied);
    return true;
}

/** Runs numSamples (1..settledMaxSamples) through the bands in one settled run when every band is
    settled, with the result of the sub-block order, and returns true; returns false, having changed
    nothing, when some band is not. */
bool processSettled (std::array<BandState, numBands>& bands, const std::array<BandValues, numBands>& values,
                     double sampleRate, float* left, float* right, int numSamples,
                     std::array<float, numBands>& appliedGainDb) noexcept
{
    const bool twoChannels = right != nullptr;
    SettledBandsJob job;
    std::array<float, numBands> applied;
    for (size_t j = 0; j < bands.size(); ++j)
        if (!settledLane (bands[j], values[j], sampleRate, twoChannels, job.bands[j], applied[j]))
            return false;

    // Only the bands that filter take lanes, in order: the kernel's cost follows their number.
    int filtering = 0;
    for (size_t j = 0; j < bands.size(); ++j)
    {
        appliedGainDb[j] = applied[j];
        if (values[j].on <= 0.5f)
            bands[j].initialised = false;
        if (job.bands[j].numStages > 0)
            job.bands[filtering++] = job.bands[j];
    }
    if (filtering == 0)
        return true;

    job.left = left;
    job.right = right;
    job.numSamples = numSamples;
    job.numBands = filtering;
    runSettledBands (job);
    for (int b = 0; b < filtering; ++b)
        clearNonFiniteSections (job.bands[b]);
    return true;
}

/** How a band takes part in a dynamic run. */
enum class DynamicRole
{
    rest,    // off and faded out: it leaves the audio alone
    fixed,   // settled, its sections fixed throughout
    dynamic, // settled but for its dynamics
    none     // gliding, fading, switching or decaying: the run cannot take it
};

/** Returns the band's role in a dynamic run of sub-blocks of ctx and, unless it is at rest or can
    take no part, sets lane for it. Reads the parameters once; changes nothing but the detector's
    design and envelope steps, which the band's next sub-block would make the same way. */
DynamicRole dynamicRole (BandState& band, const BandValues& values, SubBlockContext& ctx, bool twoChannels,
                         DynamicBand& lane) noexcept
{
    lane = DynamicBand{};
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

/** Runs numSubBlocks (1..16) whole sub-blocks in one dynamic run when every band is at rest, fixed
    or moving only with its dynamics, and at least one is dynamic, with the result of the sub-block
    order, and returns true; returns false, having changed nothing the sub-block order would not,
    when some band cannot take part. */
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
    for (size_t j = 0; j < bands.size(); ++j)
    {
        // Made in the job's next free lane, which the next band takes over unless this one filters.
        DynamicBand& lane = job.bands[count];
        roles[j] = dynamicRole (bands[j], values[j], ctx, twoChannels, lane);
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
            laneOf[j] = count++;
    }
    if (!anyDynamic)
        return false;

    ctx.prepareSteps();
    constexpr int n = bandSubBlockSize;
    constexpr int pad = dynamicFramePad;
    const int stride = 2 * (numSubBlocks + 2 * pad);
    alignas (64) float frames[n * 2 * (dynamicMaxSubBlocks + 2 * pad)];
    for (int i = 0; i < n; ++i)
    {
        float* row = frames + i * stride;
        std::fill (row, row + 2 * pad, 0.0f);
        std::fill (row + 2 * (numSubBlocks + pad), row + stride, 0.0f);
    }
    loadWavefrontColumns (left, right, numSubBlocks, frames + 2 * pad, stride);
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

/** Runs numSubBlocks (2..16) whole sub-blocks as a wavefront: in step t band b works on sub-block
    t - b, which band b - 1 finished in step t - 1, so the bands of a step are independent and the
    kernel runs them side by side. Each band still takes its sub-blocks in order with the same
    decisions as the sub-block order; a dynamic band's detector runs in the step before, on the
    previous band's output, and band 0's on the input column it takes next. */
void processWavefront (std::array<BandState, numBands>& bands,
                       const std::array<BandValues, numBands>& values, SubBlockContext& ctx,
                       float* left, float* right, int numSubBlocks,
                       std::array<float, numBands>& appliedGainDb) noexcept
{
    constexpr int n = bandSubBlockSize;
    const bool twoChannels = right != nullptr;
    const int stride = 2 * (numSubBlocks + 2 * wavefrontPad);

    // Row i holds sample i of every sub-block as (left, right) pairs, sub-block j in column j + pad.
    alignas (64) float frames[n * 2 * (maxWavefrontSubBlocks + 2 * wavefrontPad)];
    for (int i = 0; i < n; ++i)
    {
        float* row = frames + i * stride;
        std::fill (row, row + 2 * wavefrontPad, 0.0f);
        std::fill (row + 2 * (numSubBlocks + wavefrontPad), row + stride, 0.0f);
    }
    loadWavefrontColumns (left, right, numSubBlocks, frames + 2 * wavefrontPad, stride);

    std::array<BandPlan, numBands> plans; // band b's plan for the sub-block it works on next

    // Band 0's first sub-block is planned here; its detector hears the input directly.
    beginBand (bands[0], values[0], ctx, twoChannels, appliedGainDb[0], plans[0]);
    if (plans[0].dynamic)
        applyDetectorPeak (bands[0], plans[0].amountDb, runDetector (bands[0].detector, left, right, n), ctx);
    // The gain designs of a step's bands, made together before the step runs.
    PeakDesignBatch batch;
    float fadeValues[numBands][bandSubBlockSize];
    const int numSteps = numSubBlocks + numBands - 1;
    BandWavefrontStep step;
    step.rowStride = stride;
    step.numSamples = n;
    step.detectorHearsBothChannels = twoChannels;
    for (int t = 0; t < numSteps; ++t)
    {
        // One step description reused: a lane keeps its section pointers, which are only read
        // for the stages it runs, and the rest is reset.
        step.band0Frames = frames + 2 * (t + wavefrontPad);
        step.leadingDetector = nullptr;
        for (WavefrontBand& lane : step.bands)
        {
            lane.filters = false;
            lane.numStages = 0;
            lane.fades = nullptr;
            lane.midSide = false;
            lane.detector = nullptr;
        }

        // From the last band down, so that a band finishes its sub-block before the band below
        // begins its next one for it.
        const int lowest = std::max (0, t - numSubBlocks + 1);
        const int highest = std::min (numBands - 1, t);
        bool anyWork = false;
        for (int b = highest; b >= lowest; --b)
        {
            BandState& band = bands[static_cast<size_t> (b)];
            WavefrontBand& lane = step.bands[b];
            const BandPlan& plan = plans[static_cast<size_t> (b)];
            const float* fades = nullptr;
            const int numStages = plan.active ? finishBand (band, plan, ctx, appliedGainDb[static_cast<size_t> (b)],
                                                            fadeValues[b], fades, &batch)
                                              : 0;
            setLane (lane, band, numStages, plan.mode, twoChannels, fades);

            const auto next = static_cast<size_t> (b + 1);
            if (next < bands.size())
            {
                beginBand (bands[next], values[next], ctx, twoChannels, appliedGainDb[next], plans[next]);
                if (plans[next].dynamic)
                    lane.detector = &bands[next].detector;
            }
            anyWork = anyWork || lane.filters || lane.detector != nullptr;
        }
        if (lowest == 0 && t + 1 < numSubBlocks)
        {
            // Band 0 plans its next sub-block; its detector hears that column in this step.
            beginBand (bands[0], values[0], ctx, twoChannels, appliedGainDb[0], plans[0]);
            if (plans[0].dynamic)
            {
                step.leadingDetector = &bands[0].detector;
                anyWork = true;
            }
        }
        if (!anyWork)
            continue;

        designPeakBatch (batch);
        runBandWavefrontStep (step);
        if (step.leadingDetector != nullptr)
            applyDetectorPeak (bands[0], plans[0].amountDb, step.leadingDetectorPeak, ctx);

        for (int b = lowest; b <= highest; ++b)
        {
            const WavefrontBand& lane = step.bands[b];
            if (lane.detector != nullptr)
            {
                const auto next = static_cast<size_t> (b + 1);
                applyDetectorPeak (bands[next], plans[next].amountDb, lane.detectorPeak, ctx);
            }
            if (!step.sectionStatesFinite)
                clearNonFiniteSections (lane);
        }
    }

    storeWavefrontColumns (frames + 2 * wavefrontPad, stride, numSubBlocks, left, right);
}
} // namespace

void processBandSubBlock (std::array<BandState, numBands>& bands,
                          const std::array<BandValues, numBands>& values, double sampleRate,
                          double bandSmoothing, float* left, float* right, int numSamples,
                          std::array<float, numBands>& appliedGainDb) noexcept
{
    if (!bandKernelIsVectorised())
    {
        processBandSubBlockReference (bands, values, sampleRate, bandSmoothing, left, right, numSamples,
                                      appliedGainDb);
        return;
    }
    if (left == nullptr || numSamples <= 0 || !(sampleRate > 0.0))
        return;

    // While every band is settled the audio runs through fixed sections in one go, and while the
    // bands move only with their dynamics, whole sub-blocks run as one dynamic wavefront. Otherwise
    // runs of at least two whole sub-blocks go through the wavefront step by step, and what is left
    // over, one sub-block at a time.
    int start = 0;
    while (start < numSamples)
    {
        const int remaining = numSamples - start;
        const int run = std::min (remaining, settledMaxSamples);
        if (processSettled (bands, values, sampleRate, left + start, right != nullptr ? right + start : nullptr, run,
                            appliedGainDb))
        {
            start += run;
            continue;
        }
        if (remaining >= bandSubBlockSize)
        {
            // Bands that move only with their dynamics run whole sub-blocks in one go.
            const int count = std::min (remaining / bandSubBlockSize, dynamicMaxSubBlocks);
            SubBlockContext ctx = contextFor (sampleRate, bandSmoothing, bandSubBlockSize);
            if (processDynamic (bands, values, ctx, left + start, right != nullptr ? right + start : nullptr, count,
                                appliedGainDb))
            {
                start += count * bandSubBlockSize;
                continue;
            }
        }
        if (remaining < 2 * bandSubBlockSize || !anyBandAwake (bands, values))
            break;
        const int count = std::min (remaining / bandSubBlockSize, maxWavefrontSubBlocks);
        SubBlockContext ctx = contextFor (sampleRate, bandSmoothing, bandSubBlockSize);
        processWavefront (bands, values, ctx, left + start, right != nullptr ? right + start : nullptr, count,
                          appliedGainDb);
        start += count * bandSubBlockSize;
    }
    forEachSubBlock (sampleRate, bandSmoothing, left + start, right != nullptr ? right + start : nullptr,
                     numSamples - start,
                     [&] (SubBlockContext& ctx, float* subLeft, float* subRight)
                     { processSubBlockVector (bands, values, ctx, subLeft, subRight, appliedGainDb); });
}
