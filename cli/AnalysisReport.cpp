/*
 * Turns a band fit into the report's band table, its JSON, and the text and JSON of one file's
 * report. fittedBands groups the fit's parameter writes by band index and key and keeps the bands
 * switched on. bandTableText and bandsJson both render from that list, and reportText and
 * reportJson add the status and the snapshot's learning figures around it.
 */
#include "AnalysisReport.h"

#include "processor/Parameters.h"

#include <map>

namespace cli
{
namespace
{
juce::var optionalNumber (const std::optional<float>& value)
{
    // An absent value becomes a void var, which JUCE's JSON writer outputs as null.
    return value ? juce::var (*value) : juce::var();
}

juce::String optionalText (const std::optional<float>& value, juce::String (*format) (float))
{
    // An absent value is shown as "-", the table's mark for a value left at its default.
    return value ? format (*value) : juce::String ("-");
}
} // namespace

std::vector<FittedBand> fittedBands (const assist::FitResult& fit)
{
    std::map<int, std::map<juce::String, float>> written;
    for (const auto& p : fit.params)
        written[p.id.substring (1).getIntValue()][p.id.fromFirstOccurrenceOf ("_", false, false)] = p.value;

    std::vector<FittedBand> bands;
    for (const auto& [band, values] : written)
    {
        const auto value = [&values = values] (const char* key) -> std::optional<float>
        {
            const auto found = values.find (key);
            return found != values.end() ? std::optional<float> (found->second) : std::nullopt;
        };
        // A band with no "on" write counts as off, as does one whose on value is below 0.5.
        if (value ("on").value_or (0.0f) < 0.5f)
            continue;
        // A missing type becomes -1, which bandTypeName shows as "?", and a missing frequency
        // becomes 0.
        bands.push_back ({band, (int) value ("type").value_or (-1.0f), value ("freq").value_or (0.0f), value ("gain"),
                          value ("q"), value ("dyn")});
    }
    return bands;
}

juce::String bandTypeName (int type)
{
    static const char* const names[] = {"High Pass", "Low Shelf",  "Bell",    "Notch",
                                        "Vowel",     "High Shelf", "Low Pass"};
    // Seven names cover indices 0..6; any other index gives "?".
    return juce::isPositiveAndBelow (type, 7) ? names[type] : "?";
}

juce::String strengthName (int strength)
{
    static const char* const names[] = {"soft", "normal", "deep"};
    // An unknown strength index falls back to "normal", matching FileReport's default of 1.
    return juce::isPositiveAndBelow (strength, 3) ? names[strength] : "normal";
}

juce::String bandTableText (const assist::FitResult& fit)
{
    const auto cell = [] (const juce::String& text, int width) { return text.paddedRight (' ', width); };

    // paddedRight pads each cell to its width but does not cut it, so an over-long value pushes
    // the later columns right.
    juce::String text = cell ("band", 6) + cell ("type", 12) + cell ("frequency", 11) + cell ("gain", 10) + cell ("q", 6) + "dyn\n";
    for (const auto& band : fittedBands (fit))
        text += cell (juce::String (band.band + 1), 6) + cell (bandTypeName (band.type), 12) +
                cell (formatFrequency (band.frequency), 11) + cell (optionalText (band.gain, decibelText), 10) +
                cell (optionalText (band.q, qText), 6) + optionalText (band.dyn, decibelText) + "\n";
    return text;
}

juce::var bandsJson (const assist::FitResult& fit)
{
    juce::Array<juce::var> bands;
    for (const auto& band : fittedBands (fit))
    {
        juce::DynamicObject::Ptr entry = new juce::DynamicObject();
        // "band" counts from 1 while "id" keeps the 0-based parameter prefix, so band 1 has id
        // "b0".
        entry->setProperty ("band", band.band + 1);
        entry->setProperty ("id", "b" + juce::String (band.band));
        entry->setProperty ("type", bandTypeName (band.type));
        entry->setProperty ("frequency", band.frequency);
        entry->setProperty ("gain", optionalNumber (band.gain));
        entry->setProperty ("q", optionalNumber (band.q));
        entry->setProperty ("dyn", optionalNumber (band.dyn));
        bands.add (entry.get());
    }
    return bands;
}

juce::String reportText (const FileReport& report)
{
    juce::String text = assist::appliedFitStatus (report.fit) + "\n\n" + bandTableText (report.fit);
    text += "\nLearned " + juce::String (report.snapshot.secondsLearned(), 1) + " s of audio at " +
            juce::String (report.snapshot.sampleRate) + " Hz (" + juce::String (report.snapshot.frameCount) +
            " frames).\n";
    return text;
}

juce::var reportJson (const FileReport& report)
{
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty ("file", report.name);
    // A failed report carries only file and error; none of the fit fields are written.
    if (report.error.isNotEmpty())
    {
        object->setProperty ("error", report.error);
        return object.get();
    }

    const double rate = report.snapshot.sampleRate;
    object->setProperty ("status", assist::appliedFitStatus (report.fit));
    object->setProperty ("strength", strengthName (report.strength));
    object->setProperty ("learnedSeconds", report.snapshot.secondsLearned());
    // A whole sample rate is written as an integer, so 48000 appears as 48000 rather than as a
    // floating-point number.
    object->setProperty ("sampleRate", rate == std::floor (rate) ? juce::var ((juce::int64) rate) : juce::var (rate));
    object->setProperty ("frames", report.snapshot.frameCount);
    object->setProperty ("moves", report.fit.moveCount);
    object->setProperty ("dynamicMoves", report.fit.dynamicCount);

    object->setProperty ("bands", bandsJson (report.fit));
    return object.get();
}
} // namespace cli
