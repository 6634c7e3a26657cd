#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** The instruction sets the vector kernels are compiled for, and which one runs. The kernels of the
    band and grit stages are built once per instruction set; the first call picks the best one the
    CPU supports. */
namespace simd
{
struct Target
{
    std::int64_t bits = 0; // the library's target bit
    std::string name;      // for example "AVX2" or "SSSE3"; "SCALAR" is the plain code any CPU runs
};

/** Returns every compiled target this CPU can run, best first. */
std::vector<Target> availableTargets();

/** Returns the target the kernels use now. */
Target currentTarget();

/** Makes the kernels use the given target (one of availableTargets) from now on; bits 0 lifts the
    restriction and returns to the best target. For tests and benchmarks; not for the audio thread. */
void restrictTo (std::int64_t bits);

/** Returns the available target whose name matches (case-insensitive), or bits 0 when none does. */
Target findTarget (const std::string& name);
} // namespace simd
