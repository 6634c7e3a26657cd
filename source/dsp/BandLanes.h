#pragma once

// How a band's sections take the lanes of the vector kernels: which channel slot each section
// filters in the band's channel mode, and their recovery after a non-finite sample.

#include "dsp/BandEngineCommon.h"
#include "dsp/BandKernel.h"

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
} // namespace bandengine
