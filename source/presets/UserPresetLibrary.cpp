#include "presets/UserPresetLibrary.h"

#include <algorithm>

namespace
{
constexpr int maxStemLength = 64;

bool isFactoryName (const juce::String& name)
{
    return std::any_of (factoryPresets().begin(), factoryPresets().end(),
                        [&] (const FactoryPreset& preset) { return preset.name.equalsIgnoreCase (name); });
}

/** FNV-1a of the name's UTF-8 in lower case, as eight hex digits: names that differ only in the
    characters a file name leaves out still get different files, and the same name always the same. */
juce::String nameHash (const juce::String& name)
{
    juce::uint32 hash = 2166136261u;
    const auto lowered = name.toLowerCase(); // kept alive: the loop walks its bytes
    for (const auto* p = lowered.toRawUTF8(); *p != 0; ++p)
        hash = (hash ^ (juce::uint8) *p) * 16777619u;
    return juce::String::toHexString ((int) hash).paddedLeft ('0', 8);
}

bool isPlainFileNameCharacter (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
           || c == ' ';
}
} // namespace

UserPresetLibrary::UserPresetLibrary (juce::File folderToUse) : folder (std::move (folderToUse)) {}

juce::File UserPresetLibrary::defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quorvale Audio")
        .getChildFile ("Tavro Glide")
        .getChildFile ("Presets");
}

juce::File UserPresetLibrary::fileFor (const juce::String& name) const
{
    const auto normalised = normalisedPresetName (name);
    juce::String stem;
    for (auto p = normalised.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isPlainFileNameCharacter (c))
            stem += c;
        else if (!stem.endsWithChar ('_'))
            stem += '_';
    }
    // No leading dash (it reads as an option in a shell), no blanks or stand-ins at the ends.
    stem = stem.trimCharactersAtStart ("-_ ").trimCharactersAtEnd ("_ ");
    if (stem.length() > maxStemLength)
        stem = stem.substring (0, maxStemLength).trimCharactersAtEnd ("_ ");
    if (stem != normalised)
        stem = (stem.isEmpty() ? juce::String ("preset") : stem) + "-" + nameHash (normalised);
    return folder.getChildFile (stem + presetFileExtension);
}

std::vector<UserPresetEntry> UserPresetLibrary::readAll() const
{
    std::vector<UserPresetEntry> entries;
    if (!folder.isDirectory())
        return entries;

    auto files = folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false,
                                        juce::String ("*") + presetFileExtension);
    files.sort(); // by path, so that which of two same-named files is listed does not depend on the system
    for (const auto& file : files)
        if (auto read = readPresetFile (file); read.ok)
            entries.push_back ({read.preset.name, file});
    return entries;
}

std::vector<UserPresetEntry> UserPresetLibrary::list() const
{
    std::vector<UserPresetEntry> entries;
    for (auto& entry : readAll())
    {
        const bool listed = std::any_of (entries.begin(), entries.end(), [&] (const UserPresetEntry& e)
                                         { return e.name.equalsIgnoreCase (entry.name); });
        if (!listed)
            entries.push_back (std::move (entry));
    }
    std::stable_sort (entries.begin(), entries.end(), [] (const UserPresetEntry& a, const UserPresetEntry& b)
                      { return a.name.compareNatural (b.name, false) < 0; });
    return entries;
}

std::optional<UserPresetEntry> UserPresetLibrary::find (const juce::String& name) const
{
    const auto wanted = normalisedPresetName (name);
    for (auto& entry : list())
        if (entry.name.equalsIgnoreCase (wanted))
            return entry;
    return std::nullopt;
}

bool UserPresetLibrary::contains (const juce::String& name) const
{
    return find (name).has_value();
}

juce::Result UserPresetLibrary::save (const juce::String& name, const PresetSettings& settings) const
{
    const auto normalised = normalisedPresetName (name);
    if (normalised.isEmpty())
        return juce::Result::fail ("A preset needs a name");
    if (isFactoryName (normalised))
        return juce::Result::fail (normalised.quoted() + " is the name of a factory preset");

    // A file of this name that holds another preset (or none that can be read) is left alone: the
    // new one goes beside it under a numbered name.
    auto target = fileFor (normalised);
    for (int number = 2; target.exists(); ++number)
    {
        const auto existing = readPresetFile (target);
        if (existing.ok && existing.preset.name.equalsIgnoreCase (normalised))
            break;
        const auto plain = fileFor (normalised);
        target = plain.getSiblingFile (plain.getFileNameWithoutExtension() + "-" + juce::String (number)
                                       + presetFileExtension);
    }

    if (auto written = writePresetFile (target, normalised, settings); written.failed())
        return written;

    // The same name in another case, or in a file of an earlier naming, is replaced too.
    for (const auto& entry : readAll())
        if (entry.name.equalsIgnoreCase (normalised) && entry.file != target)
            entry.file.deleteFile();
    return juce::Result::ok();
}

juce::Result UserPresetLibrary::remove (const juce::String& name) const
{
    const auto wanted = normalisedPresetName (name);
    bool found = false;
    for (const auto& entry : readAll())
    {
        if (!entry.name.equalsIgnoreCase (wanted))
            continue;
        found = true;
        if (!entry.file.deleteFile())
            return juce::Result::fail ("Can't delete " + entry.file.getFullPathName());
    }
    return found ? juce::Result::ok() : juce::Result::fail ("There is no user preset named " + wanted.quoted());
}
