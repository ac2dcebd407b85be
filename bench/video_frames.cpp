// Video frames as playVideo shows them: each decoded and converted to the
// view's RGBA (at its pixel aspect, turned as its stream says, at the size
// shown), in ms a frame, and the heap allocations (operator new) a frame
// once warm, for clips the tests' writer makes; 1080p and 2160p also as the
// default 320x480 screen shows them. The clips are kept in the folder
// given, so that two builds compared play the same files.
//
//   video_frames FOLDER [frames, default 100]

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/display.h>
}

#include "allocationcounter.h"
#include "gmediaplayback.h"
#include "videoclip.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: video_frames FOLDER [frames]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int frames = argc > 2 ? std::max(10, std::atoi(argv[2])) : 100;
    int32_t quarter[9];
    av_display_rotation_set(quarter, 90);
    const AVCodecID codec = clipCommonCodec();
    struct Scene
    {
        const char* name;
        ClipFormat clip;
        int boxWidth = 0, boxHeight = 0; // the screen's pixels (0: the picture's own size)
    };
    const int fewer = std::min(frames, 30); // 2160p's: the writer takes long
    const Scene scenes[] = {
        {"720p", {.width = 1280, .height = 720, .frames = frames, .container = "mp4", .codec = codec,
                  .paint = paintRamps}},
        {"720p-bt709", {.width = 1280, .height = 720, .frames = frames, .container = "mp4", .codec = codec,
                        .paint = paintRamps, .colorSpace = AVCOL_SPC_BT709, .colorRange = AVCOL_RANGE_MPEG}},
        {"720p-fullrange", {.width = 1280, .height = 720, .frames = frames, .container = "mp4", .codec = codec,
                            .paint = paintRamps, .colorRange = AVCOL_RANGE_JPEG}},
        {"720p-turned", {.width = 1280, .height = 720, .frames = frames, .container = "mp4", .codec = codec,
                         .paint = paintRamps, .displayMatrix = quarter}},
        {"576p-64:45", {.width = 720, .height = 576, .frames = frames, .container = "mp4", .codec = codec,
                        .paint = paintRamps, .pixelAspect = {64, 45}}},
        {"1080p-in-320x480", {.width = 1920, .height = 1080, .frames = frames, .container = "mp4", .codec = codec,
                              .paint = paintRamps}, 320, 480},
        {"2160p-in-320x480", {.width = 3840, .height = 2160, .frames = fewer, .container = "mp4", .codec = codec,
                              .paint = paintRamps}, 320, 480},
    };
    for (const Scene& scene : scenes) {
        const std::string path = folder + "/" + scene.name + "-" + std::to_string(scene.clip.frames) + ".mp4";
        struct stat st;
        if (stat(path.c_str(), &st) != 0 && !writeClip(path, scene.clip)) {
            std::fprintf(stderr, "video_frames: cannot write %s\n", path.c_str());
            return 1;
        }
        GMediaVideo video;
        std::string error;
        if (!video.open(path, &error, scene.boxWidth, scene.boxHeight)) {
            std::fprintf(stderr, "video_frames: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        // Warm: the scaler and the view's buffers made.
        const int warm = 5;
        for (int k = 0; k < warm; ++k) {
            video.advance((k + 0.5) / 25);
            video.takeFrame();
        }
        long allocations = 0;
        int shown = 0;
        const auto start = std::chrono::steady_clock::now();
        {
            ThreadAllocations counted;
            for (int k = warm; k < scene.clip.frames; ++k) {
                video.advance((k + 0.5) / 25);
                shown += video.takeFrame() != nullptr;
            }
            allocations = counted.count();
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const int counted = scene.clip.frames - warm;
        std::printf("%s %dx%d (decoder threads %d): %.3f ms a frame, %.2f allocations a frame (%d shown)\n",
                    scene.name, video.frameWidth(), video.frameHeight(), video.decoderThreads(), ms / counted,
                    allocationsCounted() ? static_cast<double>(allocations) / counted : -1.0, shown);
    }
    return 0;
}
