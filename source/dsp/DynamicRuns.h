#pragma once

// Whole sub-blocks through bands whose only movement is their dynamics, in one run of the dynamic
// kernel.

#include "dsp/BandEngine.h"
#include "dsp/BandEngineCommon.h"

#include <array>

namespace bandengine
{
/** Runs numSubBlocks (1..16) whole sub-blocks in one dynamic run when every band is at rest, fixed
    or moving only with its dynamics, and at least one is dynamic, with the result of the sub-block
    order, and returns true; returns false, having changed nothing the sub-block order would not,
    when some band cannot take part. */
bool processDynamic (std::array<BandState, numBands>& bands, const std::array<BandValues, numBands>& values,
                     SubBlockContext& ctx, float* left, float* right, int numSubBlocks,
                     std::array<float, numBands>& appliedGainDb) noexcept;
} // namespace bandengine
