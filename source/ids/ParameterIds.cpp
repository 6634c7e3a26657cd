/*
 * Builds band parameter IDs: band 3 with suffix "freq" gives "b3_freq".
 */
#include "ids/ParameterIds.h"

juce::String bandParameterId (int band, juce::StringRef suffix)
{
    return "b" + juce::String (band) + "_" + juce::String (suffix);
}
