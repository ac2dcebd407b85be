/*
 * Decodes a FastLZ block: Input yields bytes only while they remain, and decode walks control
 * bytes that each start a literal run or a copy from output already written.
 */
#include "fastlz.h"

#include <cstring>

namespace {

// Level 2's far matches: a short distance field of all ones is followed by a
// 16-bit distance counted from here.
constexpr size_t kLevel2FarDistance = 8191;

class Input
{
public:
    Input(const uint8_t* data, size_t length) : p_(data), end_(data + length) {}
    bool more() const { return p_ < end_; }
    bool next(uint32_t* byte)
    {
        if (p_ == end_)
            return false;
        *byte = *p_++;
        return true;
    }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }
    const uint8_t* take(size_t n)
    {
        const uint8_t* at = p_;
        p_ += n;
        return at;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

size_t decode(Input in, uint8_t* output, size_t capacity, int level)
{
    size_t out = 0;
    uint32_t ctrl = 0;
    in.next(&ctrl);
    ctrl &= 31; // the level's bits share the first control byte
    for (;;) {
        // Below 32, a literal run of ctrl+1 bytes; the masked first control byte is always one.
        if (ctrl < 32) {
            const size_t run = ctrl + 1;
            if (run > in.remaining() || run > capacity - out)
                return 0;
            std::memcpy(output + out, in.take(run), run);
            out += run;
        } else {
            // The top three bits are length minus 2; 7 means extra length bytes follow, one at
            // level 1 or a chain ended by a byte under 255 at level 2.
            size_t length = (ctrl >> 5) + 2;
            size_t distance = (ctrl & 31) << 8;
            uint32_t code = 0;
            if (length == 9) {
                if (level == 1) {
                    if (!in.next(&code))
                        return 0;
                    length += code;
                } else {
                    do {
                        if (!in.next(&code))
                            return 0;
                        length += code;
                    } while (code == 255);
                }
            }
            if (!in.next(&code))
                return 0;
            // E.g. ctrl 0x45 then byte 0x10 give length 4 and distance (5 << 8) + 16 + 1 = 1297.
            distance += code + 1;
            // Only the largest short distance, byte 255, marks a far match with a 16-bit distance
            // past 8191.
            if (level == 2 && code == 255 && distance == (31u << 8) + 256) {
                uint32_t high = 0;
                uint32_t low = 0;
                if (!in.next(&high) || !in.next(&low))
                    return 0;
                distance = ((high << 8) | low) + kLevel2FarDistance + 1;
            }
            // Keeps out within capacity, so capacity - out never wraps.
            if (distance > out || length > capacity - out)
                return 0;
            // Byte by byte: a match may overlap what it writes (a run).
            const uint8_t* from = output + out - distance;
            for (size_t i = 0; i < length; ++i)
                output[out + i] = from[i];
            out += length;
        }
        // Input may end only after a whole item; ending inside one returns 0.
        if (!in.more())
            return out;
        in.next(&ctrl);
    }
}

} // namespace

size_t fastlz_decompress(const uint8_t* input, size_t length, uint8_t* output, size_t capacity)
{
    if (!input || length == 0 || (!output && capacity))
        return 0;
    const int level = (input[0] >> 5) + 1;
    if (level != 1 && level != 2)
        return 0;
    return decode(Input(input, length), output, capacity, level);
}
