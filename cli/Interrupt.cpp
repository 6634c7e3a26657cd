#include "Interrupt.h"

#include <array>
#include <atomic>
#include <csignal>

namespace cli
{
namespace
{
constexpr std::array<int, 3> caughtSignals{SIGINT, SIGTERM, SIGHUP};

// Written by the signal handler, on whichever thread the signal arrives, and read by every job:
// a lock-free atomic.
std::atomic<int> firstSignal{0};
static_assert (std::atomic<int>::is_always_lock_free);

std::array<struct sigaction, caughtSignals.size()> previousActions{};
std::array<bool, caughtSignals.size()> installed{};

extern "C" void recordSignal (int signalNumber)
{
    int none = 0;
    firstSignal.compare_exchange_strong (none, signalNumber);
}
} // namespace

ScopedInterruptCatcher::ScopedInterruptCatcher()
{
    for (size_t i = 0; i < caughtSignals.size(); ++i)
    {
        struct sigaction current
        {
        };
        sigaction (caughtSignals[i], nullptr, &current);
        // A shell starts background jobs with SIGINT ignored; such a job must not react to Ctrl-C.
        if (current.sa_handler == SIG_IGN)
            continue;

        struct sigaction action
        {
        };
        action.sa_handler = recordSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART; // file reads and writes carry on; the work loop checks the flag
        installed[i] = sigaction (caughtSignals[i], &action, &previousActions[i]) == 0;
    }
}

ScopedInterruptCatcher::~ScopedInterruptCatcher()
{
    for (size_t i = 0; i < caughtSignals.size(); ++i)
        if (installed[i])
            sigaction (caughtSignals[i], &previousActions[i], nullptr);
    installed = {};
}

bool interruptRequested() noexcept
{
    return firstSignal.load() != 0;
}

int caughtSignal() noexcept
{
    return firstSignal.load();
}

void clearCaughtSignal() noexcept
{
    firstSignal.store (0);
}
} // namespace cli
