#pragma once

/** The band "type" choice indices. Low Shelf, Bell, Vowel and High Shelf use the gain (and only they can
    be dynamic); High Pass, Notch and Low Pass are shape types that ignore it. */
enum BandType : int
{
    bandHighPass = 0,
    bandLowShelf = 1,
    bandBell = 2,
    bandNotch = 3,
    bandVowel = 4,
    bandHighShelf = 5,
    bandLowPass = 6
};

/** Returns true for the types whose response depends on the gain: Low Shelf, Bell, Vowel, High Shelf. */
constexpr bool isGainType (int type) noexcept
{
    return type == bandLowShelf || type == bandBell || type == bandVowel || type == bandHighShelf;
}

/** Channel modes, the index of a band's "ms" choice. */
enum ChannelMode
{
    stereoMode = 0,
    midMode = 1,
    sideMode = 2
};

/** The grit's quality choice: 0 "Draft" (the per-sample curve, no latency), 1 "High" (oversampled,
    with latency). */
enum GritQuality
{
    gritDraft = 0,
    gritHigh = 1
};
