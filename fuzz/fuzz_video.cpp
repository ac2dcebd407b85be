// A video file as a picture or download may bring it: the container, the
// picture stream and its sound track, opened and played for a few seconds
// of its clock, as playVideo does (without a window; the sound on a loopback
// output, which plays a part of each step), at its own size or in a small
// box. The scaler is not instrumented, so the guard after its destination
// is checked by hand after each frame.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audiooutput.h"
#include "gmediaplayback.h"
#include "tempfolder.h"

namespace {

const std::string& path()
{
    static const std::string file = fuzzTempFolder("fuzz_video") + "/clip.mp4";
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    audiooutput_setMode(AUDIOOUTPUT_LOOPBACK);
    audiooutput_open();
    audiooutput_wait();
    std::atexit(audiooutput_close);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* out = std::fopen(path().c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    GMediaVideo video;
    std::string error;
    // Every other input shown in a small box: made smaller (and turned) by the scaler.
    const int box = size % 2 ? 24 : 0;
    if (!video.open(path(), &error, box, box))
        return 0;
    for (int step = 1; step <= 30; ++step) {
        const bool playing = video.advance(step * 0.1);
        audiooutput_renderMilliseconds(step % 3 ? 50 : 150); // behind the clock, then on time
        if (!video.scalerGuardIntact())
            __builtin_trap();
        const auto frame = video.takeFrame();
        if (frame && frame->rgba.size() != static_cast<size_t>(video.frameWidth()) * video.frameHeight() * 4)
            __builtin_trap();
        if (!playing)
            break;
    }
    return 0;
}
