// Formatted input over the stream library. Numbers are collected into a
// bounded buffer, converted with the strto* functions, and whatever the
// conversion did not use is pushed back.

#include "gvfs.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <inttypes.h>

namespace {

// Length modifiers as read from the format. kNone means int or unsigned. kLongDouble, from L,
// selects long double for floating conversions and long long for integer ones.
enum Size { kNone, kChar, kShort, kLong, kLongLong, kLongDouble, kIntMax, kPtrDiff, kSizeT };

// Longest number field; a longer run of digits is read as two fields.
constexpr size_t kNumberField = 511;

// Wraps the stream so that every character taken or pushed back keeps a running count, which %n
// reports. All of gvfs_vfscanf's reads go through one Scanner.
class Scanner
{
public:
    explicit Scanner(GFILE* fp) : m_fp(fp) {}

    int get()
    {
        const int c = gvfs_getc(m_fp);
        if (c != EOF)
            ++m_count;
        return c;
    }

    // EOF is never pushed back. The count drops only when the push-back succeeds, so a refused
    // push-back leaves that character counted.
    void unget(int c)
    {
        if (c != EOF && gvfs_ungetc(c, m_fp) != EOF)
            --m_count;
    }

    // Skips white space; returns the first other character, or EOF.
    int skipSpace()
    {
        int c;
        while ((c = get()) != EOF && std::isspace(c)) {
        }
        return c;
    }

    // Pushes back from the last character to the first, so the stream returns them in their
    // original order.
    void ungetAll(const char* text, size_t length)
    {
        while (length > 0)
            unget(static_cast<unsigned char>(text[--length]));
    }

