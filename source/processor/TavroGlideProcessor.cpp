/*
 * An audio processor that keeps its parameters in an AudioProcessorValueTreeState and caches their
 * atomic values once, in the constructor. Each block goes through the following steps in order:
 * the input is tapped into preRing and fed to the learn step; the bands and the output stage run
 * in chunks no longer than the prepared size; the listen filter is applied; the result is tapped
 * into postRing; and the meters are measured. Saving and loading go through writeSavedState and
 * readSavedState, which also carry the A/B store (otherState, isB). The match reference is stored
 * inside apvts.state. A latency change made on the audio thread is only noted in latencyInUse, and
 * a 10 Hz timer reports it to the host.
 */
#include "processor/TavroGlideProcessor.h"

#include "dsp/LevelMeterKernel.h"
#include "processor/SavedState.h"

#include <cmath>
#include <string_view>

namespace
{
// The jassert only checks in debug builds; in a release build an unknown id returns nullptr.
std::atomic<float>* rawParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* value = state.getRawParameterValue (id);
    jassert (value != nullptr);
    return value;
}
} // namespace

TavroGlideProcessor::TavroGlideProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "TavroGlide", createLayout())
{
    // Building the ids from bandParameterSuffixes makes refs[k] follow that list's order, which
    // processBands and applyListen rely on when they index by position.
    for (int band = 0; band < numBands; ++band)
    {
        auto& refs = bandParams[(size_t) band];
        for (size_t k = 0; k < refs.size(); ++k)
            refs[k] = rawParameter (apvts, bandParameterId (band, bandParameterSuffixes[k]));
        // The per-band applied gain reads 0 dB until the first block publishes real values.
        appliedGainDb[(size_t) band].store (0.0f);
    }

    gritParam = rawParameter (apvts, "grit");
    mixParam = rawParameter (apvts, "mix");
    outParam = rawParameter (apvts, "out");
    powerParam = rawParameter (apvts, "power");
    qualityParam = rawParameter (apvts, gritQualityId);

    // A grit quality changed while playing changes the latency; the audio thread only notes it, and
    // this timer tells the host (which may take a lock and post messages) on the message thread.
    startTimerHz (10);
}

bool TavroGlideProcessor::readHighQuality() const noexcept
{
    return qualityParam->load (std::memory_order_relaxed) > 0.5f;
}

void TavroGlideProcessor::timerCallback()
{
    // setLatencySamples is only called when the value differs from the one already reported.
    const int latency = latencyInUse.load (std::memory_order_relaxed);
    if (getLatencySamples() != latency)
        setLatencySamples (latency);
}

juce::AudioProcessorValueTreeState::ParameterLayout TavroGlideProcessor::createLayout()
{
    return createParameterLayout();
}

float TavroGlideProcessor::readOutputGain() const noexcept
{
    return outputGainFromDb (outParam->load (std::memory_order_relaxed));
}

void TavroGlideProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate.store (sampleRate, std::memory_order_relaxed);

    // A negative size is clamped to 0. The dry buffer's length becomes the chunk size used by
    // processBlock, and it is only reallocated when its shape changes.
    const int preparedSize = juce::jmax (0, maximumExpectedSamplesPerBlock);
    if (dryBuffer.getNumChannels() != 2 || dryBuffer.getNumSamples() != preparedSize)
        dryBuffer.setSize (2, preparedSize);

    bandSmoothing = bandSmoothingFor (sampleRate);
    prepareBands (bands);
    listen.prepare (sampleRate);

    // The smoothers are prepared with the current grit and mix as 0..1 fractions (50 % becomes
    // 0.5) and the current output gain.
    outputSmoothers.prepare (sampleRate, gritParam->load() * 0.01f, mixParam->load() * 0.01f,
                             readOutputGain());

    cleanGrit.prepare (sampleRate);
    // latencyInUse gets the same value that is reported here, so the timer finds nothing to change
    // afterwards.
    highQuality = readHighQuality();
    latencyInUse.store (latencyFor (highQuality), std::memory_order_relaxed);
    setLatencySamples (latencyFor (highQuality));
}

bool TavroGlideProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The output must match the input, and only mono and stereo are accepted.
    const auto input = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == input &&
           (input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo());
}

void TavroGlideProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Channels past the second are never processed and pass through unchanged.
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
        return;

    const float* inLeft = buffer.getReadPointer (0);
    const float* inRight = numChannels == 2 ? buffer.getReadPointer (1) : nullptr;
    // Both the input tap and the learn step see the untouched input, and both run even when the
    // power is off.
    preRing.write (inLeft, inRight, numSamples);
    runLearnStep (inLeft, inRight, numSamples);

    // A block before any prepareToPlay has nowhere to keep its dry copy: it passes untouched, like
    // a bypassed one. A block longer than the prepared size is processed in prepared-size chunks.
    const int chunkSize = dryBuffer.getNumSamples();
    const bool powerOn = powerParam->load (std::memory_order_relaxed) > 0.5f;

    // Before prepareToPlay the switch is not taken, and highQuality keeps its old value.
    if (const bool high = readHighQuality(); high != highQuality && chunkSize > 0)
    {
        // A switch of quality while playing: "High" starts from silence in its delays.
        highQuality = high;
        // The cleanGrit state is only reset on a switch to "High"; a switch to "Draft" just
        // changes the reported latency.
        if (high)
            cleanGrit.reset();
        latencyInUse.store (latencyFor (high), std::memory_order_relaxed);
    }

    if (powerOn && chunkSize > 0)
    {
        outputSmoothers.setTargets (gritParam->load (std::memory_order_relaxed) * 0.01f,
                                    mixParam->load (std::memory_order_relaxed) * 0.01f, readOutputGain());

        // With a prepared size of 512, a block of 1300 samples runs as chunks of 512, 512 and 276.
        for (int start = 0; start < numSamples; start += chunkSize)
            processChunk (buffer, start, juce::jmin (chunkSize, numSamples - start), numChannels);
    }
    else if (chunkSize > 0 && highQuality)
    {
        // Switched off in "High": the input passes unchanged but delayed by the reported latency,
        // so the host's compensation keeps it in time.
        cleanGrit.delayOnly (buffer.getWritePointer (0), numChannels == 2 ? buffer.getWritePointer (1) : nullptr,
                             numSamples);
    }

    // Listen runs whether the power is on or off. postRing therefore taps the signal after listen,
    // and the meters measure the final output.
    applyListen (buffer, numChannels, numSamples);
    postRing.write (buffer.getReadPointer (0), numChannels == 2 ? buffer.getReadPointer (1) : nullptr,
                    numSamples);
    measureMeters (buffer, numChannels, numSamples);
}

void TavroGlideProcessor::applyListen (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    constexpr size_t freqIndex = 2, qIndex = 4; // in bandParameterSuffixes
    // Ties the two positions to the suffix list, so reordering that list fails to compile instead
    // of reading the wrong parameters.
    static_assert (std::string_view (bandParameterSuffixes[freqIndex]) == "freq"
                   && std::string_view (bandParameterSuffixes[qIndex]) == "q");

    const int band = listenBand.load (std::memory_order_relaxed);
    // Any listenBand outside 0..numBands-1 turns listening off.
    if (band >= 0 && band < numBands)
        listen.setTarget (true, bandParams[(size_t) band][freqIndex]->load (std::memory_order_relaxed),
                          bandParams[(size_t) band][qIndex]->load (std::memory_order_relaxed));
    else
        listen.setTarget (false, 0.0, 0.0);
    listen.process (buffer.getArrayOfWritePointers(), numChannels, numSamples);
}

void TavroGlideProcessor::runLearnStep (const float* left, const float* right, int numSamples) noexcept
{
    // On a start request, the harvester is reset at the current rate, learnGeneration counts the
    // new run, the state moves to learning and this block is pushed. If a stop arrived in between,
    // the compare-exchange fails and the next block moves the state to idle. A stop request moves
    // straight to idle.
    int state = learnState.load();
    if (state == learnStartRequested)
    {
        harvester.reset (currentSampleRate.load (std::memory_order_relaxed));
        learnGeneration.fetch_add (1);
        // A compare-exchange rather than a plain store, so a stop the editor requested in the
        // meantime is not overwritten.
        learnState.compare_exchange_strong (state, learnLearning);
        harvester.push (left, right, numSamples);
    }
    else if (state == learnStopRequested)
    {
        learnState.compare_exchange_strong (state, learnIdle);
    }
    else if (state == learnLearning)
    {
        harvester.push (left, right, numSamples);
    }
}

void TavroGlideProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples,
                                        int numChannels) noexcept
{
    // The dry buffer holds only the current chunk, starting at its index 0, which is why chunks
    // are never longer than its size.
    for (int channel = 0; channel < numChannels; ++channel)
        dryBuffer.copyFrom (channel, 0, buffer, channel, start, numSamples);

    float* left = buffer.getWritePointer (0, start);
    float* right = numChannels == 2 ? buffer.getWritePointer (1, start) : nullptr;
    processBands (buffer, start, numSamples, numChannels);

    const float* dryLeft = dryBuffer.getReadPointer (0);
    const float* dryRight = numChannels == 2 ? dryBuffer.getReadPointer (1) : nullptr;

    // In "High", cleanGrit makes the output stage and gives the delay reported as latency;
    // otherwise processOutputStage does.
    if (highQuality)
        cleanGrit.process (outputSmoothers, left, right, dryLeft, dryRight, numSamples);
    else
        processOutputStage (outputSmoothers, left, right, dryLeft, dryRight, numSamples);
}

void TavroGlideProcessor::processBands (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                        int numChannels) noexcept
{
    // All seven values of each band are read once per chunk, so a parameter change made during a
    // chunk takes effect at the next one.
    for (size_t band = 0; band < bandValues.size(); ++band)
    {
        const auto& refs = bandParams[band];
        const auto read = [&refs] (size_t k) { return refs[k]->load (std::memory_order_relaxed); };
        bandValues[band] = { read (0), read (1), read (2), read (3), read (4), read (5), read (6) };
    }

    processBandSubBlock (bands, bandValues, currentSampleRate.load (std::memory_order_relaxed), bandSmoothing,
                         buffer.getWritePointer (0, startSample),
                         numChannels == 2 ? buffer.getWritePointer (1, startSample) : nullptr, numSamples,
                         bandAppliedGainDb);

    // Publishes each band's applied gain for other threads to read.
    for (size_t band = 0; band < bandAppliedGainDb.size(); ++band)
        appliedGainDb[band].store (bandAppliedGainDb[band], std::memory_order_relaxed);
}

void TavroGlideProcessor::measureMeters (const juce::AudioBuffer<float>& buffer, int numChannels,
                                         int numSamples) noexcept
{
    BlockLevels levels;
    // A buffer flagged as cleared skips the scan and stores BlockLevels' default values.
    if (!buffer.hasBeenCleared())
        levels = measureBlockLevels (buffer.getReadPointer (0), numChannels == 2 ? buffer.getReadPointer (1) : nullptr,
                                     numSamples);
    rmsLevel.store (levels.rms, std::memory_order_relaxed);
    peakLeft.store (levels.peakLeft, std::memory_order_relaxed);
    peakRight.store (levels.peakRight, std::memory_order_relaxed);
}

void TavroGlideProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The state written includes any match reference, since it is a child of apvts.state.
    writeSavedState (apvts.copyState(), otherState, isB, destData);
}

void TavroGlideProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto restored = readSavedState (data, sizeInBytes, apvts.state.getType());
    // The edit history is cleared only when something is actually going to be restored.
    if (restored.kind != RestoredState::Kind::nothing)
        editPath.clearHistory(); // the steps describe a setup that is gone

    switch (restored.kind)
    {
        case RestoredState::Kind::nothing:
            return;

        case RestoredState::Kind::parametersOnly:
            apvts.replaceState (restored.parameters);
            return;

        case RestoredState::Kind::full:
            // A full state without a parameter tree keeps the current parameters but still
            // replaces the A/B store and isB.
            if (restored.parameters.isValid())
                apvts.replaceState (restored.parameters);
            otherState = restored.other;
            isB = restored.isB;
            return;
    }
}

void TavroGlideProcessor::toggleAB()
{
    // With an empty store, the parameters stay as they are and only their copy moves into the
    // store; isB flips in both cases. For example, the first toggle from A leaves the sound
    // unchanged, puts A in the store and sets isB to true.
    auto current = apvts.copyState();
    if (otherState.isValid())
        apvts.replaceState (otherState);
    otherState = current;
    isB = !isB;
}

void TavroGlideProcessor::restoreABStore (juce::ValueTree other, bool otherIsB)
{
    otherState = std::move (other);
    isB = otherIsB;
}

void TavroGlideProcessor::setMatchReference (const MatchReference& reference)
{
    // Since copyState and replaceState carry the whole tree, the reference travels with saved
    // states and with each A/B side.
    storeMatchReference (apvts.state, reference);
}

void TavroGlideProcessor::clearMatchReference()
{
    removeMatchReference (apvts.state);
}

std::optional<MatchReference> TavroGlideProcessor::getMatchReference() const
{
    return readMatchReference (apvts.state);
}

void TavroGlideProcessor::copyToOther()
{
    // Overwrites the stored side with a copy of the current one and leaves isB unchanged.
    otherState = apvts.copyState();
}
