#include "gprint.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int logLevel = 1;

enum Severity { Verbose = 0, Info = 1, Error = 4 };

// One write per line, newline included, so lines from the main and render
// threads interleave only whole. Long lines (script errors with their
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
        std::fwrite(buffer, 1, length + 1, stderr);
        return;
    }

    char* line = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 2));
    if (!line) {
        // Out of memory: the cut line is better than none.
        buffer[sizeof(buffer) - 2] = '\n';
        std::fwrite(buffer, 1, sizeof(buffer) - 1, stderr);
        return;
    }
    std::vsnprintf(line, static_cast<size_t>(length) + 1, format, args);
    line[length] = '\n';
    std::fwrite(line, 1, static_cast<size_t>(length) + 1, stderr);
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