    long long count() const { return m_count; }

private:
    GFILE* m_fp;
    long long m_count = 0;
};

// Negative values (EOF and the EOF - 1 sentinel) are never digits. Any base other than 8 or 10 is
// treated as 16.
bool isDigitOf(int c, int base)
{
    if (c < 0)
        return false;
    if (base == 8)
        return c >= '0' && c <= '7';
    if (base == 10)
        return c >= '0' && c <= '9';
    return std::isxdigit(c) != 0;
}

// Collects an integer field starting with c (already read). Returns its length.
size_t collectInteger(Scanner& in, int c, int base, size_t width, char* buf)
{
    size_t n = 0;
    // take stores ch and reads the next character while the field has room. Once width characters
    // are stored it returns EOF - 1 instead, meaning nothing was read past the field, so the final
    // unget is skipped. With width 3 and input "1234", the buffer ends as "123" and '4' stays
    // unread.
    auto take = [&](int ch) {
        buf[n++] = static_cast<char>(ch);
        return n < width ? in.get() : EOF - 1;
    };
    if (c == '+' || c == '-')
        c = take(c);
    // Base 0 picks the base from the prefix: "0x1f" gives 16, "017" gives 8, anything else 10.
    // Base 16 also accepts an optional 0x. For "0xg" the buffer holds "0x"; the caller's
    // conversion uses only "0" and pushes the x back.
    if ((base == 0 || base == 16) && c == '0') {
        c = take(c);
        if (c == 'x' || c == 'X') {
            c = take(c);
            base = 16;
        } else if (base == 0) {
            base = 8;
        }
    } else if (base == 0) {
        base = 10;
    }
    while (isDigitOf(c, base))
        c = take(c);
    if (c != EOF - 1)
        in.unget(c);
    // buf must hold width + 1 bytes. The caller's width is at most kNumberField, and its buffer
    // holds kNumberField + 1.
    buf[n] = '\0';
    return n;
}

// Collects a floating-point field starting with c (already read).
size_t collectFloat(Scanner& in, int c, size_t width, char* buf)
{
    size_t n = 0;
    auto take = [&](int ch) {
        buf[n++] = static_cast<char>(ch);
        return n < width ? in.get() : EOF - 1;
    };
    auto lower = [](int ch) { return ch >= 0 ? std::tolower(ch) : ch; };
    if (c == '+' || c == '-')
        c = take(c);
    // An infinity or nan word is taken letter by letter, ignoring case, as far as it matches.
    // "infx" stores "inf", all of which the conversion uses. "infin" stores five letters; the
    // conversion uses "inf" and the caller pushes "in" back.
    if (lower(c) == 'i' || lower(c) == 'n') {
        const char* word = lower(c) == 'i' ? "infinity" : "nan";
        const char* w = word;
        for (; *w && lower(c) == *w; ++w)
            c = take(c);
        // Only a complete "nan" may take a parenthesised run of letters, digits and underscores,
        // as in "nan(abc)". The closing parenthesis is taken only when it is there.
        if (word[0] == 'n' && !*w && c == '(') {
            c = take(c);
            // EOF and the sentinel are tested first, so isalnum never sees either.
            while (c != EOF && c != EOF - 1 && (std::isalnum(c) || c == '_'))
                c = take(c);
            if (c == ')')
                c = take(c);
        }
    } else {
        // A decimal field has digits, an optional fraction and an e exponent. After 0x, the digits
        // and fraction are hexadecimal and the exponent is marked by p, with decimal digits, as in
        // "0x1.8p3".
        int base = 10;
        if (c == '0') {
            c = take(c);
            if (c == 'x' || c == 'X') {
                c = take(c);
                base = 16;
            }
        }
        while (isDigitOf(c, base))
            c = take(c);
        if (c == '.') {
            c = take(c);
            while (isDigitOf(c, base))
                c = take(c);
        }
        if (lower(c) == (base == 16 ? 'p' : 'e')) {
            c = take(c);
            if (c == '+' || c == '-')
                c = take(c);
            while (isDigitOf(c, 10))
                c = take(c);
        }
    }
    if (c != EOF - 1)
        in.unget(c);
    buf[n] = '\0';
    return n;
}

// Writes v through the next pointer argument, cast to the type the size names. Both store
// functions advance the caller's va_list through the reference.
void storeSigned(va_list& ap, Size size, intmax_t v)
{
    switch (size) {
    case kChar: *va_arg(ap, signed char*) = static_cast<signed char>(v); break;
    case kShort: *va_arg(ap, short*) = static_cast<short>(v); break;
    case kLong: *va_arg(ap, long*) = static_cast<long>(v); break;
    case kLongLong:
    case kLongDouble: *va_arg(ap, long long*) = static_cast<long long>(v); break;
    case kIntMax: *va_arg(ap, intmax_t*) = v; break;
    case kPtrDiff: *va_arg(ap, ptrdiff_t*) = static_cast<ptrdiff_t>(v); break;
    case kSizeT: *va_arg(ap, size_t*) = static_cast<size_t>(v); break;
    default: *va_arg(ap, int*) = static_cast<int>(v); break;
    }
}

// Maps sizes as storeSigned does, for unsigned conversions; kPtrDiff still writes a ptrdiff_t.
void storeUnsigned(va_list& ap, Size size, uintmax_t v)
{
    switch (size) {
    case kChar: *va_arg(ap, unsigned char*) = static_cast<unsigned char>(v); break;
    case kShort: *va_arg(ap, unsigned short*) = static_cast<unsigned short>(v); break;
    case kLong: *va_arg(ap, unsigned long*) = static_cast<unsigned long>(v); break;
    case kLongLong:
    case kLongDouble: *va_arg(ap, unsigned long long*) = static_cast<unsigned long long>(v); break;
    case kIntMax: *va_arg(ap, uintmax_t*) = v; break;
    case kPtrDiff: *va_arg(ap, ptrdiff_t*) = static_cast<ptrdiff_t>(v); break;
    case kSizeT: *va_arg(ap, size_t*) = static_cast<size_t>(v); break;
    default: *va_arg(ap, unsigned*) = static_cast<unsigned>(v); break;
    }
}

} // namespace

int gvfs_fscanf(GFILE* fp, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int ret = gvfs_vfscanf(fp, format, ap);
    va_end(ap);
    return ret;
}

