/*
 * Decides whether the channel masks of a pixel can be used, going through red, green, blue and
 * alpha in that order and returning the first fault as words, or an empty string when there is
 * none.
 */
#include "ZebSaveBmp/codec/BmpBitFields.h"

#include <bit>
#include <cstdint>
#include <cstdio>

namespace zeb::bmp
{
namespace
{

const char* const kChannelNames[4] = {"red", "green", "blue", "alpha"};

std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", unsigned(value));
    return text;
}

bool IsOneRun(DWORD mask)
{
    // With the trailing zeros shifted out, a single run is 2^n - 1 and shares no bit with the
    // number after it: 0x07E0 becomes 0x3F, and 0x3F & 0x40 is 0. The mask must not be 0, or the
    // shift would be by 32, which is undefined; CheckMasks passes over zeros first.
    const DWORD low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0;
}

} // namespace

std::string CheckMasks(const DWORD masks[4], WORD bitCount)
{
    // Shifting a DWORD by 32 is undefined, so that depth gets its mask directly.
    const DWORD pixel = bitCount >= 32 ? 0xFFFFFFFFu : (DWORD(1) << bitCount) - 1;
    for (int i = 0; i < 4; ++i)
    {
        if (masks[i] == 0)
        {
            continue;
        }
        if ((masks[i] & ~pixel) != 0)
        {
            return std::string("the ") + kChannelNames[i] + " mask " + Hex(masks[i]) +
                   " reaches past a pixel of " + std::to_string(bitCount) + " bits";
        }
        if (!IsOneRun(masks[i]))
        {
            return std::string("the ") + kChannelNames[i] + " mask " + Hex(masks[i]) +
                   " is not one run of bits";
        }
        for (int j = 0; j < i; ++j)
        {
            if ((masks[i] & masks[j]) != 0)
            {
                return std::string("the ") + kChannelNames[j] + " mask " + Hex(masks[j]) +
                       " and the " + kChannelNames[i] + " mask " + Hex(masks[i]) + " overlap";
            }
        }
    }
    if ((masks[0] | masks[1] | masks[2]) == 0)
    {
        return "the red, green and blue masks are all 0";
    }
    return "";
}

} // namespace zeb::bmp
