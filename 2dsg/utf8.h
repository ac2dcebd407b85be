#pragma once

#include <cstddef>
#include <cstdint>

// Decodes UTF-8 into code points. With out null only counts. Returns the number
// of code points, or 0 when the text is malformed or does not fit: callers
// treat such a text as empty.
size_t utf8ToUcs4(const char* in, size_t insize, uint32_t* out, size_t outsize);
