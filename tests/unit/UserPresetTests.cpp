// User presets: the preset file (written, read, refused) and the library of them in the user's
// preset folder, driven without a window.
#include "presets/PresetFile.h"
#include "presets/ProcessorSettings.h"
#include "presets/UserPresetLibrary.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <set>

namespace
{
/** A folder under the system's temporary directory, removed with everything in it. */
struct TempFolder
{
    // The Uuid in the name gives each instance its own folder, and getNonexistentChildFile picks
    // another name if that one is ever taken, so no test sees files another test left behind.
    TempFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("tavro-glide-presets-" + juce::Uuid().toString(), "", false))
    {
        dir.createDirectory();
    }
    // Deleting recursively in the destructor clears everything a test wrote, even when an ASSERT
    // ends the test early.
    ~TempFolder() { dir.deleteRecursively(); }

    /** Every name in the folder, hidden ones included, sorted. */
    juce::StringArray names() const
    {
        // Only the top level is searched, so a file written into a subfolder shows up as that
        // subfolder's name alone.
        juce::StringArray result;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
            result.add (f.getFileName());
        // A case-sensitive sort gives the same order whatever order the file system lists in, so
        // the result can be compared with a fixed StringArray.
        result.sort (false);
        return result;
    }

    juce::File dir;
};

/** Loads a preset as the window and the command line do: every parameter back to its default,
    then each setting by ID (unknown IDs skipped, values clamped by the parameter's range). */
