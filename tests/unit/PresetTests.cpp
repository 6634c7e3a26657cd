// The factory preset table.
#include "editor/FactoryPresets.h"
#include "engine/Parameters.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>

namespace
{
struct Setting
{
    const char* id;
    float value;
};

struct ExpectedPreset
{
    const char* name;
    int selectedBand; ///< the band the panel shows after loading
    std::vector<Setting> settings;
};

// The factory presets written out setting by setting, in the order they must be applied.
// clang-format off
const ExpectedPreset expectedPresets[] = {
    {"Init (Flat)", 2, {}},
    {"Growl O", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 30}, {"b0_q", 1.0f},
      {"b2_on", 1}, {"b2_type", 4}, {"b2_freq", 3556}, {"b2_gain", 12}, {"b2_q", 1.414f},
      {"grit", 18}}},
    {"Talkbox I (DYN)", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 40}, {"b0_q", 1.0f},
      {"b2_on", 1}, {"b2_type", 4}, {"b2_freq", 632}, {"b2_gain", 10}, {"b2_q", 1.8f}, {"b2_dyn", 4},
      {"grit", 12}}},
    {"Drop 200", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 28}, {"b0_q", 0.8f},
      {"b2_on", 1}, {"b2_type", 2}, {"b2_freq", 200}, {"b2_gain", 5.5f}, {"b2_q", 2.2f}, {"b2_dyn", -2},
      {"b7_on", 1}, {"b7_type", 6}, {"b7_freq", 17000}, {"b7_q", 0.8f},
      {"grit", 10}}},
    {"Clean-Up EQ", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 24},
      {"b3_on", 1}, {"b3_type", 2}, {"b3_freq", 320}, {"b3_gain", -2.5f}, {"b3_q", 1.4f},
      {"b6_on", 1}, {"b6_type", 5}, {"b6_freq", 13000}, {"b6_gain", -1.5f}}},
    {"Anti-Mud (DYN)", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 22},
      {"b3_on", 1}, {"b3_type", 2}, {"b3_freq", 260}, {"b3_gain", 0}, {"b3_q", 1.6f}, {"b3_dyn", -7}}},
    {"De-Harsh (DYN)", 5,
     {{"b5_on", 1}, {"b5_type", 2}, {"b5_freq", 3600}, {"b5_gain", 0}, {"b5_q", 2.4f}, {"b5_dyn", -8}}},
    {"Sub Lock (Mid)", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 24}, {"b0_q", 0.9f},
      {"b1_on", 1}, {"b1_type", 1}, {"b1_freq", 70}, {"b1_gain", 3.5f}, {"b1_q", 0.9f}, {"b1_ms", 1},
      {"b4_on", 1}, {"b4_type", 2}, {"b4_freq", 120}, {"b4_gain", 0}, {"b4_q", 1.2f}, {"b4_dyn", -4}, {"b4_ms", 1}}},
    {"Air & Width (Side)", 1,
     {{"b1_on", 1}, {"b1_type", 1}, {"b1_freq", 150}, {"b1_gain", -2}, {"b1_q", 0.8f}, {"b1_ms", 2},
      {"b5_on", 1}, {"b5_type", 2}, {"b5_freq", 6000}, {"b5_gain", 1.5f}, {"b5_q", 1.2f}, {"b5_ms", 2},
      {"b6_on", 1}, {"b6_type", 5}, {"b6_freq", 11000}, {"b6_gain", 3}, {"b6_ms", 2}}},
    {"Master Glue", 1,
     {{"b1_on", 1}, {"b1_type", 1}, {"b1_freq", 85}, {"b1_gain", 1.2f}, {"b1_q", 0.8f},
      {"b4_on", 1}, {"b4_type", 2}, {"b4_freq", 3200}, {"b4_gain", 1.8f}, {"b4_q", 1.1f}, {"b4_dyn", -2},
      {"b6_on", 1}, {"b6_type", 5}, {"b6_freq", 12500}, {"b6_gain", 1.8f},
      {"grit", 8}, {"out", -0.5f}}},
    {"Vocal Punch", 0,
     {{"b0_on", 1}, {"b0_type", 0}, {"b0_freq", 85}, {"b0_q", 0.8f},
      {"b3_on", 1}, {"b3_type", 2}, {"b3_freq", 450}, {"b3_gain", -2.5f}, {"b3_q", 1.5f},
      {"b5_on", 1}, {"b5_type", 2}, {"b5_freq", 2800}, {"b5_gain", 3}, {"b5_q", 1.3f}, {"b5_dyn", -3},
      {"b6_on", 1}, {"b6_type", 5}, {"b6_freq", 10000}, {"b6_gain", 2.5f},
      {"grit", 6}}},
    {"Upward Mids", 3,
     {{"b3_on", 1}, {"b3_type", 2}, {"b3_freq", 800}, {"b3_gain", 2}, {"b3_q", 0.9f}, {"b3_dyn", 6},
      {"b4_on", 1}, {"b4_type", 2}, {"b4_freq", 2000}, {"b4_gain", 1.5f}, {"b4_q", 1.1f}, {"b4_dyn", 5},
      {"grit", 15}}},
};
// clang-format on

constexpr int expectedCounts[] = {0, 10, 11, 15, 12, 9, 6, 17, 17, 17, 20, 13};
constexpr int numPresets = 12;
} // namespace

TEST (FactoryPresetTable, HoldsTheTwelvePresetsWithEverySettingInOrder)
{
    const auto& presets = factoryPresets();
    EXPECT_EQ (&presets, &factoryPresets()) << "every call returns the same table";
    ASSERT_EQ ((int) presets.size(), numPresets);

    int total = 0;
    for (int i = 0; i < numPresets; ++i)
    {
        const auto& actual = presets[(size_t) i];
        const auto& expected = expectedPresets[i];
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (actual.name, juce::String (expected.name));
        ASSERT_EQ ((int) expected.settings.size(), expectedCounts[i])
            << "the expected list itself is complete";
        ASSERT_EQ ((int) actual.settings.size(), expectedCounts[i]);
        for (size_t k = 0; k < actual.settings.size(); ++k)
        {
            EXPECT_EQ (actual.settings[k].first, juce::String (expected.settings[k].id)) << "setting " << k;
            EXPECT_EQ (actual.settings[k].second, expected.settings[k].value) << expected.settings[k].id;
        }
        total += (int) actual.settings.size();
    }
    EXPECT_EQ (total, 147);
}

TEST (FactoryPresetTable, EveryValueLiesInsideItsParameterRange)
{
    TavroGlideProcessor processor;
    for (const auto& preset : factoryPresets())
    {
        for (const auto& [id, value] : preset.settings)
        {
            SCOPED_TRACE (preset.name + " " + id);
            auto* parameter = processor.apvts.getParameter (id);
            ASSERT_NE (parameter, nullptr);
            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (value, range.start);
            EXPECT_LE (value, range.end);

            // Written and read back, the value survives: it is neither clamped nor snapped away.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), value,
                         0.005f + 1.0e-5f * std::abs (value));
        }
    }
}
