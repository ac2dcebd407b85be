#include "ffmpegapi.h"

#include <cstdarg>
#include <cstring>

#include "gprint.h"
#include "lazylibrary.h"

namespace {

LazyApi<FFmpegApi> s_api;

// FFmpeg's warnings and errors (a damaged file gives many), from whichever
// thread calls into it, through the engine's verbose printer, a line each:
// its own writer would put them on standard error raw.
void logLine(void* object, int level, const char* format, va_list args)
{
    if (level > AV_LOG_WARNING || !s_api.loaded())
        return;
    thread_local int printPrefix = 1;
    char line[1024];
    if (s_api.api().av_log_format_line2(object, level, format, args, line, sizeof(line), &printPrefix) < 0)
        return;
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        line[--length] = '\0';
    if (length > 0)
        gprint_verbose("media: FFmpeg: %s", line);
}

} // namespace

bool ffmpeg_load(std::string* error)
{
    return s_api.load(
        [](FFmpegApi& api, std::string* why) {
            // In the order of their dependencies; the sonames are those the
            // build was made against.
            static LazyLibrary avutil(VELMORA_SONAME_AVUTIL), swresample(VELMORA_SONAME_SWRESAMPLE),
                swscale(VELMORA_SONAME_SWSCALE), avcodec(VELMORA_SONAME_AVCODEC), avformat(VELMORA_SONAME_AVFORMAT);
            bool ok = true;
#define VELMORA_FFMPEG_RESOLVE(library, name) ok = ok && library.resolve(api.name, #name, why);
            VELMORA_FFMPEG_FUNCTIONS(VELMORA_FFMPEG_RESOLVE)
#undef VELMORA_FFMPEG_RESOLVE
            if (ok)
                api.av_log_set_callback(logLine);
            return ok;
        },
        error);
}

bool ffmpeg_loaded()
{
    return s_api.loaded();
}

const FFmpegApi& ffmpeg()
{
    return s_api.api();
}
