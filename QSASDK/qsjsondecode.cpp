/*
 * Turns a JSON text into one Lua value on the given state's stack, using a hand-written tokenizer
 * and recursive descent. Decoder moves a raw pointer through the text: next() reads one token,
 * value() pushes it, and object() and array() recurse. Each string's decoded bytes wait in one
 * shared buffer until they are pushed. Any failure throws DecodeError, which qsjson_decode catches
 * before it restores the stack and raises the Lua error.
 */
#include "qsjsondecode.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <locale.h>
#include <strings.h>

#include "binderutil.h"
#include "stringutil.h"

namespace {

// Digits kept of a "qssn" value; the kit's values have at most 19.
constexpr size_t kQssnDigits = 63;

enum TokenType
{
    T_OBJ_BEGIN,
    T_OBJ_END,
    T_ARR_BEGIN,
    T_ARR_END,
    T_STRING,
    T_NUMBER,
    T_BOOLEAN,
    T_NULL,
    T_COLON,
    T_COMMA,
    T_END,
    T_WHITESPACE,
    T_ERROR,
    T_UNKNOWN,
};

// parseError indexes this list by TokenType, so it must follow the enum's order.
const char* const kTokenNames[] = {"T_OBJ_BEGIN", "T_OBJ_END", "T_ARR_BEGIN", "T_ARR_END",   "T_STRING",
                                   "T_NUMBER",    "T_BOOLEAN", "T_NULL",      "T_COLON",     "T_COMMA",
                                   "T_END",       "T_WHITESPACE", "T_ERROR",   "T_UNKNOWN"};

// index is the 0-based offset of the token's start, or of the fault for T_ERROR, whose error then
// points at a static message. A string's bytes stay in Decoder::string_, not here.
struct Token
{
    TokenType type = T_UNKNOWN;
    size_t index = 0;
    const char* error = nullptr;
    double number = 0;
    bool boolean = false;
};

// A failure to raise once the decoder's storage is released.
struct DecodeError
{
    std::string message;
};

// Made once for the process, so strtod_l reads '.' as the decimal point whatever locale the
// application has set.
locale_t cLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// Reads four hex digits, high first: "00e9" gives 0xE9, and any other character gives -1.
int decodeHex4(const char* p)
{
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigitValue(p[i]);
        if (digit < 0)
            return -1; // stops at the terminating zero too
        value = (value << 4) | digit;
    }
    return value;
}

char escapeChar(char c)
{
    switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'u': return 'u';
    default: return 0;
    }
}

// For example, 0xE9 is below 0x800, so it becomes 0xC0|(0xE9>>6) = 0xC3, then 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, unsigned codepoint)
{
    if (codepoint < 0x80) {
        out += static_cast<char>(codepoint);
    } else if (codepoint < 0x800) {
        out += static_cast<char>(0xC0 | (codepoint >> 6));
        out += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else if (codepoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codepoint >> 12));
        out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codepoint >> 18));
        out += static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codepoint & 0x3F));
    }
}

class Decoder
{
public:
    // Reserving the text's length is enough because a decoded string is never longer than its
    // source: a 6- or 12-character escape gives at most 3 or 4 bytes.
    Decoder(lua_State* L, const char* text) : L(L), data_(text), ptr_(text) { string_.reserve(strlen(text)); }

    // One value must fill the whole text, so "1 2" fails with "Expected the end but found T_NUMBER
    // at character 3".
    void run()
    {
        Token token;
        next(token);
        value(token);
        next(token);
        if (token.type != T_END)
            parseError("the end", token);
    }

private:
    [[noreturn]] void parseError(const char* expected, const Token& token)
    {
        const char* found = token.type == T_ERROR ? token.error : kTokenNames[token.type];
        throw DecodeError{"Expected " + std::string(expected) + " but found " + found + " at character " +
                          std::to_string(token.index + 1)};
    }

