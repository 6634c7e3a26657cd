#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace cli
{
/** Runs the items of a batch on several threads (the jobs) while the calling thread, the message
    thread, keeps dispatching messages: the jobs need it to load and set up plug-in instances and
    to hear from the file analyzer.

    Each job takes the next item not yet taken until none is left or an interrupt was requested
    (see Interrupt.h); items never taken are left undone. work (item, job) runs on the job's
    thread; job numbers run from 0 to the number of jobs less one, so a job can keep state of its
    own (a plug-in instance) across its items. tick() runs on the calling thread about every
    pollMilliseconds while the jobs work, and once more after they have all finished: it is where
    results are printed, in order, and progress is drawn. */
void runJobs (int items, int jobs, const std::function<void (int item, int job)>& work,
              const std::function<void()>& tick, int pollMilliseconds = 40);

/** Runs fn on the message thread and waits for it: at once when called there, else through the
    message queue (which the thread that called runJobs keeps dispatching). */
void onMessageThread (const std::function<void()>& fn);

/** The number of jobs --jobs gives by default: one per processor core. */
int defaultJobCount();
} // namespace cli
