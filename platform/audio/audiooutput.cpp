#include "audiooutput.h"

#include <AL/alext.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "gclock.h"
#include "gworkers.h"
#include "openalapi.h"

namespace {

int mode = AUDIOOUTPUT_DEFAULT;
bool unpaced = false;
// Written by the opening thread, read once it has been joined.
ALCdevice* openDevice = nullptr;
ALCcontext* openContext = nullptr;
std::string openError;
bool loopback = false;
bool silent = false;
bool paused = false;
// Silent output: the engine time that frame 0 stands for (NaN: not yet
// taken), and the frames mixed since.
double silentStart = NAN;
int64_t silentFrames = 0;

std::mutex openerMutex;
// Never destroyed (gworkers.h): joined by audiooutput_wait.
std::thread& opener = *new std::thread;
std::atomic<bool> opening{false};

LPALCLOOPBACKOPENDEVICESOFT loopbackOpen = nullptr;
LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
LPALCDEVICEPAUSESOFT devicePause = nullptr;
LPALCDEVICERESUMESOFT deviceResume = nullptr;

void loadExtensions()
{
    if (!openal().alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        return;
    loopbackOpen =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(openal().alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(openal().alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
}

void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA reports every device it cannot open on standard error, through a
// handler of its library, which OpenAL Soft loads by the same name; OpenAL
// Soft adds its own line. Looking for a device is the player's business: it
// says in one line of its own when there is none. (OpenAL Soft's level is
// read at its first call, and a level the user set stays.) The environment
// is changed before the opening thread starts: no other thread reads it
// meanwhile.
void quietOpenAl()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setenv("ALSOFT_LOGLEVEL", "0", 0);
}

void quietAlsa()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return;
    auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(library, "snd_lib_error_set_handler"));
    if (setHandler)
        setHandler(dropAlsaMessage);
    // Never closed: the library keeps the handler for as long as it is loaded.
}

ALCdevice* openLoopback()
{
    loadExtensions();
    if (!loopbackOpen || !renderSamples)
        return nullptr;
    ALCdevice* device = loopbackOpen(nullptr);
    loopback = device != nullptr;
    return device;
}

// Unpaced, the card plays the silent output's mix: chunks of it queued on
// one source of the card's own context, which only the main thread makes
// its own, for its calls alone (a thread context: the players' threads keep
// the silent output's). Written by the opening thread, then the main
// thread's.
namespace card {

ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
ALuint source = 0;
ALuint buffers[kAudioOutputCardChunks] = {};
// The buffers not queued on the source.
ALuint spare[kAudioOutputCardChunks] = {};
int spareCount = 0;
// The chunk being made.
int16_t chunk[kAudioOutputCardChunkFrames * 2] = {};
int chunkFrames = 0;
int64_t dropped = 0;
PFNALCSETTHREADCONTEXTPROC setThreadContext = nullptr;
LPALCDEVICEPAUSESOFT pause = nullptr;
LPALCDEVICERESUMESOFT resume = nullptr;

void close()
{
    if (context) {
        setThreadContext(context);
        if (source) {
            openal().alSourceStop(source);
            openal().alDeleteSources(1, &source);
        }
        openal().alDeleteBuffers(kAudioOutputCardChunks, buffers);
        setThreadContext(nullptr);
        openal().alcDestroyContext(context);
    }
    if (device)
        openal().alcCloseDevice(device);
    device = nullptr;
    context = nullptr;
    source = 0;
    spareCount = 0;
    chunkFrames = 0;
}

// The opening thread's: the default device, when there is one.
void open()
{
    dropped = 0;
    if (!openal().alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context"))
        return;
    setThreadContext =
        reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(openal().alcGetProcAddress(nullptr, "alcSetThreadContext"));
    if (!setThreadContext)
        return;
    device = openal().alcOpenDevice(nullptr);
    context = device ? openal().alcCreateContext(device, nullptr) : nullptr;
    if (!context) {
        close();
        return;
    }
    if (openal().alcIsExtensionPresent(device, "ALC_SOFT_pause_device")) {
        pause = reinterpret_cast<LPALCDEVICEPAUSESOFT>(openal().alcGetProcAddress(device, "alcDevicePauseSOFT"));
        resume = reinterpret_cast<LPALCDEVICERESUMESOFT>(openal().alcGetProcAddress(device, "alcDeviceResumeSOFT"));
    }
    setThreadContext(context);
    openal().alGetError();
    openal().alGenSources(1, &source);
    if (openal().alGetError() != AL_NO_ERROR)
        source = 0;
    openal().alGenBuffers(kAudioOutputCardChunks, buffers);
    const bool made = source && openal().alGetError() == AL_NO_ERROR;
    setThreadContext(nullptr);
    if (!made) {
        close();
        return;
    }
    std::copy(std::begin(buffers), std::end(buffers), spare);
    spareCount = kAudioOutputCardChunks;
}

// Main thread: the chunk made goes to the card, or is dropped when the card
// still holds every buffer.
void queueChunk()
{
    setThreadContext(context);
    openal().alGetError();
    ALint processed = 0;
    openal().alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && spareCount < kAudioOutputCardChunks; --processed) {
        ALuint buffer = 0;
        openal().alSourceUnqueueBuffers(source, 1, &buffer);
        if (openal().alGetError() != AL_NO_ERROR)
            break;
        spare[spareCount++] = buffer;
    }
    bool queued = false;
    if (spareCount > 0) {
        const ALuint buffer = spare[spareCount - 1];
        openal().alBufferData(buffer, AL_FORMAT_STEREO16, chunk, static_cast<ALsizei>(sizeof(chunk)),
                              kAudioOutputLoopbackRate);
        openal().alSourceQueueBuffers(source, 1, &buffer);
        queued = openal().alGetError() == AL_NO_ERROR;
        if (queued) {
            --spareCount;
            ALint state = AL_PLAYING;
            openal().alGetSourcei(source, AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING)
                openal().alSourcePlay(source); // not started yet, or ran dry
        }
    }
    if (!queued)
        dropped += kAudioOutputCardChunkFrames;
    setThreadContext(nullptr);
}

// Main thread: frames of the mix just made.
void take(const int16_t* mix, int frames)
{
    while (frames > 0) {
        const int n = std::min(frames, kAudioOutputCardChunkFrames - chunkFrames);
        std::memcpy(chunk + chunkFrames * 2, mix, static_cast<size_t>(n) * 2 * sizeof(int16_t));
        chunkFrames += n;
        mix += n * 2;
        frames -= n;
        if (chunkFrames == kAudioOutputCardChunkFrames) {
            queueChunk();
            chunkFrames = 0;
        }
    }
}

} // namespace card

const ALCint* contextAttributes()
{
    static const ALCint attributes[] = {
        ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
        ALC_FREQUENCY, kAudioOutputLoopbackRate, 0,
    };
    return loopback ? attributes : nullptr;
}

// The opening thread's work.
void openOutput()
{
    if (mode == AUDIOOUTPUT_NONE)
        return;
    if (!openal_load(&openError))
        return;
    if (mode == AUDIOOUTPUT_LOOPBACK) {
        openDevice = openLoopback();
    } else {
        // Unpaced, the silent output first, card or not: the card only plays
        // its mix.
        const bool cardFirst = mode == AUDIOOUTPUT_DEFAULT && !unpaced;
        if (mode == AUDIOOUTPUT_DEFAULT)
            quietAlsa();
        if (cardFirst)
            openDevice = openal().alcOpenDevice(nullptr);
        if (!openDevice) {
            openDevice = openLoopback();
            silent = openDevice != nullptr;
        }
        if (mode == AUDIOOUTPUT_DEFAULT && unpaced) {
            if (silent)
                card::open();
            else // no loopback device: the card itself, at its own pace
                openDevice = openal().alcOpenDevice(nullptr);
        }
    }
    if (!openDevice)
        return;
    if (openal().alcIsExtensionPresent(openDevice, "ALC_SOFT_pause_device")) {
        devicePause =
            reinterpret_cast<LPALCDEVICEPAUSESOFT>(openal().alcGetProcAddress(openDevice, "alcDevicePauseSOFT"));
        deviceResume =
            reinterpret_cast<LPALCDEVICERESUMESOFT>(openal().alcGetProcAddress(openDevice, "alcDeviceResumeSOFT"));
    }
    openContext = openal().alcCreateContext(openDevice, contextAttributes());
    if (openContext)
        openal().alcMakeContextCurrent(openContext);
    else
        card::close(); // nothing to play
}

} // namespace

