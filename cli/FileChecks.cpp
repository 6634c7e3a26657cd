#include "FileChecks.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace cli
{
namespace
{
/** The path with every symbolic link and "." or ".." resolved, as far as the path exists; the part
    that does not exist yet is appended as written. */
juce::String resolvedPath (const juce::File& file)
{
    juce::String missingTail;
    for (auto existing = file;; existing = existing.getParentDirectory())
    {
        char resolved[PATH_MAX];
        if (realpath (existing.getFullPathName().toRawUTF8(), resolved) != nullptr)
            return juce::String::fromUTF8 (resolved) + missingTail;
        if (existing.isRoot())
            return file.getFullPathName();
        missingTail = "/" + existing.getFileName() + missingTail;
    }
}
} // namespace

juce::String problemOpeningForReading (const juce::File& file)
{
    if (!file.exists())
        return "no such file";
    if (file.isDirectory())
        return "is a folder";

    juce::FileInputStream stream (file);
    if (stream.failedToOpen())
        return stream.getStatus().getErrorMessage();
    return {};
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat statA
    {
    };
    struct stat statB
    {
    };
    if (stat (a.getFullPathName().toRawUTF8(), &statA) == 0 && stat (b.getFullPathName().toRawUTF8(), &statB) == 0)
        return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
    return resolvedPath (a) == resolvedPath (b);
}
} // namespace cli
