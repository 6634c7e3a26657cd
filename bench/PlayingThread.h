#pragma once

#include "BenchSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

namespace bench
{
/** Eight seconds of something that moves like a mix: a kick on every beat at 120 bpm, a hat on the
    off-beats, a bass line and a chord that change every bar, and a little noise under it all. */
inline juce::AudioBuffer<float> music()
{
    const double rate = bench::sampleRate;
    const int length = (int) rate * 8;
    const double pi = juce::MathConstants<double>::pi;
    juce::AudioBuffer<float> buffer (2, length);
    const auto hiss = bench::noise (2, length, 1.0f);
    const double roots[] = { 55.0, 73.42, 61.74, 82.41 };
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double beat = std::fmod (t, 0.5), offBeat = std::fmod (t + 0.25, 0.5);
        const double root = roots[(int) (t / 2.0) % 4];
        const double kick = std::exp (-beat * 18.0) * std::sin (2 * pi * (50.0 + 90.0 * std::exp (-beat * 30.0)) * beat);
        double chord = 0;
        for (const double ratio : { 4.0, 5.0, 6.0 })
            for (int h = 1; h <= 6; ++h)
                chord += std::sin (2 * pi * root * ratio * h * t) / (h * h);
        const double bass = std::sin (2 * pi * root * t) * (0.6 + 0.4 * std::exp (-beat * 6.0));
        for (int c = 0; c < 2; ++c)
        {
            const double hat = hiss.getSample (c, i) * std::exp (-offBeat * 60.0);
            const double value = 0.45 * kick + 0.25 * bass + 0.05 * chord + 0.12 * hat + 0.01 * hiss.getSample (1 - c, i);
            buffer.setSample (c, i, (float) value);
        }
    }
    return buffer;
}

/** One second of digital silence (a new buffer's samples are not cleared). */
inline juce::AudioBuffer<float> silence()
{
    juce::AudioBuffer<float> buffer (2, (int) bench::sampleRate);
    buffer.clear();
    return buffer;
}

/** Plays a looping input into the plug-in block by block, each block when its time has come. */
class PlayingThread
{
public:
    PlayingThread (juce::AudioProcessor& pluginToPlay, juce::AudioBuffer<float> inputToLoop)
        : plugin (pluginToPlay), input (std::move (inputToLoop)), thread ([this] { run(); })
    {
    }

    ~PlayingThread()
    {
        stop = true;
        thread.join();
    }

    double cpuSeconds() const { return cpu.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, bench::blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (bench::blockSize / bench::sampleRate);
        auto due = std::chrono::steady_clock::now();
        int offset = 0;
        while (!stop)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, offset, bench::blockSize);
            plugin.processBlock (block, midi);
            offset = (offset + bench::blockSize) % (input.getNumSamples() - bench::blockSize);
            timespec now {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
            cpu = (double) now.tv_sec + now.tv_nsec * 1e-9;
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (due);
        }
    }

    juce::AudioProcessor& plugin;
    juce::AudioBuffer<float> input;
    std::atomic<bool> stop { false };
    std::atomic<double> cpu { 0.0 };
    std::thread thread;
};

} // namespace bench