void audiooutput_setMode(int m)
{
    mode = m;
}

int audiooutput_mode()
{
    return mode;
}

void audiooutput_setUnpaced(bool u)
{
    unpaced = u;
}

void audiooutput_open()
{
    if (opening.load(std::memory_order_acquire) || openDevice || openContext)
        return;
    loopback = false;
    silent = false;
    paused = false;
    // The silent output's time starts now, however long the opening takes:
    // a sound started meanwhile waits for it, and then keeps the game's time.
    silentStart = clockSeconds();
    silentFrames = 0;
    openError.clear();
    if (mode == AUDIOOUTPUT_DEFAULT)
        quietOpenAl();
    gworkers_onStop(audiooutput_wait);
    std::lock_guard<std::mutex> lock(openerMutex);
    try {
        opener = std::thread(openOutput);
        opening.store(true, std::memory_order_release);
    } catch (const std::system_error&) {
        openOutput(); // no thread to be had: here, then
    }
}

void audiooutput_wait()
{
    if (!opening.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(openerMutex);
    if (opener.joinable())
        opener.join();
    opening.store(false, std::memory_order_release);
}

ALCcontext* audiooutput_context()
{
    audiooutput_wait();
    return openContext;
}

ALCcontext* audiooutput_currentContext()
{
    audiooutput_wait();
    return openal().alcGetCurrentContext();
}

ALCdevice* audiooutput_device()
{
    audiooutput_wait();
    return openDevice;
}

std::string audiooutput_error()
{
    audiooutput_wait();
    return openContext ? std::string() : openError;
}

void audiooutput_close()
{
    audiooutput_wait();
    card::close();
    openal().alcMakeContextCurrent(nullptr);
    if (openContext)
        openal().alcDestroyContext(openContext);
    if (openDevice)
        openal().alcCloseDevice(openDevice);
    openContext = nullptr;
    openDevice = nullptr;
    loopback = false;
    silent = false;
    paused = false;
}

void audiooutput_pauseDevice()
{
    audiooutput_wait();
    if (!openDevice)
        return;
    // A loopback device mixes only when rendered; the flag stops that.
    if (!loopback && devicePause)
        devicePause(openDevice);
    // The card too, or it would play out what it holds.
    if (card::context && card::pause)
        card::pause(card::device);
    paused = true;
}

void audiooutput_resumeDevice()
{
    audiooutput_wait();
    if (!openDevice)
        return;
    if (!loopback && deviceResume)
        deviceResume(openDevice);
    if (card::context && card::resume)
        card::resume(card::device);
    paused = false;
    // The silent output takes up the time from here.
    silentStart = NAN;
}

bool audiooutput_silent()
{
    audiooutput_wait();
    return openDevice && silent;
}

bool audiooutput_card()
{
    audiooutput_wait();
    return card::context != nullptr;
}

int audiooutput_cardQueued()
{
    audiooutput_wait();
    if (!card::context)
        return 0;
    card::setThreadContext(card::context);
    ALint queued = 0, processed = 0;
    openal().alGetSourcei(card::source, AL_BUFFERS_QUEUED, &queued);
    openal().alGetSourcei(card::source, AL_BUFFERS_PROCESSED, &processed);
    card::setThreadContext(nullptr);
    return queued - processed;
}

int64_t audiooutput_cardDropped()
{
    audiooutput_wait();
    return card::dropped;
}

namespace {
void (*refillPlayers)() = nullptr;
}

void audiooutput_setRefill(void (*refill)())
{
    refillPlayers = refill;
}

void audiooutput_advance(double now)
{
    audiooutput_wait();
    if (!openDevice || !silent || paused || !std::isfinite(now))
        return;
    constexpr double rate = kAudioOutputLoopbackRate;
    if (std::isnan(silentStart) || now < silentStart) {
        silentStart = now;
        silentFrames = 0;
        return;
    }
    // A stalled frame (a debugger, a suspended process) mixes one second.
    if (now - silentStart - static_cast<double>(silentFrames) / rate > 1.0) {
        silentStart = now - 1.0;
        silentFrames = 0;
    }
    const auto due = static_cast<int64_t>(std::floor((now - silentStart) * rate));
    int frames = static_cast<int>(due - silentFrames);
    // In slices, as a real device mixes in periods.
    constexpr int slice = kAudioOutputLoopbackRate / 100;
    if (frames <= 0)
        return;
    // The slice a card plays.
    static int16_t mix[slice * 2];
    while (frames > 0) {
        if (refillPlayers)
            refillPlayers();
        const int n = frames < slice ? frames : slice;
        if (card::context) {
            audiooutput_render(n, mix);
            card::take(mix, n);
        } else {
            audiooutput_render(n, nullptr);
        }
        silentFrames += n;
        frames -= n;
    }
    if (refillPlayers)
        refillPlayers();
}

bool audiooutput_devicePaused()
{
    audiooutput_wait();
    return openDevice && paused;
}

bool audiooutput_render(int frames, int16_t* out)
{
    audiooutput_wait();
    if (!openDevice || !loopback || paused || frames <= 0)
        return false;
    static std::vector<int16_t> scratch;
    if (!out) {
        scratch.resize(static_cast<size_t>(frames) * 2);
        out = scratch.data();
    }
    renderSamples(openDevice, out, frames);
    return true;
}

bool audiooutput_renderMilliseconds(int milliseconds)
{
    // In slices, as a real device mixes in periods; a source's state and
    // offset advance per slice.
    const int slice = kAudioOutputLoopbackRate / 100;
    int frames = static_cast<int>(static_cast<int64_t>(milliseconds) * kAudioOutputLoopbackRate / 1000);
    while (frames > 0) {
        const int n = frames < slice ? frames : slice;
        if (!audiooutput_render(n, nullptr))
            return false;
        frames -= n;
    }
    return true;
}

ALuint audiooutput_createSource()
{
    if (!audiooutput_currentContext())
        return 0;
    openal().alGetError();
    ALuint source = 0;
    openal().alGenSources(1, &source);
    return openal().alGetError() == AL_NO_ERROR ? source : 0;
}
