/*
 * Walks the bytes one sequence at a time: each lead byte fixes how many continuation bytes follow
 * and the range its first continuation byte may take, which is how overlong forms, surrogates and
 * code points above U+10FFFF are refused.
 */
#include "Utf8Validation.h"

bool Utf8Validation::isValidUtf8 (const unsigned char* bytes, size_t size) noexcept
{
    size_t i = 0;

    while (i < size)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int numContinuationBytes = 0;
        unsigned char lowest = 0x80, highest = 0xbf; // allowed range of the first continuation byte

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            numContinuationBytes = 1;
        }
        else if (lead == 0xe0)
        {
            numContinuationBytes = 2;
            // For example e0 80 80 is refused, since after lead 0xe0 the first continuation byte
            // must be at least 0xa0.
            lowest = 0xa0;
        }
        else if (lead == 0xed)
        {
            numContinuationBytes = 2;
            highest = 0x9f;
        }
        else if (lead >= 0xe1 && lead <= 0xef)
        {
            numContinuationBytes = 2;
        }
        else if (lead == 0xf0)
        {
            numContinuationBytes = 3;
            lowest = 0x90;
        }
        else if (lead >= 0xf1 && lead <= 0xf3)
        {
            numContinuationBytes = 3;
        }
        else if (lead == 0xf4)
        {
            numContinuationBytes = 3;
            highest = 0x8f;
        }
        else
        {
            return false;
        }

        // size - i counts the lead byte too, so a four-byte lead with only three bytes left
        // returns false before any read past the end.
        if (size - i <= (size_t) numContinuationBytes)
            return false;

        if (bytes[i + 1] < lowest || bytes[i + 1] > highest)
            return false;

        for (int k = 2; k <= numContinuationBytes; ++k)
            if ((bytes[i + (size_t) k] & 0xc0) != 0x80)
                return false;

        i += (size_t) numContinuationBytes + 1;
    }

    return true;
}
