/*
 * Finds presets named on the command line and provides the presets subcommand that lists them.
 * lookUpPreset tries factory names, then the user library, then a file relative to the working
 * directory. It reports found, unknownName or badFile, with a message for bad files.
 * addPresetsCommand registers the subcommand and returns its action, which writes names to
 * standard output and the folder heading to standard error.
 */
#include "Command.h"
#include "Commands.h"
#include "presets/FactoryPresets.h"
#include "presets/UserPresetLibrary.h"

#include <CLI/CLI.hpp>

namespace cli
{
// Trims only the argument, compares regardless of case and returns the first factory preset that
// matches.
const FactoryPreset* findFactoryPreset (const juce::String& name)
{
    for (const auto& preset : factoryPresets())
        if (preset.name.equalsIgnoreCase (name.trim()))
            return &preset;
    return nullptr;
}

// Because of this order, a factory name hides a user preset with the same name, and both hide a
// file of that name in the working directory.
PresetLookup lookUpPreset (const juce::String& argument)
{
    if (const auto* factory = findFactoryPreset (argument))
        return {PresetLookup::found, *factory, {}};

    if (const auto user = UserPresetLibrary().find (argument))
    {
        auto read = readPresetFile (user->file);
        if (!read.ok)
            return {PresetLookup::badFile, {}, user->file.getFullPathName() + ": " + read.error};
        return {PresetLookup::found, std::move (read.preset), {}};
    }

    // Anything else that names a file, or looks like a path, is read as a preset file.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argument);
    // A bare word that is not an existing file counts as an unknown name. Text with '/' or the
    // preset extension that does not exist gives "no such file"; any existing path goes to
    // readPresetFile.
    const bool looksLikeAPath = argument.containsChar ('/') || argument.endsWithIgnoreCase (presetFileExtension);
    if (!looksLikeAPath && !file.existsAsFile())
        return {PresetLookup::unknownName, {}, {}};
    if (!file.exists())
        return {PresetLookup::badFile, {}, argument + ": no such file"};
    auto read = readPresetFile (file);
    if (!read.ok)
        return {PresetLookup::badFile, {}, argument + ": " + read.error};
    return {PresetLookup::found, std::move (read.preset), {}};
}

Command addPresetsCommand (CLI::App& tool)
{
    auto* command = tool.add_subcommand ("presets", "List the factory presets, then the user presets, one name a line");
    command->footer ("The twelve factory presets come first, in menu order, then the user's own presets, sorted by\n"
                     "name; before those, a heading line naming their folder goes to standard error, so that\n"
                     "standard output holds only names. A name goes to render --preset as it is written here (in\n"
                     "any case). User presets are read from\n"
                     + UserPresetLibrary::defaultFolder().getFullPathName().toStdString() + ".");

    // The action has no failure path and returns exitOk. Standard output is flushed after the
    // factory names, so the heading on standard error comes after them when both streams share a
    // terminal.
    return {command, [] (std::ostream& out, std::ostream& err)
            {
                for (const auto& preset : factoryPresets())
                    out << preset.name << "\n";
                out.flush();

                const UserPresetLibrary library;
                const auto user = library.list();
                if (!user.empty())
                {
                    err << "User presets in " << library.getFolder().getFullPathName() << ":" << std::endl;
                    for (const auto& entry : user)
                        out << entry.name << "\n";
                    out.flush();
                }
                return (int) exitOk;
            }};
}
} // namespace cli
