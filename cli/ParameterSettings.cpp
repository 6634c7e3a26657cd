/*
 * Turns --set ID=VALUE text into checked plain parameter values, and writes the help text that
 * describes them. parseSetting splits the text at the first '=' and looks the ID up in the
 * catalogue. It then branches on the parameter's JUCE type: choices go through parseChoice (index
 * or folded name), on/off parameters through parseWholeNumber limited to 0 or 1, and all others
 * through parseNumber, checked against the parameter's range. choiceList feeds both the failure
 * messages and the help text.
 */
#include "ParameterSettings.h"

#include <charconv>
#include <cmath>

namespace cli
{
namespace
{
// One sign is allowed, and then digits only, so "--5", "1.0" and "" give nothing. The cap of nine
// digits keeps the magnitude at or below 999,999,999, which fits a long even where it has 32 bits;
// "1234567890" is refused.
std::optional<long> parseWholeNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed;
    if (digits.isEmpty() || !digits.containsOnly ("0123456789") || digits.length() > 9)
        return std::nullopt;
    const long magnitude = digits.getLargeIntValue();
    return trimmed.startsWithChar ('-') ? -magnitude : magnitude;
}

/** A choice name folded for comparison: lower case, without blanks, hyphens or underscores. */
juce::String foldedName (const juce::String& name)
{
    return name.toLowerCase().removeCharacters (" -_");
}

// Lists each choice as its index, a blank and its name, joined with ", ", so a user sees both
// forms a value may take.
juce::String choiceList (const juce::AudioParameterChoice& choice)
{
    juce::StringArray items;
    for (int i = 0; i < choice.choices.size(); ++i)
        items.add (juce::String (i) + " " + choice.choices[i]);
    return items.joinIntoString (", ");
}

juce::Result parseChoice (const juce::AudioParameterChoice& choice, const juce::String& id,
                          const juce::String& valueText, float& value)
{
    // Text that reads as a whole number is only ever tried as an index, never as a name. With
    // three choices, "3" or "-1" falls through to the failure message.
    if (const auto index = parseWholeNumber (valueText))
    {
        if (*index >= 0 && *index < choice.choices.size())
        {
            value = (float) *index;
            return juce::Result::ok();
        }
    }
    else
    {
        // "High Shelf", "high-shelf" and "HIGH_SHELF" all fold to the same text. A value that
        // folds to nothing, such as "-" (which is not a whole number either), is refused rather
        // than matched against a choice whose name also folds to nothing.
        for (int i = 0; i < choice.choices.size(); ++i)
            if (foldedName (choice.choices[i]) == foldedName (valueText) && foldedName (valueText).isNotEmpty())
            {
                value = (float) i;
                return juce::Result::ok();
            }
    }
    return juce::Result::fail (id + " takes one of " + choiceList (choice) + " (the number or the name), not " +
                               valueText.quoted());
}
} // namespace

// Trailing text is refused because stop must reach the end: "3dB" stops at 'd'. from_chars reads
// "inf" and "nan", which isfinite then rejects. A doubled sign such as "+-3" or "++1" is refused
// by the plus handling.
std::optional<double> parseNumber (const juce::String& text)
{
    auto trimmed = text.trim().toStdString();
    // from_chars reads no leading plus sign; one is allowed before the digits, not before a sign.
    if (!trimmed.empty() && trimmed.front() == '+')
    {
        trimmed.erase (0, 1);
        if (!trimmed.empty() && (trimmed.front() == '+' || trimmed.front() == '-'))
            return std::nullopt;
    }
    if (trimmed.empty())
        return std::nullopt;

    double value = 0.0;
    const auto* end = trimmed.data() + trimmed.size();
    const auto [stop, error] = std::from_chars (trimmed.data(), end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite (value))
        return std::nullopt;
    return value;
}

// setting.id is written even when parsing fails. The split is at the first '=' only, so "mix=5=6"
// hands "5=6" to the number parser, which refuses it.
juce::Result parseSetting (const juce::String& text, const ParameterCatalogue& catalogue,
                           assist::FitParam& setting)
{
    if (!text.containsChar ('='))
        return juce::Result::fail ("--set wants ID=VALUE, not " + text.quoted());

    setting.id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = text.fromFirstOccurrenceOf ("=", false, false).trim();
    const auto* parameter = catalogue.find (setting.id);
    if (parameter == nullptr)
        return juce::Result::fail ("unknown parameter ID " + setting.id.quoted());

    // The choice and on/off types are tested before the numeric path, so these parameters never
    // take a free number from their range.
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (parameter))
        return parseChoice (*choice, setting.id, valueText, setting.value);

    if (dynamic_cast<const juce::AudioParameterBool*> (parameter) != nullptr)
    {
        const auto whole = parseWholeNumber (valueText);
        if (!whole || (*whole != 0 && *whole != 1))
            return juce::Result::fail (setting.id + " takes 0 (off) or 1 (on), not " + valueText.quoted());
        setting.value = (float) *whole;
        return juce::Result::ok();
    }

    const auto number = parseNumber (valueText);
    if (!number)
        return juce::Result::fail (setting.id + " needs a number, not " + valueText.quoted());

    // The range is checked inclusively in the parameter's plain units, before the value is
    // narrowed to float.
    const auto range = parameter->getNormalisableRange();
    if (*number < range.start || *number > range.end)
        return juce::Result::fail (setting.id + " = " + valueText + " is outside " + juce::String (range.start) +
                                   " .. " + juce::String (range.end));
    setting.value = (float) *number;
    return juce::Result::ok();
}

// When b0_type or b0_ms is missing or is not a choice parameter, its list in the help text stays
// empty.
juce::String settingsHelpText (const ParameterCatalogue& catalogue)
{
    juce::String types, modes;
    if (const auto* type = dynamic_cast<const juce::AudioParameterChoice*> (catalogue.find ("b0_type")))
        types = choiceList (*type);
    if (const auto* mode = dynamic_cast<const juce::AudioParameterChoice*> (catalogue.find ("b0_ms")))
        modes = choiceList (*mode);

    return "Parameter IDs for --set: b0 ... b7 followed by _on (0 or 1), _type, _freq (Hz), _gain (dB),\n"
           "_q, _dyn (dB), _ms; and grit (%), mix (%), out (dB), power (0 or 1).\n"
           "Band types (_type): " + types + ".\n"
           "Modes (_ms): " + modes + ".\n"
           "Types and modes take the number or the name, in any case (--set b2_type=bell,\n"
           "--set \"b6_type=High Shelf\", --set b6_type=highshelf).";
}
} // namespace cli
