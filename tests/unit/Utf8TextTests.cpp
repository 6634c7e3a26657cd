#include "processor/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

TEST (Utf8Text, TellsWellFormedTextFromTheRest)
{
    struct Case
    {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        { "", true },
        { "b2_gain=-3", true },
        { std::string ("a\0b", 3), true },
        { "Gr\xc3\xbc\xc3\x9f", true },           // two-byte sequences
        { "\xe2\x99\xaa", true },                 // three bytes
        { "\xf0\x9f\x8e\xb5", true },             // four bytes
        { "\xf4\x8f\xbf\xbf", true },             // U+10FFFF, the last code point
        { "\xcb", false },                        // cut short at the end
        { std::string ("\xcb\0x", 3), false },    // cut short by a zero byte
        { "\xe2\x99", false },
        { "\x80", false },                        // a continuation byte on its own
        { "\xc0\x80", false },                    // overlong forms
        { "\xc1\xbf", false },
        { "\xe0\x80\x80", false },
        { "\xf0\x8f\xbf\xbf", false },
        { "\xed\xa0\x80", false },                // a surrogate
        { "\xf4\x90\x80\x80", false },            // above U+10FFFF
        { "\xf5\x80\x80\x80", false },
        { "caf\xe9.wav", false },                 // Latin-1
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << testing::PrintToString (c.bytes);
}
