/*
 * Runs a batch of items on worker threads while the calling thread keeps dispatching messages, and
 * lets code on any thread run a function on that message thread. The workers share two atomic
 * counters: one for the next item and one for the workers still running. The caller's loop polls
 * the running count and calls tick between dispatches.
 */
#include "JobRunner.h"

#include "Interrupt.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>
#include <vector>

namespace cli
{
void runJobs (int items, int jobs, const std::function<void (int item, int job)>& work,
              const std::function<void()>& tick, int pollMilliseconds)
{
    // At least one job and never more jobs than items: 3 items with 8 jobs gives 3 jobs, and 0
    // items gives 1 job that finds nothing to do.
    jobs = juce::jlimit (1, juce::jmax (1, items), jobs);
    std::atomic<int> next{0};
    std::atomic<int> running{jobs};

    std::vector<std::thread> threads;
    threads.reserve ((size_t) jobs);
    for (int job = 0; job < jobs; ++job)
        threads.emplace_back (
            [&, job]
            {
                juce::Thread::setCurrentThreadName ("TavroGlideJob" + juce::String (job + 1));
                for (;;)
                {
                    if (interruptRequested())
                        break;
                    const int item = next.fetch_add (1);
                    if (item >= items)
                        break;
                    work (item, job);
                }
                running.fetch_sub (1);
                // Wakes the dispatch loop at once instead of at its next poll.
                juce::MessageManager::callAsync ([] {});
            });

    auto* messages = juce::MessageManager::getInstance();
    while (running.load() > 0)
    {
        messages->runDispatchLoopUntil (pollMilliseconds);
        tick();
    }
    // Every job has already counted itself out by this point, so join waits only for each thread's
    // last lines; the final tick then sees every result.
    for (auto& thread : threads)
        thread.join();
    tick();
}

void onMessageThread (const std::function<void()>& fn)
{
    auto* messages = juce::MessageManager::getInstance();
    if (messages->isThisTheMessageThread())
    {
        fn();
        return;
    }
    juce::WaitableEvent done;
    juce::MessageManager::callAsync (
        [&]
        {
            fn();
            done.signal();
        });
    done.wait();
}

int defaultJobCount()
{
    return juce::jmax (1, juce::SystemStats::getNumCpus());
}
} // namespace cli
