#include "audiooutput.h"

#include <AL/alext.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

int mode = AUDIOOUTPUT_DEFAULT;
ALCdevice* openDevice = nullptr;
bool loopback = false;
bool silent = false;
bool paused = false;
// Silent output: the engine time that frame 0 stands for (NaN: not yet
// taken), and the frames mixed since.
double silentStart = NAN;
int64_t silentFrames = 0;

LPALCLOOPBACKOPENDEVICESOFT loopbackOpen = nullptr;
LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
LPALCDEVICEPAUSESOFT devicePause = nullptr;
LPALCDEVICERESUMESOFT deviceResume = nullptr;

void loadExtensions()
{
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        return;
    loopbackOpen = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
}

void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA reports every device it cannot open on standard error, through a
// handler of its library, which OpenAL Soft loads by the same name; OpenAL
// Soft adds its own line. Looking for a device is the player's business: it
// says in one line of its own when there is none. (OpenAL Soft's level is
// read at its first call, and a level the user set stays.)
void quietAlsa()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setenv("ALSOFT_LOGLEVEL", "0", 0);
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

} // namespace

void audiooutput_setMode(int m)
{
    mode = m;
}

int audiooutput_mode()
{
    return mode;
}

ALCdevice* audiooutput_openDevice()
{
    loopback = false;
    silent = false;
    paused = false;
    silentStart = NAN;
    silentFrames = 0;
    openDevice = nullptr;
    if (mode == AUDIOOUTPUT_NONE)
        return nullptr;
    if (mode == AUDIOOUTPUT_LOOPBACK) {
        openDevice = openLoopback();
    } else {
        if (mode == AUDIOOUTPUT_DEFAULT) {
            quietAlsa();
            openDevice = alcOpenDevice(nullptr);
        }
        if (!openDevice) {
            openDevice = openLoopback();
            silent = openDevice != nullptr;
        }
    }
    if (openDevice && alcIsExtensionPresent(openDevice, "ALC_SOFT_pause_device")) {
        devicePause = reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(openDevice, "alcDevicePauseSOFT"));
        deviceResume = reinterpret_cast<LPALCDEVICERESUMESOFT>(alcGetProcAddress(openDevice, "alcDeviceResumeSOFT"));
    }
    return openDevice;
}

const ALCint* audiooutput_contextAttributes(ALCdevice* device)
{
    static const ALCint attributes[] = {
        ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
        ALC_FREQUENCY, kAudioOutputLoopbackRate, 0,
    };
    return device && device == openDevice && loopback ? attributes : nullptr;
}

void audiooutput_closeDevice(ALCdevice* device)
{
    if (!device)
        return;
    alcCloseDevice(device);
    if (device == openDevice) {
        openDevice = nullptr;
        loopback = false;
        silent = false;
        paused = false;
    }
}

void audiooutput_pauseDevice(ALCdevice* device)
{
    if (!device || device != openDevice)
        return;
    // A loopback device mixes only when rendered; the flag stops that.
    if (!loopback && devicePause)
        devicePause(device);
    paused = true;
}

void audiooutput_resumeDevice(ALCdevice* device)
{
    if (!device || device != openDevice)
        return;
    if (!loopback && deviceResume)
        deviceResume(device);
    paused = false;
    // The silent output takes up the time from here.
    silentStart = NAN;
}

bool audiooutput_silent()
{
    return openDevice && silent;
}

void audiooutput_advance(double now)
{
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
    const int slice = kAudioOutputLoopbackRate / 100;
    while (frames > 0) {
        const int n = frames < slice ? frames : slice;
        audiooutput_render(n, nullptr);
        silentFrames += n;
        frames -= n;
    }
}

bool audiooutput_devicePaused(ALCdevice* device)
{
    return device && device == openDevice && paused;
}

bool audiooutput_render(int frames, int16_t* out)
{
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
    if (!alcGetCurrentContext())
        return 0;
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    return alGetError() == AL_NO_ERROR ? source : 0;
}
