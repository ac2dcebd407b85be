// A video file as a picture or download may bring it: the container, the
// picture stream and its sound track, opened and played for a few seconds
// of its clock, as playVideo does (without a window or sound output).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gmediaplayback.h"
#include "tempfolder.h"

namespace {

const std::string& path()
{
    static const std::string file = fuzzTempFolder("fuzz_video") + "/clip.mp4";
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* out = std::fopen(path().c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    GMediaVideo video;
    std::string error;
    if (!video.open(path(), &error))
        return 0;
    for (int step = 1; step <= 30; ++step) {
        if (!video.advance(step * 0.1))
            break;
        video.takeFrame();
    }
    return 0;
}
