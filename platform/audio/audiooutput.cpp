#include "audiooutput.h"

#include <AL/alext.h>

#include <vector>

namespace {

int mode = AUDIOOUTPUT_DEFAULT;
ALCdevice* openDevice = nullptr;
bool loopback = false;
bool paused = false;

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
    paused = false;
    openDevice = nullptr;
    if (mode == AUDIOOUTPUT_NONE)
        return nullptr;
    if (mode == AUDIOOUTPUT_LOOPBACK) {
        loadExtensions();
        if (loopbackOpen && renderSamples) {
            openDevice = loopbackOpen(nullptr);
            loopback = openDevice != nullptr;
        }
    } else {
        openDevice = alcOpenDevice(nullptr);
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
