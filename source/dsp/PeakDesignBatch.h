#pragma once

#include "dsp/BandFilterDesign.h"

/** Peak sections (the stages of Bell and Vowel bands) to design at new gains, several at once: a
    dynamic band changes only its gain from one sub-block to the next, and designing the sections of
    all bands together lets the exponential and the divisions run in vector lanes. */
struct PeakDesignBatch
{
    static constexpr int capacity = 48; // whole vectors of eight doubles
    static_assert (capacity % 8 == 0);

    int count = 0;
    alignas (64) double cosW[capacity];
    alignas (64) double alpha[capacity];
    alignas (64) double gainDb[capacity];
    BiquadCoefficients* destinations[capacity][2]; // where each result goes; the second may be nullptr

    bool hasRoomFor (int stages) const noexcept { return count + stages <= capacity; }

    void add (double stageCosW, double stageAlpha, double stageGainDb, BiquadCoefficients* first,
              BiquadCoefficients* second) noexcept
    {
        cosW[count] = stageCosW;
        alpha[count] = stageAlpha;
        gainDb[count] = stageGainDb;
        destinations[count][0] = first;
        destinations[count][1] = second;
        ++count;
    }
};

/** Designs every section of the batch, as designBandFilter designs a peak stage from cos(w), alpha
    and its gain, writes each into its destinations and empties the batch. Allocates nothing. */
void designPeakBatch (PeakDesignBatch& batch) noexcept;
