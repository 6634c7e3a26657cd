// Fuzz target: "tavro-glide analyze" on arbitrary bytes, which runs the plug-in's file analyzer.
// The bytes are written to one file per accepted extension (.wav, .aiff or .aif, .flac, .ogg; the
// extension picks the reader) and the tool's own command line analyses them all at once.

#include "Commands.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace
{
/** Longer inputs are cut here, so that one run stays short. */
constexpr std::size_t maxFileBytes = 32768;

/** A folder of the run's own under the system's temporary directory, removed at the end of the run. */
struct WorkFolder
{
    WorkFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("tavro-glide-fuzz-analyze-" + juce::Uuid().toString(), "", false))
    {
        dir.createDirectory();
    }
    ~WorkFolder() { dir.deleteRecursively(); }

    juce::File dir;
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const WorkFolder work;
    size = std::min (size, maxFileBytes);

    // The options vary with the input's size, so that each input always runs the same way.
    const bool json = (size & 1) != 0;
    const char* const strength = (size / 2) % 3 == 0 ? "soft" : (size / 2) % 3 == 1 ? "normal" : "deep";
    // .aif and .aiff name the same reader; one of them is enough per run.
    const char* const aiffExtension = (size / 6) % 2 == 0 ? ".aiff" : ".aif";

    juce::StringArray args{"analyze", "--strength", strength};
    if (json)
        args.add ("--json");
    args.add ("--");
    for (const auto* extension : {".wav", aiffExtension, ".flac", ".ogg"})
    {
        const auto file = work.dir.getChildFile ("input" + juce::String (extension));
        fuzz::check (file.replaceWithData (data, size), "could not write the input file");
        args.add (file.getFullPathName());
    }

    std::ostringstream out, err;
    const int status = cli::runCommandLine (args, out, err);
    // To see what the tool made of an input: TAVRO_GLIDE_FUZZ_SHOW=1 tavro_glide_fuzz_analyze FILE
    if (std::getenv ("TAVRO_GLIDE_FUZZ_SHOW") != nullptr)
        std::cerr << out.str() << err.str() << "status " << status << std::endl;
    fuzz::check (status == cli::exitOk || status == cli::exitFailed, "analyze did not end with status 0 or 1");
    fuzz::check (status == cli::exitFailed || !out.str().empty(), "analyze succeeded without printing a result");
    return 0;
}