void loadPreset (TavroGlideProcessor& processor, const FactoryPreset& preset)
{
    // Resetting first means a parameter the preset does not mention ends at its default, not at
    // whatever the processor held; without it the reused processor in the round-trip test would
    // keep values of its own. Parameters that are not ranged have no default here and are left as
    // they are.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
    // getParameter returns null for an ID the processor lacks, which is how unknown IDs are
    // skipped; convertTo0to1 maps a plain value onto 0..1 within the range, so b2_gain 99 becomes
    // 1.0 and out -FLT_MAX becomes 0.0, as the clamping test checks.
    for (const auto& [id, value] : preset.settings)
        if (auto* parameter = processor.apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Every parameter set to a random normalised value, as a host's automation could leave it. */
void randomise (TavroGlideProcessor& processor, unsigned seed)
{
    // A fixed seed makes each setup the same on every run, so a failure under "setup 7" can be
    // repeated.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // Raw uniform values land between a choice's steps and off a switch's 0 or 1, which is what a
    // preset must survive.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (unit (rng));
}

// Values come in the processor's parameter order and are compared as whole vectors with ==, so any
// difference in any bit of any parameter fails.
std::vector<float> normalisedValues (TavroGlideProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

/** The normalised values as the processor reads them: a switch keeps whatever value a host wrote
    (0.6 is on, as anything above one half), which a preset, holding 0 or 1, gives back as exactly
    0 or 1. */
std::vector<float> effectiveNormalisedValues (TavroGlideProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
    {
        const float value = parameter->getValue();
        // Only switches are folded: 0.6 gives 1.0, 0.3 gives 0.0, and exactly 0.5 gives 0.0
        // because the test is strictly greater. Every other parameter keeps its raw value.
        values.push_back (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr ? (value > 0.5f ? 1.0f : 0.0f)
                                                                                         : value);
    }
    return values;
}

// Names are kept in the order list() returns them, so tests that compare these vectors check the
// order as well as the contents.
std::vector<juce::String> listedNames (const UserPresetLibrary& library)
{
    std::vector<juce::String> names;
    for (const auto& entry : library.list())
        names.push_back (entry.name);
    return names;
}

// The size is passed explicitly, so bytes after an embedded NUL, as in the audio file case, still
// reach the reader.
PresetFileResult readText (const std::string& text)
{
    return readPresetData (text.data(), text.size());
}

// The parameters text is spliced in unchanged, so a case can put one bad value into an otherwise
// valid file and expect a message about that value alone.
std::string goodFile (const std::string& parameters = "\"b2_on\": 1, \"b2_gain\": -4.5")
{
    return "{\"product\": \"Tavro Glide\", \"format\": 1, \"name\": \"Good\", \"parameters\": {" + parameters + "}}";
}
} // namespace

//==============================================================================
TEST (UserPresetFile, SavedSetupGivesAFreshProcessorEveryValueBitForBit)
{
    TempFolder temp;
    const UserPresetLibrary library (temp.dir);
    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        SCOPED_TRACE ("setup " + std::to_string (seed));
        TavroGlideProcessor original;
        randomise (original, seed);

        // The same name is saved on each pass; saving a name again replaces its preset, so find
        // returns this pass's file.
        ASSERT_TRUE (library.save ("Setup", currentSettings (original)).wasOk());
        const auto entry = library.find ("Setup");
        ASSERT_TRUE (entry.has_value());
        const auto read = readPresetFile (entry->file);
        ASSERT_TRUE (read.ok) << read.error;
        EXPECT_EQ (read.preset.name, "Setup");
        // One setting per parameter: nothing is left out or duplicated.
        EXPECT_EQ ((int) read.preset.settings.size(), original.getParameters().size());

        // Loaded into a fresh processor and over one left somewhere else entirely.
        TavroGlideProcessor fresh, used;
        // seed + 1000 never equals one of the seeds 1 to 20, so this processor starts different
        // from the one saved and loading must overwrite every value.
        randomise (used, seed + 1000);
        loadPreset (fresh, read.preset);
        loadPreset (used, read.preset);
        // The file holds switches as 0 or 1, so the loaded processors match the effective values,
        // not the raw ones the original still holds.
        const auto expected = effectiveNormalisedValues (original);
        EXPECT_EQ (normalisedValues (fresh), expected);
        EXPECT_EQ (normalisedValues (used), expected);
        EXPECT_EQ (currentSettings (fresh), currentSettings (original));
    }
}

TEST (UserPresetFile, IsReadableJsonWithProductFormatNameAndPlainValuesByID)
{
    TavroGlideProcessor processor;
    setParameter (processor, "b2_on", 1);
    setParameter (processor, "b2_type", 4);
    setParameter (processor, "b2_freq", 2500);
    setParameter (processor, "b2_q", 1.414f);
    setParameter (processor, "out", -6);
    // Quotes and a slash in the name check that the writer escapes what JSON needs and that
    // parsing gives back the exact name.
    const auto text = presetFileText (juce::String::fromUTF8 ("Vocal \"Air\" / \xc3\x9cn\xc3\xaf" "code"), currentSettings (processor));

    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (text, parsed).wasOk()) << text;
    EXPECT_EQ (parsed["product"].toString(), "Tavro Glide");
    // The format must be written as an integer; 1.0 would fail isInt.
    EXPECT_TRUE (parsed["format"].isInt());
    EXPECT_EQ ((int) parsed["format"], 1);
    EXPECT_EQ (parsed["name"].toString(), juce::String::fromUTF8 ("Vocal \"Air\" / \xc3\x9cn\xc3\xaf" "code"));
    auto* parameters = parsed["parameters"].getDynamicObject();
    ASSERT_NE (parameters, nullptr);
    // One property per parameter, the same count as the processor has.
    EXPECT_EQ (parameters->getProperties().size(), processor.getParameters().size());
    // In the processor's order, in the parameters' own units, in the fewest digits that read back.
    EXPECT_EQ (parameters->getProperties().getName (0).toString(), "b0_on");
    EXPECT_TRUE (text.contains ("\"b2_type\": 4,")) << text;
    EXPECT_TRUE (text.contains ("\"b2_freq\": 2500,")) << text;
    // 1.414f has no exact binary value; the writer prints 1.414, the shortest text that reads back
    // to the same float, and whole numbers such as 2500 get no decimal point.
    EXPECT_TRUE (text.contains ("\"b2_q\": 1.414,")) << text;
    EXPECT_TRUE (text.contains ("\"out\": -6,")) << text;
    // mix is not set in this test, so it holds its default value; the newline before and after
    // shows each setting on a line of its own.
    EXPECT_TRUE (text.contains ("\n    \"mix\": 100,\n")) << text; // one setting a line
}

