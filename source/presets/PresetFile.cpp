#include "presets/PresetFile.h"
#include "processor/Utf8Text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace
{
const juce::String notAPreset = "This file is not a Tavro Glide preset";

juce::String damaged (const juce::String& what)
{
    return "This preset file is damaged (" + what + ")";
}

PresetFileResult refused (const juce::String& message)
{
    return {false, message, {}};
}

bool isControlCharacter (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

/** The fewest decimal digits that read back as the same float (std::to_chars picks them, and
    writes no locale's decimal comma). A reader takes the number as a double first and rounds that
    to a float; should the two roundings ever land elsewhere, the float is written as the double
    it is, which reads back exactly. */
juce::String numberText (float value)
{
    char buffer[64];
    auto* end = std::to_chars (buffer, buffer + sizeof (buffer), value).ptr;
    double readBack = 0.0;
    std::from_chars (buffer, end, readBack);
    if ((float) readBack != value)
        end = std::to_chars (buffer, buffer + sizeof (buffer), (double) value).ptr;
    return juce::String (buffer, (size_t) (end - buffer));
}

bool isAsciiWhitespace (char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/** JUCE's JSON parser recurses once per level of nesting, and it collects a number's whole part
    and its exponent in fixed-size integers without a bound: a run of more than 18 digits, or an
    exponent of more than 9, overflows them, and so does a run of digits after a minus sign that
    is not followed by a digit (the parser takes whatever follows the sign as the first digit).
    A preset nests two levels and holds short numbers, so text outside strings that nests deeper,
    has longer digit runs or a minus sign without a digit after it (invalid JSON anyway) is refused
    before the parser sees it. Strings are skipped as the parser reads them (either quote, backslash
    escapes), so brackets and digits in a preset's name do not count. */
bool withinParserLimits (const char* text, std::size_t size)
{
    constexpr int maxDepth = 8, maxDigits = 18, maxExponentDigits = 9;
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    int depth = 0, digits = 0;
    bool exponent = false;
    char quote = 0, previous = 0, beforePrevious = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (quote != 0)
        {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == quote)
                quote = 0;
            continue;
        }

        const bool afterExponentMark = previous == 'e' || previous == 'E';
        if (isDigit (c))
        {
            if (digits == 0)
                exponent = afterExponentMark
                           || ((previous == '+' || previous == '-') && (beforePrevious == 'e' || beforePrevious == 'E'));
            if (++digits > (exponent ? maxExponentDigits : maxDigits))
                return false;
        }
        else
        {
            digits = 0;
            if (c == '"' || c == '\'')
                quote = c;
            else if ((c == '{' || c == '[') && ++depth > maxDepth)
                return false;
            else if (c == '}' || c == ']')
                --depth;
            else if (c == '-' && !afterExponentMark)
            {
                auto next = i + 1;
                while (next < size && isAsciiWhitespace (text[next]))
                    ++next;
                if (next == size || !isDigit (text[next]))
                    return false;
            }
        }
        beforePrevious = previous;
        previous = c;
    }
    return true;
}

/** "3:17: error: Expected ',' or '}'" from JUCE's parser as "line 3, column 17: expected ',' or '}'". */
juce::String parseErrorText (const juce::String& message)
{
    const auto position = message.upToFirstOccurrenceOf (": error: ", false, false);
    auto what = message.fromFirstOccurrenceOf (": error: ", false, false);
    if (what.isEmpty() || !position.containsChar (':'))
        return "not valid JSON";
    what = what.substring (0, 1).toLowerCase() + what.substring (1);
    return "line " + position.upToFirstOccurrenceOf (":", false, false) + ", column "
           + position.fromFirstOccurrenceOf (":", false, false) + ": " + what;
}

/** A JSON number or boolean as a float; nothing for anything else or a value that is not finite.
    Values beyond the float range become its largest value (the parameter clamps them anyway). */
std::optional<float> settingValue (const juce::var& value)
{
    if (value.isBool())
        return (bool) value ? 1.0f : 0.0f;
    if (!(value.isInt() || value.isInt64() || value.isDouble()))
        return std::nullopt;
    const double number = value;
    if (!std::isfinite (number))
        return std::nullopt;
    constexpr double largest = std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, number);
}
} // namespace

juce::String normalisedPresetName (const juce::String& name)
{
    juce::String result;
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        result += isControlCharacter (c) ? juce::juce_wchar (' ') : c;
    }
    return result.trim();
}

