/*
 * Keeps the scale that new windows open at in a small XML file, read by defaultScale and written
 * by setDefaultScale. Both paths snap the value to scaleChoices through nearestChoice, so a stored
 * or requested value outside the list never reaches a window.
 */
#include "editor/WindowSettings.h"

#include <cmath>

namespace
{
const juce::Identifier rootTag ("TavroGlideWindow");
const juce::Identifier scaleAttribute ("scale");
} // namespace

WindowSettings::WindowSettings (juce::File settingsFile) : file (std::move (settingsFile)) {}

juce::File WindowSettings::defaultFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quorvale Audio")
        .getChildFile ("Tavro Glide")
        .getChildFile ("Window.settings");
}

// Starts from 1 and replaces it only on a strictly closer choice, so ties keep the earlier
// candidate: 1.1 gives 1.0 (0.1 away, against 0.15 for 1.25), and 1.125 also gives 1.0.
float WindowSettings::nearestChoice (float scale) noexcept
{
    if (!std::isfinite (scale))
        return 1.0f;
    float best = 1.0f;
    for (const float choice : scaleChoices)
        if (std::abs (choice - scale) < std::abs (best - scale))
            best = choice;
    return best;
}

float WindowSettings::defaultScale() const
{
    // A file over 4096 bytes is treated as foreign and is not parsed.
    if (!file.existsAsFile() || file.getSize() > 4096)
        return 1.0f;
    const auto xml = juce::parseXML (file);
    if (xml == nullptr || !xml->hasTagName (rootTag.toString()) || !xml->hasAttribute (scaleAttribute.toString()))
        return 1.0f;
    return nearestChoice ((float) xml->getDoubleAttribute (scaleAttribute.toString(), 1.0));
}

bool WindowSettings::setDefaultScale (float scale) const
{
    juce::XmlElement xml (rootTag.toString());
    xml.setAttribute (scaleAttribute.toString(), (double) nearestChoice (scale));
    // Without the folder the temporary file could not be created beside the target.
    if (!file.getParentDirectory().createDirectory())
        return false;
    // Written beside and moved into place, so a reader never sees half a file.
    juce::TemporaryFile temporary (file);
    return xml.writeTo (temporary.getFile()) && temporary.overwriteTargetFileWithTemporary();
}
