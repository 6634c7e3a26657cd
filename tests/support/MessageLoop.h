#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <ctime>

namespace juce::detail
{
// JUCE's own step of the Linux message loop: dispatches the next message, waiting in poll() for one
// when there is none, as the loop of an application or a host does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace messageloop
{
/** Runs the message loop for about `milliseconds` as a host's loop runs it, asleep between messages.
    (MessageManager::runDispatchLoopUntil wakes every millisecond to look for messages, which would
    add its own cost to what is measured.) Returns the wall time it ran for, in seconds. */
inline double runMessagesFor (int milliseconds)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto end = start + milliseconds;
    // A timer that fires at the end, so the wait in poll() never runs past it by much.
    struct Wake : juce::Timer
    {
        void timerCallback() override { stopTimer(); }
    } wake;
    wake.startTimer (milliseconds);
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::detail::dispatchNextMessageOnSystemQueue (false);
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

/** CPU time the calling thread has used, in seconds. */
inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + now.tv_nsec * 1e-9;
}

/** How many times the calling thread has gone to sleep waiting for something. */
inline long voluntarySleeps()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/thread-self/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("voluntary_ctxt_switches:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}
} // namespace messageloop
