#include "qsstringutil.h"

namespace {

bool isAlnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isLocalChar(char c)
{
    return isAlnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

// A letter or digit followed by at most `rest` letters, digits or hyphens.
bool isLabel(const std::string& text, size_t begin, size_t end, size_t rest)
{
    if (end <= begin || end - begin > rest + 1 || !isAlnum(text[begin]))
        return false;
    for (size_t i = begin + 1; i < end; ++i) {
        if (!isAlnum(text[i]) && text[i] != '-')
            return false;
    }
    return true;
}

} // namespace

// The pattern's parts cannot overlap (the local part has no "@", labels no
// dot), so one left-to-right pass decides it, in time linear in the text.
bool QSStringUtil::isValidEmail(const std::string& text)
{
    if (text.size() > kMaxEmailLength)
        return false;
    const size_t at = text.find('@');
    if (at == std::string::npos || at == 0 || at > 256)
        return false;
    for (size_t i = 0; i < at; ++i) {
        if (!isLocalChar(text[i]))
            return false;
    }
    size_t begin = at + 1;
    size_t dot = text.find('.', begin);
    if (dot == std::string::npos || !isLabel(text, begin, dot, 64))
        return false;
    // One or more labels after the first.
    while (dot != std::string::npos) {
        begin = dot + 1;
        dot = text.find('.', begin);
        const size_t end = dot == std::string::npos ? text.size() : dot;
        if (!isLabel(text, begin, end, 25))
            return false;
    }
    return true;
}
