/*
 * Decodes UTF-8 in one pass, either counting code points when out is null or also writing them.
 * Any bad lead or continuation byte, truncated sequence, surrogate, or overflow of out makes the
 * whole result 0.
 */
#include "utf8.h"

size_t utf8ToUcs4(const char* in, size_t insize, uint32_t* out, size_t outsize)
{
    // Empty input returns 0, the same as a failure.
    if (in == nullptr || insize == 0)
        return 0;
    if (out != nullptr && outsize == 0)
        return 0;

    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    const unsigned char* end = p + insize;
    size_t count = 0;

    while (p < end) {
        const unsigned char lead = *p;
        // 0xC0 and 0xC1 could only start overlong forms of ASCII.
        if (lead == 0xC0 || lead == 0xC1 || lead == 0xF5 || lead == 0xFF)
            return 0;

        size_t length;
        uint32_t value;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else if ((lead & 0xFC) == 0xF8) {
            length = 5;
            value = lead & 0x03;
        } else if ((lead & 0xFE) == 0xFC) {
            length = 6;
            value = lead & 0x01;
        } else {
            return 0; // a continuation byte or 0xFE
        }

        // A sequence cut off by the end of the input fails.
        if (static_cast<size_t>(end - p) < length)
            return 0;
        for (size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return 0;
            // E2 82 AC: value 0x2, then 0x82, then 0x20AC.
            value = (value << 6) | (p[i] & 0x3F);
        }
        // UTF-16 surrogate values are refused.
        if (value >= 0xD800 && value <= 0xDFFF)
            return 0;

        if (out != nullptr) {
            // A full out fails the call instead of returning a partial count.
            if (count >= outsize)
                return 0;
            out[count] = value;
        }
        ++count;
        p += length;
    }
    return count;
}
