#include "Command.h"
#include "Commands.h"
#include "presets/FactoryPresets.h"

#include <CLI/CLI.hpp>

namespace cli
{
const FactoryPreset* findFactoryPreset (const juce::String& name)
{
    for (const auto& preset : factoryPresets())
        if (preset.name.equalsIgnoreCase (name.trim()))
            return &preset;
    return nullptr;
}

Command addPresetsCommand (CLI::App& tool)
{
    auto* command =
        tool.add_subcommand ("presets", "List the factory presets, one name a line, in menu order");
    command->footer ("A name goes to render --preset as it is written here (in any case).");

    return {command, [] (std::ostream& out, std::ostream&)
            {
                for (const auto& preset : factoryPresets())
                    out << preset.name << "\n";
                out.flush();
                return (int) exitOk;
            }};
}
} // namespace cli
