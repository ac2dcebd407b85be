#pragma once

#include <string>

class QSStringUtil
{
public:
    // 1 to 256 of [A-Za-z0-9._%+-], "@", a host label of a letter or digit
    // and up to 64 letters, digits or hyphens, then one or more labels of a
    // dot, a letter or digit and up to 25 letters, digits or hyphens.
    static bool isValidEmail(const std::string& text);

    // Longer texts are refused before any matching.
    static constexpr size_t kMaxEmailLength = 512;
};
