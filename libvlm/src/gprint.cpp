#include "gprint.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int logLevel = 1;

enum Severity { Verbose = 0, Info = 1, Error = 4 };

// Names and messages may come from scripts and files: control characters
// (an escape sequence would drive the terminal) are written as \xNN. Line
// feeds and tabs stay, as tracebacks use them.
void writeLine(const char* text, size_t length)
{
    char out[512];
    size_t n = 0;
    flockfile(stderr);
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (n + 4 > sizeof(out)) {
            std::fwrite(out, 1, n, stderr);
            n = 0;
        }
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            out[n++] = '\\';
            out[n++] = 'x';
            out[n++] = hex[c >> 4];
            out[n++] = hex[c & 15];
        } else {
            out[n++] = static_cast<char>(c);
        }
    }
    std::fwrite(out, 1, n, stderr);
    funlockfile(stderr);
}

// One locked write per line, newline included, so lines from the main and
// render threads interleave only whole. Long lines (script errors with their
// traceback) are formatted on the heap rather than cut.
void print(int severity, const char* format, va_list args)
{
    if (logLevel > severity)
        return;

    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(buffer, sizeof(buffer) - 1, format, copy);
    va_end(copy);
    if (length < 0)
        return;

    if (static_cast<size_t>(length) < sizeof(buffer) - 1) {
        buffer[length] = '\n';
        writeLine(buffer, static_cast<size_t>(length) + 1);
        return;
    }

    char* line = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 2));
    if (!line) {
        // Out of memory: the cut line is better than none.
        buffer[sizeof(buffer) - 2] = '\n';
        writeLine(buffer, sizeof(buffer) - 1);
        return;
    }
    std::vsnprintf(line, static_cast<size_t>(length) + 1, format, args);
    line[length] = '\n';
    writeLine(line, static_cast<size_t>(length) + 1);
    std::free(line);
}

} // namespace

void gprint_verbose(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print(Verbose, format, args);
    va_end(args);
}

void gprint_info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print(Info, format, args);
    va_end(args);
}

void gprint_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print(Error, format, args);
    va_end(args);
}