TEST (UserPresetFile, BadFilesAreRefusedEachWithItsMessage)
{
    // A real file cut at half its length stands for a write that stopped midway; the expected
    // message gives where the parser ran out of text.
    const std::string whole = presetFileText ("Half", {{"b0_on", 1.0f}, {"b0_freq", 40.0f}}).toStdString();
    // This file has no parameters object, yet it must be refused as newer, not as having no
    // values, so the format check comes before the parameter checks.
    const std::string newer = "{\"product\": \"Tavro Glide\", \"format\": 2, \"name\": \"Next\", \"layers\": []}";
    // 5000 open brackets without an end must be refused with a damaged message.
    const std::string deep = "{\"product\": \"Tavro Glide\", \"format\": 1, \"name\": \"x\", \"parameters\": {\"a\": "
                             + std::string (5000, '[');
    // sizeof minus one drops the array's terminator; the embedded NULs mean the string must be
    // built with this length, since a plain char pointer would stop at the first NUL.
    const char wav[] = "RIFF\x24\0\0\0WAVEfmt ";
    struct Case
    {
        const char* what;
        std::string bytes;
        juce::String message;
    };
    // Several cases fix the order of checks: the too-large file is all spaces yet reports its
    // size, so size comes before the blank check; format given as text counts as no format; 1e999
    // overflows to infinity and is refused as not a number; JSON with no product, an array and
    // non-JSON bytes all get the same not-a-preset message.
    const Case cases[] = {
        {"empty", "", "This preset file is empty"},
        {"blank", " \n\t\n", "This preset file is empty"},
        {"cut off halfway", whole.substr (0, whole.size() / 2),
         "This preset file is damaged (line 4, column 16: unexpected EOF in string constant)"},
        {"broken JSON", "{\"product\": \"Tavro Glide\",, }",
         "This preset file is damaged (line 1, column 27: expected a property name in double-quotes)"},
        {"not UTF-8", "{\"product\": \"Tavro Glide\", \"name\": \"\xff\xfe\"}", "This preset file is damaged (not UTF-8 text)"},
        {"nested without end", deep, "This preset file is damaged (nested too deeply, or a number too long or without digits)"},
        {"a number too long", goodFile ("\"out\": 1234567890123456789012"),
         "This preset file is damaged (nested too deeply, or a number too long or without digits)"},
        {"an exponent too long", goodFile ("\"out\": 1e12345678901"),
         "This preset file is damaged (nested too deeply, or a number too long or without digits)"},
        {"a minus sign before a string of digits", goodFile ("\"out\": -\"12345678901234567890123\""),
         "This preset file is damaged (nested too deeply, or a number too long or without digits)"},
        {"a minus sign before a point", goodFile ("\"out\": -.12345678901234567890123"),
         "This preset file is damaged (nested too deeply, or a number too long or without digits)"},
        {"no name", "{\"product\": \"Tavro Glide\", \"format\": 1, \"parameters\": {}}", "This preset file is damaged (no name)"},
        {"a blank name", "{\"product\": \"Tavro Glide\", \"format\": 1, \"name\": \" \\t \", \"parameters\": {}}",
         "This preset file is damaged (no name)"},
        {"no format", "{\"product\": \"Tavro Glide\", \"name\": \"x\", \"parameters\": {}}",
         "This preset file is damaged (no format version)"},
        {"format as text", "{\"product\": \"Tavro Glide\", \"format\": \"1\", \"name\": \"x\", \"parameters\": {}}",
         "This preset file is damaged (no format version)"},
        {"no values", "{\"product\": \"Tavro Glide\", \"format\": 1, \"name\": \"x\"}",
         "This preset file is damaged (no parameter values)"},
        {"a value as text", goodFile ("\"b2_gain\": \"loud\""),
         "This preset file is damaged (the value of \"b2_gain\" is not a number)"},
        {"an infinite value", goodFile ("\"b2_gain\": 1e999"),
         "This preset file is damaged (the value of \"b2_gain\" is not a number)"},
        {"another product", "{\"product\": \"Other EQ\", \"format\": 1, \"name\": \"x\", \"parameters\": {}}",
         "This preset is for \"Other EQ\", not for Tavro Glide"},
        {"JSON without a product", "{\"name\": \"x\", \"parameters\": {}}", "This file is not a Tavro Glide preset"},
        {"a JSON array", "[1, 2, 3]", "This file is not a Tavro Glide preset"},
        {"an audio file", std::string (wav, sizeof (wav) - 1), "This file is not a Tavro Glide preset"},
        {"a newer format", newer, "This preset was saved by a newer version of Tavro Glide"},
        {"too large", std::string (maxPresetFileBytes + 1, ' '), "This file is too large to be a Tavro Glide preset"},
    };
    // Every case must fail with exactly its message; SCOPED_TRACE names the case that did not.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto read = readText (c.bytes);
        EXPECT_FALSE (read.ok);
        EXPECT_EQ (read.error, c.message);
        // A refused read carries an empty preset, so a caller that loads read.preset without
        // checking ok loads nothing.
        EXPECT_TRUE (read.preset.name.isEmpty());
        EXPECT_TRUE (read.preset.settings.empty());
    }
}

