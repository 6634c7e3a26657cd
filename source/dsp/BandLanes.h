#pragma once

// How a band's sections take the lanes of the vector kernels: which channel slot each section
// filters in the band's channel mode, and their recovery after a non-finite sample.

#include "dsp/BandEngineCommon.h"
#include "dsp/BandKernel.h"

#include <algorithm>

namespace bandengine
{
inline BandRouting routingFor (int mode, bool twoChannels) noexcept
{
    if (!twoChannels)
        return BandRouting::mono;
    if (mode == 0)
        return BandRouting::stereo;
    return mode == 1 ? BandRouting::mid : BandRouting::side;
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

/** Lays numSubBlocks sub-blocks of left and right out as the columns of the wavefront's rows
    (loadWavefrontColumns), with pad empty columns on either side for the registers that run while
    the wavefront fills and drains. frames holds bandSubBlockSize rows; returns their stride. */
inline int loadPaddedColumns (const float* left, const float* right, int numSubBlocks, int pad, float* frames) noexcept
{
    const int stride = 2 * (numSubBlocks + 2 * pad);
    for (int i = 0; i < bandSubBlockSize; ++i)
    {
        float* row = frames + i * stride;
        std::fill (row, row + 2 * pad, 0.0f);
        std::fill (row + 2 * (numSubBlocks + pad), row + stride, 0.0f);
    }
    loadWavefrontColumns (left, right, numSubBlocks, frames + 2 * pad, stride);
    return stride;
}
} // namespace bandengine
