#pragma once

#include "assist/SpectrumHarvester.h"
#include "edit/EditPath.h"
#include "dsp/BandEngine.h"
#include "dsp/CleanGrit.h"
#include "processor/MatchReferenceState.h"
#include "dsp/BandListen.h"
#include "dsp/OutputStage.h"
#include "processor/Parameters.h"
#include "processor/TapRing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** Values of the live-learning hand-shake between the editor and the audio thread. */
enum LearnState
{
    learnIdle = 0,
    learnLearning = 1,
    learnStartRequested = 2,
    learnStopRequested = 3
};

/** The plug-in's audio processor: parameters, the block frame around the band stage, the display
    taps and meters, and the saved state with its A/B store. */
class TavroGlideProcessor final : public juce::AudioProcessor, private juce::Timer
{
public:
    TavroGlideProcessor();
    ~TavroGlideProcessor() override = default;

    /** The sixty-one parameters in their host-visible order. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    const juce::String getName() const override { return "Tavro Glide"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The plug-in's window (defined with the editor, which the engine otherwise never depends on). */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    /** The one program is named: hosts and the VST3 validator expect every program to have a name. */
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Switches between the A and B states: the active parameters are stored as the other state,
        and the other state, if one is stored, becomes active. */
    void toggleAB();
    /** Copies the active state over the other one. */
    void copyToOther();
    bool isBActive() const noexcept { return isB; }
    const juce::ValueTree& getOtherState() const noexcept { return otherState; }
    /** Puts the A/B store back as an undo step recorded it. */
    void restoreABStore (juce::ValueTree other, bool otherIsB);

    /** The window's edit path and its undo history. They live here, so the history outlives the
        window; the audio thread never touches them. */
    EditPath& edits() noexcept { return editPath; }

    /** The reference the assistant matches to (its smoothed spectrum and name), kept on the
        parameter state tree: saved with the state, swapped along with the parameters by A/B.
        Message thread only; the audio thread never looks at it. */
    void setMatchReference (const MatchReference& reference);
    void clearMatchReference();
    std::optional<MatchReference> getMatchReference() const;

    juce::AudioProcessorValueTreeState apvts;

    // Shared with the editor; written by the audio thread.
    TapRing preRing;
    TapRing postRing;
    std::atomic<int> learnState{learnIdle};
    std::atomic<int> learnGeneration{0};
    /** The live-learning accumulator, fed with the unprocessed input while learnState is learning. */
    assist::SpectrumHarvester harvester;
    std::atomic<float> rmsLevel{0.0f};
    std::atomic<float> peakLeft{0.0f};
    std::atomic<float> peakRight{0.0f};
    std::array<std::atomic<float>, numBands> appliedGainDb{};
    std::atomic<double> currentSampleRate{44100.0};
    /** The band the window listens to (0..7), or -1 for the full signal. Written by the window; it is
        never a parameter and never saved. */
    std::atomic<int> listenBand{-1};

private:
    float readOutputGain() const noexcept;
    bool readHighQuality() const noexcept;
    /** The latency that goes with the grit quality in use: the oversampled grit's delay in "High". */
    int latencyFor (bool high) const noexcept { return high ? cleanGrit.getLatency() : 0; }
    /** Reports a change of grit quality made while playing to the host, from the message thread. */
    void timerCallback() override;
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples, int numChannels) noexcept;
    /** Takes up the editor's learn requests and feeds the harvester while learning. */
    void runLearnStep (const float* left, const float* right, int numSamples) noexcept;
    /** Runs the eight bands over one sub-block of at most 32 samples starting at startSample. */
    void processBands (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numChannels) noexcept;
    void measureMeters (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    /** Replaces the output by the listened band's band-pass while the window asks for it. */
    void applyListen (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    BandListen listen;

    std::array<BandState, numBands> bands{};
    /** Each band's parameter values, in the order of bandParameterSuffixes. */
    std::array<std::array<const std::atomic<float>*, std::size (bandParameterSuffixes)>, numBands> bandParams{};
    std::array<BandValues, numBands> bandValues{};     // read from bandParams for each run of the bands
    std::array<float, numBands> bandAppliedGainDb{};   // what the bands applied, published to appliedGainDb
    double bandSmoothing = 0.2;
    std::atomic<float>* gritParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* outParam = nullptr;
    std::atomic<float>* powerParam = nullptr;
    std::atomic<float>* qualityParam = nullptr;

    OutputSmoothers outputSmoothers;
    CleanGrit cleanGrit;
    bool highQuality = false;                   // the quality the audio thread runs
    std::atomic<int> latencyInUse{0};           // its latency, for the message thread to report
    juce::AudioBuffer<float> dryBuffer;

    juce::ValueTree otherState;
    bool isB = false;

    EditPath editPath { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavroGlideProcessor)
};
