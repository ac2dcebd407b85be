#include "stringutil.h"

namespace {

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool inSet(char c, const std::string& chars)
{
    return chars.empty() ? isWhite(c) : chars.find(c) != std::string::npos;
}

} // namespace

void splitString(const std::string& text, std::vector<std::string>& out, const std::string& separator, int maxSplits)
{
    out.clear();
    const size_t length = text.size();

    if (!separator.empty()) {
        const size_t n = separator.size();
        size_t start = 0;
        size_t p = 0;
        while (p + n <= length) {
            if (text.compare(p, n, separator) == 0) {
                if (maxSplits == 0)
                    break;
                if (maxSplits > 0)
                    --maxSplits;
                out.push_back(text.substr(start, p - start));
                start = p = p + n;
            } else {
                ++p;
            }
        }
        out.push_back(text.substr(start));
        return;
    }

    size_t p = 0;
    while (p < length && isWhite(text[p]))
        ++p;
    while (p < length) {
        size_t end = p;
        while (end < length && !isWhite(text[end]))
            ++end;
        if (maxSplits == 0) {
            // The rest of the text as it stands, inner and trailing white
            // space included.
            out.push_back(text.substr(p));
            return;
        }
        if (maxSplits > 0)
            --maxSplits;
        out.push_back(text.substr(p, end - p));
        p = end;
        while (p < length && isWhite(text[p]))
            ++p;
    }
}

std::string trimString(const std::string& text, int mode, const std::string& chars)
{
    size_t start = 0;
    size_t end = text.size();
    if (mode != 1)
        while (start < end && inSet(text[start], chars))
            ++start;
    if (mode != 0)
        while (end > start && inSet(text[end - 1], chars))
            --end;
    return text.substr(start, end - start);
}

std::string stripString(const std::string& text, const std::string& chars)
{
    return trimString(text, 2, chars);
}