juce::String presetFileText (const juce::String& name, const PresetSettings& settings)
{
    juce::MemoryOutputStream text;
    text << "{\n"
         << "  \"product\": " << juce::JSON::toString (presetProduct) << ",\n"
         << "  \"format\": " << presetFormatVersion << ",\n"
         << "  \"name\": " << juce::JSON::toString (normalisedPresetName (name)) << ",\n"
         << "  \"parameters\": {";
    const char* separator = "\n";
    for (const auto& [id, value] : settings)
    {
        if (!std::isfinite (value))
            continue;
        text << separator << "    " << juce::JSON::toString (id) << ": " << numberText (value);
        separator = ",\n";
    }
    text << "\n  }\n}\n";
    return text.toUTF8();
}

PresetFileResult readPresetData (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    if (size > maxPresetFileBytes)
        return refused ("This file is too large to be a Tavro Glide preset");

    std::size_t start = 0;
    while (start < size && isAsciiWhitespace (bytes[start]))
        ++start;
    if (start == size)
        return refused ("This preset file is empty");
    // A preset is a JSON object; anything else (audio, another program's file) is no preset at all.
    if (bytes[start] != '{')
        return refused (notAPreset);

    // JUCE's strings hold only UTF-8 and end at a zero byte.
    if (std::memchr (bytes, 0, size) != nullptr || !isValidUtf8 (bytes, size))
        return refused (damaged ("not UTF-8 text"));
    if (!withinParserLimits (bytes, size))
        return refused (damaged ("nested too deeply, or a number too long or without digits"));

    juce::var root;
    if (auto parsed = juce::JSON::parse (juce::String::fromUTF8 (bytes, (int) size), root); parsed.failed())
        return refused (damaged (parseErrorText (parsed.getErrorMessage())));

    auto* object = root.getDynamicObject();
    if (object == nullptr || !object->hasProperty ("product") || !object->getProperty ("product").isString())
        return refused (notAPreset);
    const auto product = object->getProperty ("product").toString();
    if (product != presetProduct)
    {
        const auto shown = normalisedPresetName (product);
        return refused ("This preset is for "
                        + (shown.length() > 40 ? shown.substring (0, 40) + "..." : shown).quoted()
                        + ", not for Tavro Glide");
    }

    const auto& format = object->getProperty ("format");
    if (!(format.isInt() || format.isInt64()) || (juce::int64) format < 1)
        return refused (damaged ("no format version"));
    if ((juce::int64) format > presetFormatVersion)
        return refused ("This preset was saved by a newer version of Tavro Glide");

    const auto& name = object->getProperty ("name");
    if (!name.isString() || normalisedPresetName (name.toString()).isEmpty())
        return refused (damaged ("no name"));

    auto* parameters = object->getProperty ("parameters").getDynamicObject();
    if (parameters == nullptr)
        return refused (damaged ("no parameter values"));

    PresetFileResult result{true, {}, {normalisedPresetName (name.toString()), {}}};
    for (const auto& property : parameters->getProperties())
    {
        const auto id = property.name.toString();
        const auto value = settingValue (property.value);
        if (!value.has_value())
            return refused (damaged ("the value of " + id.quoted() + " is not a number"));
        result.preset.settings.emplace_back (id, *value);
    }
    return result;
}

PresetFileResult readPresetFile (const juce::File& file)
{
    if (!file.exists())
        return refused ("No such file");
    if (file.isDirectory())
        return refused (notAPreset);
    if (file.getSize() > (juce::int64) maxPresetFileBytes)
        return refused ("This file is too large to be a Tavro Glide preset");

    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
        return refused ("Can't read this file");
    return readPresetData (bytes.getData(), bytes.getSize());
}

juce::Result writePresetFile (const juce::File& file, const juce::String& name, const PresetSettings& settings)
{
    if (normalisedPresetName (name).isEmpty())
        return juce::Result::fail ("A preset needs a name");
    for (const auto& [id, value] : settings)
        if (!std::isfinite (value))
            return juce::Result::fail ("The value of " + id.quoted() + " is not a number");

    if (auto made = file.getParentDirectory().createDirectory(); made.failed())
        return juce::Result::fail ("Can't make the folder " + file.getParentDirectory().getFullPathName() + " ("
                                   + made.getErrorMessage() + ")");

    const auto text = presetFileText (name, settings);
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (stream.failedToOpen()
            || !stream.write (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return juce::Result::fail ("Can't write " + file.getFullPathName());
        stream.flush();
        if (stream.getStatus().failed())
            return juce::Result::fail ("Can't write " + file.getFullPathName());
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Can't write " + file.getFullPathName());
    return juce::Result::ok();
}