TEST (UserPresetFile, UnknownIDsAreKeptForTheLoaderToSkipAndValuesOutOfRangeAreClamped)
{
    // The reader keeps what it can: true reads as 1, the unknown b9_gain stays, 99 stays out of
    // range, and -1e300, below the float range, becomes the lowest float rather than infinity.
    const auto read = readText (goodFile ("\"b2_on\": true, \"b9_gain\": 3, \"b2_gain\": 99, \"out\": -1e300, "
                                          "\"b2_type\": 4"));
    ASSERT_TRUE (read.ok) << read.error;
    // Clamping is not the reader's job: values stay as written until a loader maps them into a
    // parameter's range.
    const PresetSettings expected{
        {"b2_on", 1.0f}, {"b9_gain", 3.0f}, {"b2_gain", 99.0f}, {"out", -std::numeric_limits<float>::max()}, {"b2_type", 4.0f}};
    EXPECT_EQ (read.preset.settings, expected);

    TavroGlideProcessor processor;
    // Loading drops b9_gain, since the processor has no such parameter, and clamps the two values
    // out of range.
    loadPreset (processor, read.preset);
    auto* gain = processor.apvts.getParameter ("b2_gain");
    auto* out = processor.apvts.getParameter ("out");
    EXPECT_EQ (getParameter (processor, "b2_on"), 1.0f);
    EXPECT_EQ (getParameter (processor, "b2_type"), 4.0f);
    // b2_gain 99 lies above its range, so it sits at the top (1.0); out -FLT_MAX sits at the
    // bottom (0.0).
    EXPECT_EQ (gain->getValue(), 1.0f);
    EXPECT_EQ (out->getValue(), 0.0f);
}

TEST (UserPresetFile, AFailedWriteLeavesNoFileAndReportsIt)
{
    TempFolder temp;
    // The folder to write into is a file.
    temp.dir.getChildFile ("Presets").replaceWithText ("in the way");
    const auto target = temp.dir.getChildFile ("Presets").getChildFile ("x.tgpreset");
    // The write must fail, and the folder check after it shows no temporary or partial file was
    // left beside the blocking file.
    EXPECT_TRUE (writePresetFile (target, "x", {{"out", 1.0f}}).failed());
    EXPECT_EQ (temp.names(), juce::StringArray ("Presets"));

    // A name of only whitespace counts as no name.
    EXPECT_EQ (writePresetFile (temp.dir.getChildFile ("y.tgpreset"), " \n ", {}).getErrorMessage(), "A preset needs a name");
    // A NaN value is refused before anything is written, and the message names its parameter ID.
    EXPECT_EQ (writePresetFile (temp.dir.getChildFile ("y.tgpreset"), "y", {{"out", std::nanf ("")}}).getErrorMessage(),
               "The value of \"out\" is not a number");
    // Neither refused write created y.tgpreset.
    EXPECT_EQ (temp.names(), juce::StringArray ("Presets"));
}