    // slots is how much the container holds on the stack at once: table, key and value for an
    // object, or table and value for an array. depth_ falls again on each close, so it counts the
    // containers still open.
    void descend(int slots)
    {
        ++depth_;
        if (depth_ <= kQsJsonMaxDepth && lua_checkstack(L, slots))
            return;
        throw DecodeError{"Found too many nested data structures (" + std::to_string(depth_) + ") at character " +
                          std::to_string(ptr_ - data_)};
    }

    void setError(Token& token, const char* message)
    {
        token.type = T_ERROR;
        token.index = static_cast<size_t>(ptr_ - data_);
        token.error = message;
    }

    static bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Leading "+", hexadecimal, "inf" and "nan": accepted all the same.
    bool isInvalidNumber() const
    {
        // next() asks this only after '-', digits and the literals have failed, so here it passes
        // text starting with '+', "inf" or "nan" (in any case) on to strtod_l.
        const char* p = ptr_;
        if (*p == '+')
            return true;
        if (*p == '-')
            ++p;
        if (*p == '0') {
            const char c = p[1];
            return (c | 0x20) == 'x' || (c >= '0' && c <= '9');
        }
        if (*p <= '9')
            return false;
        return strncasecmp(p, "inf", 3) == 0 || strncasecmp(p, "nan", 3) == 0;
    }

    // If strtod_l takes no characters, the token becomes an error and ptr_ stays where it was;
    // otherwise ptr_ moves past the number.
    void numberToken(Token& token)
    {
        char* end = nullptr;
        token.type = T_NUMBER;
        token.number = strtod_l(ptr_, &end, cLocale());
        if (end == ptr_)
            setError(token, "invalid number");
        else
            ptr_ = end;
    }

    void stringToken(Token& token)
    {
        ++ptr_;
        string_.clear();
        char c;
        while ((c = *ptr_) != '"') {
            if (!c) {
                setError(token, "unexpected end of string");
                return;
            }
            if (c == '\\') {
                c = escapeChar(ptr_[1]);
                if (c == 'u') {
                    if (unicodeEscape())
                        continue;
                    setError(token, "invalid unicode escape code");
                    return;
                }
                if (!c) {
                    setError(token, "invalid escape code");
                    return;
                }
                ++ptr_;
            }
            string_ += c;
            ++ptr_;
        }
        ++ptr_;
        token.type = T_STRING;
    }

