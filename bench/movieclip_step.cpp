// Steps looping movie clips (no GL) and prints the microseconds per frame
// and the allocations per frame once warm, for frame and time clips.
//
//   movieclip_step [frames]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "allocationcounter.h"
#include "application.h"
#include "event.h"
#include "gclock.h"
#include "movieclip.h"
#include "stringid.h"

namespace {

// A clip of n elements over 60 frames (or 1000 ms), staggered and
// overlapping, each tweening position, rotation and alpha, looping forever.
MovieClip* buildClip(Application* app, MovieClip::Type type, int n)
{
    // Frame clips run frames 1 to 60, time clips 0 to 1000.
    const int span = type == MovieClip::eFrame ? 60 : 1000;
    const int first = type == MovieClip::eFrame ? 1 : 0;
    auto* clip = new MovieClip(type, app);
    std::vector<Sprite*> sprites;
    // A quarter as many sprites as elements, so each sprite is animated by four elements.
    for (int i = 0; i < n / 4; ++i)
        sprites.push_back(new Sprite(app));
    const int ease = StringId::instance().id("inOutBack");
    for (int i = 0; i < n; ++i) {
        // Starts are staggered over the first half of the span and each element lasts half the
        // span; for the 100-element frame clip the last starts at 1 + 99*60/100/2 = 30 and ends at
        // 60.
        const int start = first + i * span / n / 2;
        const int end = start + span / 2;
        clip->addFrame(start, end, sprites[i % sprites.size()],
                       {Parameter("x", 0, 100, ease), Parameter("y", 0, 50, ease),
                        Parameter("rotation", 0, 90, ease), Parameter("alpha", 1, 0, ease)});
    }
    for (Sprite* s : sprites)
        s->unref();
    clip->finalize();
    // Jumping from the last frame back to the first is what keeps the clip looping.
    clip->setGotoAction(clip->lastFrame(), first);
    return clip;
}

// Each step advances the manual clock by 1/60 s and sends the clip an enter-frame event. The 120
// warm steps are two seconds, two passes through either kind of clip, before the allocations and
// time are taken. Returns microseconds per step.
double measure(MovieClip* clip, int frames, long* allocations)
{
    double now = 1.0;
    auto step = [&] {
        now += 1.0 / 60;
        clockSetManualTime(now);
        EnterFrameEvent event(EnterFrameEvent::ENTER_FRAME, 0, 0, 0);
        clip->dispatchEvent(&event);
    };
    for (int i = 0; i < 120; ++i)
        step();
    const long before = allocationCount();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        step();
    const auto end = std::chrono::steady_clock::now();
    *allocations = allocationCount() - before;
    return std::chrono::duration<double, std::micro>(end - start).count() / frames;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    Application app;
    if (!allocationsCounted())
        std::printf("(allocations are not counted in sanitizer builds)\n");
    std::printf("%-8s %-8s %12s %14s\n", "N", "clip", "us/frame", "allocs/frame");
    for (int n : {100, 1000}) {
        for (MovieClip::Type type : {MovieClip::eFrame, MovieClip::eTime}) {
            // Reset before each build, so every clip starts from the time that measure counts on
            // from.
            clockSetManualTime(1.0);
            MovieClip* clip = buildClip(&app, type, n);
            long allocations = 0;
            const double ms = measure(clip, frames, &allocations);
            std::printf("%-8d %-8s %12.2f %14.2f   (frame %d, %zu shown)\n", n,
                        type == MovieClip::eFrame ? "frame" : "time", ms, static_cast<double>(allocations) / frames,
                        clip->currentFrame(), clip->activeSprites().size());
            clip->unref();
        }
    }
    // The manual time is cleared once every clip has been measured.
    clockClearManualTime();
    return 0;
}
