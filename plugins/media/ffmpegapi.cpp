#include "ffmpegapi.h"

#include "lazylibrary.h"

namespace {

LazyApi<FFmpegApi> s_api;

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