    bool unicodeEscape()
    {
        int codepoint = decodeHex4(ptr_ + 2);
        size_t length = 6;
        if (codepoint < 0)
            return false;
        if ((codepoint & 0xF800) == 0xD800) {
            if (codepoint & 0x400)
                return false; // a low surrogate cannot come first
            if (ptr_[6] != '\\' || ptr_[7] != 'u')
                return false;
            const int low = decodeHex4(ptr_ + 8);
            if (low < 0 || (low & 0xFC00) != 0xDC00)
                return false;
            codepoint = (((codepoint & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
            length = 12;
        }
        appendUtf8(string_, static_cast<unsigned>(codepoint));
        ptr_ += length;
        return true;
    }

    // At the terminating zero ptr_ stays put, so T_END repeats. Literals match by prefix, so
    // "trueX" is read as true followed by an invalid token.
    void next(Token& token)
    {
        while (isWhitespace(*ptr_))
            ++ptr_;
        token.index = static_cast<size_t>(ptr_ - data_);
        token.error = nullptr;
        switch (*ptr_) {
        case '{': token.type = T_OBJ_BEGIN; ++ptr_; return;
        case '}': token.type = T_OBJ_END; ++ptr_; return;
        case '[': token.type = T_ARR_BEGIN; ++ptr_; return;
        case ']': token.type = T_ARR_END; ++ptr_; return;
        case ':': token.type = T_COLON; ++ptr_; return;
        case ',': token.type = T_COMMA; ++ptr_; return;
        case '\0': token.type = T_END; return;
        case '"': stringToken(token); return;
        default: break;
        }
        const char c = *ptr_;
        if (c == '-' || (c >= '0' && c <= '9')) {
            numberToken(token);
        } else if (!strncmp(ptr_, "true", 4)) {
            token.type = T_BOOLEAN;
            token.boolean = true;
            ptr_ += 4;
        } else if (!strncmp(ptr_, "false", 5)) {
            token.type = T_BOOLEAN;
            token.boolean = false;
            ptr_ += 5;
        } else if (!strncmp(ptr_, "null", 4)) {
            token.type = T_NULL;
            ptr_ += 4;
        } else if (isInvalidNumber()) {
            numberToken(token);
        } else {
            setError(token, "invalid token");
        }
    }

    // string_ still holds the string token here, because nothing reads ahead in between. A JSON
    // null becomes a null light userdata.
    void value(Token& token)
    {
        switch (token.type) {
        case T_OBJ_BEGIN: object(); break;
        case T_ARR_BEGIN: array(); break;
        case T_STRING: lua_pushlstring(L, string_.data(), string_.size()); break;
        case T_NUMBER: lua_pushnumber(L, token.number); break;
        case T_BOOLEAN: lua_pushboolean(L, token.boolean); break;
        case T_NULL: lua_pushlightuserdata(L, nullptr); break;
        default: parseError("value", token);
        }
    }

    // lua_rawset keeps the last value of a repeated key. A trailing comma fails at T_OBJ_END with
    // "Expected object key string".
    void object()
    {
        descend(3);
        lua_newtable(L);
        Token token;
        next(token);
        if (token.type == T_OBJ_END) {
            --depth_;
            return;
        }
        for (;;) {
            if (token.type != T_STRING)
                parseError("object key string", token);
            // The key is pushed and compared now, since the next token overwrites string_.
            lua_pushlstring(L, string_.data(), string_.size());
            const bool serialNumber = string_ == "qssn";
            next(token);
            if (token.type != T_COLON)
                parseError("colon", token);
            if (serialNumber) {
                // The digits right after the colon, before the value is
                // read as usual and dropped.
                char digits[kQssnDigits + 1] = {};
                // ptr_ sits just past the colon, so only digits written directly there count.
                // "qssn":12345678901234567890 keeps all twenty digits, while a space, sign or
                // quote before them leaves an empty string.
                for (size_t i = 0; i < kQssnDigits && ptr_[i] >= '0' && ptr_[i] <= '9'; ++i)
                    digits[i] = ptr_[i];
                next(token);
                // The value is still parsed in full, so the rest is checked and ptr_ moves past
                // it; the pushed value is then swapped for the digits.
                value(token);
                lua_pop(L, 1);
                lua_pushstring(L, digits);
            } else {
                next(token);
                value(token);
            }
            lua_rawset(L, -3);
            next(token);
            if (token.type == T_OBJ_END) {
                --depth_;
                return;
            }
            if (token.type != T_COMMA)
                parseError("comma or object end", token);
            next(token);
        }
    }

    void array()
    {
        descend(2);
        lua_newtable(L);
        Token token;
        next(token);
        if (token.type == T_ARR_END) {
            --depth_;
            return;
        }
        for (int i = 1;; ++i) {
            value(token);
            lua_rawseti(L, -2, i);
            next(token);
            if (token.type == T_ARR_END) {
                --depth_;
                return;
            }
            if (token.type != T_COMMA)
                parseError("comma or array end", token);
            next(token);
        }
    }

    lua_State* L;
    const char* data_;
    const char* ptr_;
    std::string string_;
    int depth_ = 0;
};

} // namespace

// A null text decodes as empty and fails with "Expected value but found T_END at character 1". On
// success, one value is left on the stack.
void qsjson_decode(lua_State* L, const char* text)
{
    std::string message;
    const int top = lua_gettop(L);
    try {
        Decoder decoder(L, text ? text : "");
        decoder.run();
        return;
    } catch (DecodeError& error) {
        message = std::move(error.message);
    }
    // Drops any partly built tables before the error is raised.
    lua_settop(L, top);
    // The kit's data, not a script's call: no position, as the json module's own.
    binderutil_raiseText(L, std::move(message), RaisePosition::None);
}
