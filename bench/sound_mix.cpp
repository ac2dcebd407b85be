// The audio module's frame work with 31 looping sample channels and 4
// looping streams on OpenAL Soft's output (run.sh uses the null driver):
// time per frame, heap allocations in frames where no channel starts or
// ends, and whether the stream worker's refills reuse their buffers. With
// "unpaced", as an unpaced run: frames back to back, each a 60th of a second
// of the engine's clock, the sound mixed at that clock and handed to the
// card.
//
//   sound_mix [frames] [unpaced]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "allocationcounter.h"
#include "audio/audiooutput.h"
#include "gclock.h"
#include "gevent.h"
#include "gpath.h"
#include "gsound.h"
#include "sound/gsoundstream.h"
#include "gvfs.h"

namespace {

std::string le(uint32_t v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>(v >> (8 * i));
    return s;
}

void writeWav(const std::string& path, int channels, int rate, int frames)
{
    std::string data;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data += le(static_cast<uint16_t>(static_cast<int16_t>(6000 * std::sin(i * 0.05))), 2);
    const int block = channels * 2;
    const std::string fmt = le(1, 2) + le(channels, 2) + le(rate, 4) + le(rate * block, 4) + le(block, 2) + le(16, 2);
    const std::string chunks = "fmt " + le(16, 4) + fmt + "data" + le(static_cast<uint32_t>(data.size()), 4) + data;
    std::ofstream(path, std::ios::binary) << "RIFF" << le(static_cast<uint32_t>(4 + chunks.size()), 4) << "WAVE" << chunks;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const bool unpaced = argc > 2 && std::string(argv[2]) == "unpaced";
    if (unpaced) {
        audiooutput_setUnpaced(true);
        clockSetManualTime(0);
    }
    char dir[] = "/tmp/velmora-sound-mix-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string effect = std::string(dir) + "/effect.wav";
    const std::string music = std::string(dir) + "/music.wav";
    writeWav(effect, 1, 22050, 22050);
    writeWav(music, 2, 44100, 88200);

    gpath_init();
    gpath_setAbsolutePathFlags(GPATH_RW | GPATH_REAL);
    gvfs_init();
    gevent_init();
    gsound_init();

    const g_id sample = gsound_SoundCreateFromFile(effect.c_str(), 0, nullptr);
    const g_id stream = gsound_SoundCreateFromFile(music.c_str(), 1, nullptr);
    int playing = 0;
    for (int i = 0; i < 31; ++i) {
        const g_id c = gsound_SoundPlay(sample, 0);
        gsound_ChannelSetLooping(c, 1);
        playing += c != 0;
    }
    for (int i = 0; i < 4; ++i) {
        const g_id c = gsound_SoundPlay(stream, 0);
        gsound_ChannelSetLooping(c, 1);
        playing += c != 0;
    }
    if (!allocationsCounted())
        std::printf("(allocations are not counted in sanitizer builds)\n");
    std::printf("channels playing: %d of 35 (31 samples, 4 streams)\n", playing);

    // Frames at 60 Hz, so the worker refills as it would in a game.
    int frameCount = 0;
    auto frame = [&](double* workUs) {
        if (unpaced)
            clockSetManualTime(++frameCount / 60.0);
        const auto start = std::chrono::steady_clock::now();
        gevent_tick();
        const auto end = std::chrono::steady_clock::now();
        if (workUs)
            *workUs += std::chrono::duration<double, std::micro>(end - start).count();
        if (!unpaced)
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
    };
    for (int i = 0; i < 60; ++i)
        frame(nullptr);

    const long allocations = allocationCount();
    const long generated = GGStreamOpenALManager::buffersGenerated();
    const long filled = GGStreamOpenALManager::buffersFilled();
    double workUs = 0;
    for (int i = 0; i < frames; ++i)
        frame(&workUs);
    std::printf("frame work (queue delivery with the players' checks): %.1f us per frame over %d frames\n",
                workUs / frames, frames);
    std::printf("heap allocations in those frames (all threads): %.2f per frame\n",
                static_cast<double>(allocationCount() - allocations) / frames);
    std::printf("stream refills: %ld buffers filled, %ld new buffers generated\n",
                GGStreamOpenALManager::buffersFilled() - filled, GGStreamOpenALManager::buffersGenerated() - generated);
    if (unpaced)
        std::printf("mixed at the engine's clock: %s; a card playing it: %s\n", audiooutput_silent() ? "yes" : "no",
                    audiooutput_card() ? "yes" : "no");

    gsound_cleanup();
    gevent_cleanup();
    gvfs_cleanup();
    gpath_cleanup();
    std::remove(effect.c_str());
    std::remove(music.c_str());
    rmdir(dir);
    return 0;
}
