/*
 * Walks the bytes once, skipping each ASCII byte or whole multi-byte sequence, and returns false
 * at the first malformed one; an empty range is valid.
 */
#include "processor/Utf8Text.h"

#include <cstdint>

bool isValidUtf8 (const void* data, std::size_t size) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    std::size_t i = 0;
    while (i < size)
    {
        const auto lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The sequence length, and the range of its second byte, which rules out overlong forms,
        // surrogates and code points above U+10FFFF.
        std::size_t length = 0;
        std::uint8_t secondMin = 0x80, secondMax = 0xbf;
        // Any other lead fails in the else: a continuation byte standing alone, 0xc0 or 0xc1
        // (always overlong), or above 0xf4.
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            if (lead == 0xe0)
                secondMin = 0xa0;
            if (lead == 0xed)
                secondMax = 0x9f;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            if (lead == 0xf0)
                secondMin = 0x90;
            if (lead == 0xf4)
                secondMax = 0x8f;
        }
        else
            return false;

        // The length check comes before any continuation byte is read, so a sequence cut short at
        // the end fails without reading past size; 0xe0 0x80 fails because 0x80 is below 0xa0.
        if (size - i < length || bytes[i + 1] < secondMin || bytes[i + 1] > secondMax)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}
