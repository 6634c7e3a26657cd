/*
 * Lists the Highway targets this CPU can run and narrows the one the kernels dispatch to.
 * cpuTargets takes the supported, compiled mask once, before any restriction. targetsIn turns a
 * mask into targets, lowest bit first. restrictTo stores a limit that currentTarget intersects
 * with that mask, and hands the same bits to Highway's dispatch.
 */
#include "dsp/SimdTargets.h"

#include <hwy/targets.h>

#include <algorithm>
#include <atomic>
#include <cctype>

namespace simd
{
namespace
{
// 0 means no limit; otherwise it holds the target bits currentTarget may choose from.
std::atomic<std::int64_t> restriction { 0 };

/** The compiled targets this CPU supports as a mask, taken before any restriction. */
std::int64_t cpuTargets()
{
    static const std::int64_t mask = []
    {
        std::int64_t bits = 0;
        for (const auto target : hwy::SupportedAndGeneratedTargets())
            bits |= target;
        return bits;
    }();
    return mask;
}

std::vector<Target> targetsIn (std::int64_t mask)
{
    // Lower bits are better targets.
    std::vector<Target> targets;
    // The loop stops once the shift reaches the sign bit, so that bit is never listed.
    for (std::int64_t bit = 1; bit > 0; bit <<= 1)
        if ((mask & bit) != 0)
            targets.push_back ({ bit, hwy::TargetName (bit) });
    return targets;
}
} // namespace

std::vector<Target> availableTargets()
{
    return targetsIn (cpuTargets());
}

Target currentTarget()
{
    const std::int64_t limit = restriction.load();
    const auto targets = targetsIn (limit != 0 ? (cpuTargets() & limit) : cpuTargets());
    return targets.empty() ? Target{} : targets.front();
}

void restrictTo (std::int64_t bits)
{
    // The static mask is filled before SetSupportedTargetsForTest narrows what Highway reports, so
    // availableTargets keeps listing every target.
    cpuTargets(); // taken while unrestricted
    restriction.store (bits);
    hwy::SetSupportedTargetsForTest (bits);
}

Target findTarget (const std::string& name)
{
    const auto lower = [] (std::string s)
    {
        std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
        return s;
    };
    for (const auto& target : availableTargets())
        if (lower (target.name) == lower (name))
            return target;
    return {};
}
} // namespace simd
