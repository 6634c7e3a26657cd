#include "dsp/SimdTargets.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstring>
#include <iostream>
#include <string>

namespace
{
/** Takes "--simd_target=NAME" (for example SSSE3 or SCALAR) out of the arguments and restricts the
    vector kernels to that target; without it the best target for the CPU runs. Returns false for
    a target this CPU or build does not have. */
bool applySimdTarget (int& argc, char** argv)
{
    const char* flag = "--simd_target=";
    int kept = 1;
    bool ok = true;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp (argv[i], flag, std::strlen (flag)) != 0)
        {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string name = argv[i] + std::strlen (flag);
        const auto target = simd::findTarget (name);
        if (target.bits == 0)
        {
            std::cerr << "unknown or unavailable target " << name << "; available:";
            for (const auto& t : simd::availableTargets())
                std::cerr << ' ' << t.name;
            std::cerr << '\n';
            ok = false;
        }
        simd::restrictTo (target.bits);
    }
    argc = kept;
    argv[argc] = nullptr;
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (!applySimdTarget (argc, argv))
        return 1;
    benchmark::AddCustomContext ("simd_target", simd::currentTarget().name);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
