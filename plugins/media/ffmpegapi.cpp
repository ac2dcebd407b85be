#include "ffmpegapi.h"

#include <mutex>

#include "lazylibrary.h"

namespace {

FFmpegApi s_api;
bool s_loaded = false;
std::string s_error;

} // namespace

bool ffmpeg_load(std::string* error)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // In the order of their dependencies; the sonames are those the
        // build was made against.
        static LazyLibrary avutil(VELMORA_SONAME_AVUTIL), swresample(VELMORA_SONAME_SWRESAMPLE),
            swscale(VELMORA_SONAME_SWSCALE), avcodec(VELMORA_SONAME_AVCODEC), avformat(VELMORA_SONAME_AVFORMAT);
        FFmpegApi api;
        bool ok = true;
#define VELMORA_FFMPEG_RESOLVE(library, name) ok = ok && library.resolve(api.name, #name, &s_error);
        VELMORA_FFMPEG_FUNCTIONS(VELMORA_FFMPEG_RESOLVE)
#undef VELMORA_FFMPEG_RESOLVE
        if (ok) {
            s_api = api;
            s_loaded = true;
        }
    });
    if (!s_loaded && error)
        *error = s_error;
    return s_loaded;
}

bool ffmpeg_loaded()
{
    return s_loaded;
}

const FFmpegApi& ffmpeg()
{
    return s_api;
}
