#pragma once

#include <cstddef>

/** True when the size bytes at data are well-formed UTF-8: every multi-byte sequence complete, with
    continuation bytes where they belong, no overlong forms, no surrogates, nothing above U+10FFFF.
    A zero byte counts as a character like any other.

    JUCE's strings assume UTF-8 and step over a sequence's continuation bytes without looking at
    them, so a truncated sequence before the terminating zero makes them read past the end of their
    buffer; bytes from outside (a saved state, a command line) are checked with this before JUCE
    sees them as text. */
bool isValidUtf8 (const void* data, std::size_t size) noexcept;