// Works through the format one directive at a time and stops at the first mismatch. Returns the
// number of assignments, or EOF when input ran out before any was made.
int gvfs_vfscanf(GFILE* fp, const char* format, va_list args)
{
    va_list ap;
    // Consumes a copy, leaving the caller's args where it was.
    va_copy(ap, args);
    Scanner in(fp);
    int assigned = 0;
    bool inputFailure = false;
    const auto* f = reinterpret_cast<const unsigned char*>(format);
    // Holds one numeric field: up to kNumberField characters and a terminator.
    char number[kNumberField + 1];

    while (*f) {
        const unsigned char fc = *f++;
        // White space in the format matches any amount of input white space, including none.
        if (std::isspace(fc)) {
            in.unget(in.skipSpace());
            continue;
        }
        // An ordinary format character must equal the next input character. A mismatch is pushed
        // back and ends the scan.
        if (fc != '%') {
            const int c = in.get();
            if (c == EOF) {
                inputFailure = true;
                break;
            }
            if (c != fc) {
                in.unget(c);
                break;
            }
            continue;
        }

        bool suppress = false;
        size_t width = 0;
        Size size = kNone;
        if (*f == '*') {
            suppress = true;
            ++f;
        }
        // The width stops growing once it reaches INT_MAX, so a very long digit run cannot
        // overflow it.
        while (*f >= '0' && *f <= '9') {
            if (width < INT_MAX)
                width = width * 10 + (*f - '0');
            ++f;
        }
        // Accepts hh, h, l, ll, L, q, j, t and z. Any other character leaves kNone and is read as
        // the conversion.
        switch (*f) {
        case 'h':
            size = (*++f == 'h') ? (++f, kChar) : kShort;
            break;
        case 'l':
            size = (*++f == 'l') ? (++f, kLongLong) : kLong;
            break;
        case 'L': ++f; size = kLongDouble; break;
        case 'q': ++f; size = kLongLong; break;
        case 'j': ++f; size = kIntMax; break;
        case 't': ++f; size = kPtrDiff; break;
        case 'z': ++f; size = kSizeT; break;
        default: break;
        }
        const unsigned char conv = *f;
        // A format that ends inside a directive ends the scan.
        if (!conv)
            break;
        ++f;

        // Stores the characters consumed so far, at the modifier's size. It is never counted as an
        // assignment.
        if (conv == 'n') {
            if (!suppress)
                storeSigned(ap, size, in.count());
            continue;
        }
        if (conv == '%') {
            // %% skips input white space before requiring a literal percent sign.
            const int c = in.skipSpace();
            if (c == EOF) {
                inputFailure = true;
                break;
            }
            if (c != '%') {
                in.unget(c);
                break;
            }
            continue;
        }
        // Wide characters are not supported.
        if (size == kLong && (conv == 'c' || conv == 's' || conv == '['))
            break;

        if (conv == 'c') {
            // %c defaults to one character, skips no white space and writes no terminator. Running
            // out after at least one character still counts as an assignment.
            if (width == 0)
                width = 1;
            char* dst = suppress ? nullptr : va_arg(ap, char*);
            size_t n = 0;
            int c;
            while (n < width && (c = in.get()) != EOF) {
                if (dst)
                    dst[n] = static_cast<char>(c);
                ++n;
            }
            if (n == 0) {
                inputFailure = true;
                break;
            }
            if (!suppress)
                ++assigned;
            continue;
        }
        if (conv == 's') {
            // Stores up to width non-space characters (unbounded when width is 0) plus a
            // terminator, so the destination needs width + 1 bytes. When the width ends the field,
            // no further character is read.
            char* dst = suppress ? nullptr : va_arg(ap, char*);
            int c = in.skipSpace();
            if (c == EOF) {
                inputFailure = true;
                break;
            }
            size_t n = 0;
            for (;;) {
                if (dst)
                    dst[n] = static_cast<char>(c);
                ++n;
                if (width && n >= width)
                    break;
                c = in.get();
                if (c == EOF || std::isspace(c)) {
                    in.unget(c);
                    break;
                }
            }
            if (dst) {
                dst[n] = '\0';
                ++assigned;
            }
            continue;
        }
        if (conv == '[') {
            // A ']' right after '[' or '[^' is a member. "a-c" spans a range by character value; a
            // '-' at the end or just before ']' is literal. For "%[^]a-c]" the set holds ']', 'a',
            // 'b' and 'c', negated.
            bool set[256] = {};
            bool negate = false;
            if (*f == '^') {
                negate = true;
                ++f;
            }
            if (*f == ']')
                set[*f++] = true;
            while (*f && *f != ']') {
                const unsigned char lo = *f++;
                if (*f == '-' && f[1] && f[1] != ']') {
                    const unsigned char hi = f[1];
                    for (int ch = lo; ch <= hi; ++ch)
                        set[ch] = true;
                    f += 2;
                } else {
                    set[lo] = true;
                }
            }
            if (*f != ']')
                break; // unterminated set
            ++f;
            char* dst = suppress ? nullptr : va_arg(ap, char*);
            size_t n = 0;
            int c = in.get();
            if (c == EOF) {
                inputFailure = true;
                break;
            }
            // A character is accepted while its membership differs from negate: members for a
            // plain set, non-members for a negated one. Reaching the width sets the sentinel, so
            // nothing is pushed back.
            while (c != EOF && set[c] != negate) {
                if (dst)
                    dst[n] = static_cast<char>(c);
                ++n;
                if (width && n >= width) {
                    c = EOF - 1;
                    break;
                }
                c = in.get();
            }
            if (c != EOF - 1)
                in.unget(c);
            // Ends the scan with inputFailure still false, so the result is the count so far even
            // when that is zero.
            if (n == 0)
                break; // matching failure
            if (dst) {
                dst[n] = '\0';
                ++assigned;
            }
            continue;
        }

        int base = -1;
        bool isSigned = false;
        bool isFloat = false;
        // D and O store a long, i takes its base from the prefix, and p reads hexadecimal.
        // Floating conversions store a float, a double with l, or a long double with L.
        switch (conv) {
        case 'D': size = kLong; [[fallthrough]];
        case 'd': base = 10; isSigned = true; break;
        case 'i': base = 0; isSigned = true; break;
        case 'O': size = kLong; [[fallthrough]];
        case 'o': base = 8; break;
        case 'u': base = 10; break;
        case 'x':
        case 'X': base = 16; break;
        case 'p': base = 16; break;
        case 'e': case 'f': case 'g': case 'a':
        case 'E': case 'F': case 'G': case 'A': isFloat = true; break;
        default: break;
        }
        if (base < 0 && !isFloat)
            break; // unknown conversion

        const int c = in.skipSpace();
        if (c == EOF) {
            inputFailure = true;
            break;
        }
        // Width 0 and any width over kNumberField both become kNumberField, the buffer's bound.
        const size_t field = (width == 0 || width > kNumberField) ? kNumberField : width;
        const size_t length = isFloat ? collectFloat(in, c, field, number) : collectInteger(in, c, base, field, number);
        char* end = number;
        errno = 0;
        if (isFloat) {
            if (size == kLongDouble) {
                const long double v = std::strtold(number, &end);
                // Each branch stores only when the conversion used at least one character.
                if (end != number && !suppress)
                    *va_arg(ap, long double*) = v;
            } else if (size == kLong) {
                const double v = std::strtod(number, &end);
                if (end != number && !suppress)
                    *va_arg(ap, double*) = v;
            } else {
                const float v = std::strtof(number, &end);
                if (end != number && !suppress)
                    *va_arg(ap, float*) = v;
            }
        } else if (conv == 'p') {
            const uintmax_t v = ::strtoumax(number, &end, 16);
            if (end != number && !suppress)
                *va_arg(ap, void**) = reinterpret_cast<void*>(static_cast<uintptr_t>(v));
        } else if (isSigned) {
            const intmax_t v = ::strtoimax(number, &end, base);
            if (end != number && !suppress)
                storeSigned(ap, size, v);
        } else {
            const uintmax_t v = ::strtoumax(number, &end, base);
            if (end != number && !suppress)
                storeUnsigned(ap, size, v);
        }
        // Characters collected but not used go back to the stream. For "12e " with %f, the field
        // is "12e"; strtof uses "12" and the e is pushed back.
        const size_t used = static_cast<size_t>(end - number);
        in.ungetAll(number + used, length - used);
        if (used == 0)
            break; // matching failure
        if (!suppress)
            ++assigned;
    }
    va_end(ap);
    // EOF only when input ran out before any assignment; otherwise the count.
    if (inputFailure && assigned == 0)
        return EOF;
    return assigned;
}
