#pragma once

namespace cli
{
/** Catches SIGINT, SIGTERM and SIGHUP while it exists, so that work which leaves files behind
    (a half-written render) can stop at its next check and clean up instead of dying mid-write.
    Signals the process inherited as ignored stay ignored. The previous handlers come back on
    destruction. Make one at a time, on the main thread; any thread may check. */
class ScopedInterruptCatcher
{
public:
    ScopedInterruptCatcher();
    ~ScopedInterruptCatcher();

    ScopedInterruptCatcher (const ScopedInterruptCatcher&) = delete;
    ScopedInterruptCatcher& operator= (const ScopedInterruptCatcher&) = delete;
};

/** True once a caught signal arrived. */
bool interruptRequested() noexcept;

/** The number of the first signal caught, or 0. The tool ends itself with this signal after its
    clean-up, so that a calling shell sees it as interrupted. */
int caughtSignal() noexcept;

/** Clears the record of a caught signal (for a process that carries on, such as a test runner). */
void clearCaughtSignal() noexcept;
} // namespace cli
