#pragma once

// The FastLZ block decoder, levels 1 and 2 (the published format; the level is
// in the top three bits of the first byte). Input is untrusted: every byte is
// checked to be there before it is read, and every literal and match to fit
// in the output and to refer inside what was already written.

#include <cstddef>
#include <cstdint>

// Decodes length bytes into output (capacity bytes). Returns the decoded
// length, or 0 for an unknown level, a truncated or corrupt stream, or output
// that would not fit.
size_t fastlz_decompress(const uint8_t* input, size_t length, uint8_t* output, size_t capacity);