//==============================================================================
TEST (UserPresetLibrary, OddNamesGetPlainFilesInsideTheFolderAndAreListedAsTyped)
{
    TempFolder temp;
    const auto folder = temp.dir.getChildFile ("Presets");
    // The folder does not exist yet; saving creates it, as the check of temp.names() further down
    // shows.
    const UserPresetLibrary library (folder);
    // 30 copies of the 15-character phrase, less the trailing space, give 449 characters; the copy
    // with "!" added differs only at its end, so the two can share a file name only if nothing
    // tells them apart.
    const juce::String longName = juce::String::repeatedString ("Very long name ", 30).trimEnd();
    const juce::String names[] = {
        "Lead/Vocal",      "Lead\\Vocal", "../../escape", "..",   ".hidden",     "-dash",        "a?b",
        "a*b",             "Take 10",     "take 2",       "Plain", longName,      longName + "!",
        juce::String::fromUTF8 ("\xc3\x9cn\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9 Vox"), // Ünïcødé Vox
        juce::String::fromUTF8 ("\xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab"), // ボーカル
        juce::String::fromUTF8 ("\xe3\x82\xae\xe3\x82\xbf\xe3\x83\xbc"),               // ギター
    };
    for (const auto& name : names)
        ASSERT_TRUE (library.save (name, {{"out", 1.0f}}).wasOk()) << name;

    std::vector<juce::String> expected (std::begin (names), std::end (names));
    // Natural order without case: "take 2" comes before "Take 10" because numbers compare by
    // value, 2 before 10.
    std::sort (expected.begin(), expected.end(),
               [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; });
    EXPECT_EQ (listedNames (library), expected);
    // The entry at the index of "take 2" in the sorted names keeps its lower-case spelling, so
    // listing shows names as typed, not as stored in the file name.
    EXPECT_EQ (library.list()[(size_t) std::distance (expected.begin(), std::find (expected.begin(), expected.end(), "take 2"))].name,
               "take 2");

    // Every file plain, visible, directly in the folder, and each name its own.
    std::set<juce::String> files;
    for (const auto& entry : library.list())
    {
        SCOPED_TRACE (entry.name);
        // Every file sits directly in the folder, "../../escape" and ".." included.
        EXPECT_EQ (entry.file.getParentDirectory(), folder);
        const auto fileName = entry.file.getFileName();
        EXPECT_TRUE (fileName.endsWith (".tgpreset"));
        EXPECT_FALSE (fileName.startsWithChar ('.'));
        EXPECT_FALSE (fileName.startsWithChar ('-'));
        // File names hold only ASCII letters, digits, hyphen, underscore, space and point,
        // whatever the name held.
        EXPECT_TRUE (fileName.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_ ."));
        // 64 + 9 + 9 is 82 characters; the 449-character name must fit within it too.
        EXPECT_LE (fileName.length(), 64 + 9 + 9);
        files.insert (fileName);
        // contains ignores case: every upper-case form finds its preset.
        EXPECT_TRUE (library.contains (entry.name.toUpperCase()));
    }
    // As many distinct file names as presets: no two names share a file.
    EXPECT_EQ (files.size(), std::size (names));
    // The folder holds exactly one file per preset, so no temporary file survives a save.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), (int) std::size (names))
        << "no temporary file is left, and nothing went elsewhere";
    EXPECT_EQ (temp.names(), juce::StringArray ("Presets"));

    // A plain name keeps its plain file name; others lose what a file name can't hold and gain a hash.
    EXPECT_EQ (library.find ("plain")->file.getFileName(), "Plain.tgpreset");
    // The slash is replaced with an underscore, and a hyphen and hash follow to keep this name
    // apart from others that reduce to the same characters.
    EXPECT_EQ (library.find ("Lead/Vocal")->file.getFileName(), "Lead_Vocal-c555a8f1.tgpreset");
    // ".." leaves nothing a file name can use, so its file name starts with "preset" before the
    // hyphen.
    EXPECT_EQ (library.find ("..")->file.getFileName().upToFirstOccurrenceOf ("-", false, false), "preset");
}

TEST (UserPresetLibrary, NamesAreTrimmedAndKeepToOneLine)
{
    TempFolder temp;
    const UserPresetLibrary library (temp.dir);
    // Leading and trailing spaces are cut, and the newline and tab each become a single space.
    ASSERT_TRUE (library.save ("  Two\nLines\tand a tab  ", {}).wasOk());
    EXPECT_EQ (listedNames (library), std::vector<juce::String> {"Two Lines and a tab"});
    // contains trims and ignores case, as save does.
    EXPECT_TRUE (library.contains ("two lines and a tab "));
}

TEST (UserPresetLibrary, SavingANameAgainInAnyCaseReplacesItsPreset)
{
    TempFolder temp;
    const UserPresetLibrary library (temp.dir);
    ASSERT_TRUE (library.save ("Vocal", {{"out", 1.0f}}).wasOk());
    ASSERT_TRUE (library.save ("Lead/Vocal", {{"out", 2.0f}}).wasOk());
    // "VOCAL" replaces "Vocal", and the list shows the latest spelling.
    ASSERT_TRUE (library.save ("VOCAL", {{"out", 3.0f}}).wasOk());
    ASSERT_TRUE (library.save ("lead/vocal", {{"out", 4.0f}}).wasOk());

    // Two presets remain, sorted without regard to case: "lead/vocal" before "VOCAL".
    EXPECT_EQ (listedNames (library), (std::vector<juce::String> {"lead/vocal", "VOCAL"}));
    EXPECT_EQ (readPresetFile (library.find ("vocal")->file).preset.settings, (PresetSettings {{"out", 3.0f}}));
    EXPECT_EQ (readPresetFile (library.find ("Lead/Vocal")->file).preset.settings, (PresetSettings {{"out", 4.0f}}));
    // Replacing removes the old file as well, so only two files remain even where the file system
    // tells case apart.
    EXPECT_EQ (temp.names().size(), 2);
}

TEST (UserPresetLibrary, AnotherPresetsFileUnderTheSameFileNameIsLeftAlone)
{
    TempFolder temp;
    const UserPresetLibrary library (temp.dir);
    // A file copied in by hand under the name "a/b" would be saved to, holding another preset.
    const auto clash = library.fileFor ("a/b");
    ASSERT_TRUE (writePresetFile (clash, "Someone else's", {{"out", 1.0f}}).wasOk());
    // And a damaged one where its numbered alternative would go.
    const auto numbered = clash.getSiblingFile (clash.getFileNameWithoutExtension() + "-2.tgpreset");
    numbered.replaceWithText ("{ damaged");

    // The save must pass over the file holding another preset and the unreadable "-2" file, so it
    // lands on "-3" and overwrites neither.
    ASSERT_TRUE (library.save ("a/b", {{"out", 2.0f}}).wasOk());
    EXPECT_EQ (listedNames (library), (std::vector<juce::String> {"a/b", "Someone else's"}));
    EXPECT_EQ (library.find ("a/b")->file.getFileName(), clash.getFileNameWithoutExtension() + "-3.tgpreset");
    EXPECT_EQ (readPresetFile (clash).preset.name, "Someone else's");
    EXPECT_EQ (numbered.loadFileAsString(), "{ damaged");
}

TEST (UserPresetLibrary, ListsOnlyReadablePresetsAndLeavesTheRestUntouched)
{
    TempFolder temp;
    const UserPresetLibrary library (temp.dir);
    ASSERT_TRUE (library.save ("Good", {}).wasOk());
    // None of these may be listed: empty, cut off, another product, a newer format, a hidden file
    // even though valid, and another extension even though valid.
    const std::pair<const char*, std::string> others[] = {
        {"empty.tgpreset", ""},
        {"damaged.tgpreset", "{\"product\": \"Tavro Glide\", \"format\": 1, \"name\": \"Dam"},
        {"foreign.tgpreset", "{\"product\": \"Other EQ\", \"format\": 1, \"name\": \"Foreign\", \"parameters\": {}}"},
        {"newer.tgpreset", "{\"product\": \"Tavro Glide\", \"format\": 9, \"name\": \"Newer\", \"parameters\": {}}"},
        {".hidden.tgpreset", goodFile()},
        {"other-extension.json", goodFile()},
    };
    for (const auto& [name, bytes] : others)
        temp.dir.getChildFile (name).replaceWithData (bytes.data(), bytes.size());

    EXPECT_EQ (listedNames (library), std::vector<juce::String> {"Good"});
    // A file's preset counts only if the library lists it, whatever name the file holds.
    EXPECT_FALSE (library.contains ("Foreign"));
    // remove finds presets only among those listed, so "Newer" is reported as missing though its
    // file exists, and the file stays.
    EXPECT_EQ (library.remove ("Newer").getErrorMessage(), "There is no user preset named \"Newer\"");
    // Every file the library refused keeps its exact bytes.
    for (const auto& [name, bytes] : others)
    {
        juce::MemoryBlock now;
        temp.dir.getChildFile (name).loadFileAsData (now);
        EXPECT_EQ (now, juce::MemoryBlock (bytes.data(), bytes.size())) << name;
    }
}

TEST (UserPresetLibrary, RemoveDeletesThePresetOfThatNameOnly)
{
    TempFolder temp;
    const UserPresetLibrary library (temp.dir);
    for (const auto* name : {"One", "Two", "Three/Four"})
        ASSERT_TRUE (library.save (name, {}).wasOk());

    // remove ignores case, like find, and works on names whose files carry a hash.
    EXPECT_TRUE (library.remove ("three/FOUR").wasOk());
    EXPECT_TRUE (library.remove ("one").wasOk());
    EXPECT_EQ (listedNames (library), std::vector<juce::String> {"Two"});
    // A second removal of the same name fails.
    EXPECT_TRUE (library.remove ("One").failed());
    // Only Two's file remains, so removal deletes the file, not just the entry.
    EXPECT_EQ (temp.names(), juce::StringArray ("Two.tgpreset"));
}

TEST (UserPresetLibrary, RefusesEmptyNamesAndTheFactoryPresetsNames)
{
    TempFolder temp;
    const UserPresetLibrary library (temp.dir);
    // The name is trimmed before the check, so spaces alone give the no-name message.
    EXPECT_EQ (library.save ("   ", {}).getErrorMessage(), "A preset needs a name");
    // The message quotes the name as it was typed.
    EXPECT_EQ (library.save ("vocal punch", {}).getErrorMessage(), "\"vocal punch\" is the name of a factory preset");
    // A refused save writes nothing, not even the folder.
    EXPECT_TRUE (temp.names().isEmpty());
    EXPECT_TRUE (library.list().empty());
}

TEST (UserPresetLibrary, DefaultFolderIsTheVendorsAndProductsFolderInTheUsersConfiguration)
{
    const auto folder = UserPresetLibrary::defaultFolder();
    EXPECT_EQ (folder.getFullPathName(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                   .getChildFile ("Quorvale Audio/Tavro Glide/Presets")
                   .getFullPathName());
    // A library built with no folder uses defaultFolder.
    EXPECT_EQ (UserPresetLibrary().getFolder(), folder);
}
