#include "dsp/BandControl.h"
#include "dsp/BandLanes.h"
#include "dsp/DynamicRuns.h"

// The vector dispatch: settled runs through fixed sections, dynamic runs (DynamicRuns.cpp), the
// wavefront that runs the eight bands side by side over several sub-blocks, and single sub-blocks
// through the band kernel.

using namespace bandengine;

namespace
{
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
    // Row i holds sample i of every sub-block as (left, right) pairs, sub-block j in column j + pad.
    alignas (64) float frames[n * 2 * (maxWavefrontSubBlocks + 2 * wavefrontPad)];
    const int stride = loadPaddedColumns (left, right, numSubBlocks, wavefrontPad, frames);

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
