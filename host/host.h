#pragma once

// The plain entry points through which the shell drives the engine host. All
// but host_init forward to the one PlayerHost and run on the main thread.
//
// Start-up overlaps its slow steps: before host_init the shell raises the
// heap's trim threshold (glsurface_keepFreedMemory) and starts opening the
// audio output and, off screen, making the surface, each on a thread of its
// own, while the main thread builds the Lua state. The project's files run
// once the output is open (gsound_waitOutput), so that a sound started at
// once keeps the time the script measures; the first glcontext_need waits
// for the surface. While Mesa's driver loads, the dynamic loader holds back
// every thread being started, so the shell starts its threads before.

#include <string>

#include "ginput.h"
#include "linkprotocol.h"

class GLSurface;

// Touches travel in the window's pixels: the host gives the view layer's
// screens points (divided once by the screen scale) and the game its own
// units through ginput (a pixel as it is with retina on, a point otherwise),
// never dividing only to multiply back.
//
// One touch as the shell sees it (a key that lasts while the touch does,
// and its position in the window's pixels).
typedef ginput_PlatformTouch host_Touch;

// Where the project and the writable drives live. The shell fills it from
// the command line, resolves the line's relative paths and then enters the
// documents folder: the working folder is the game's own writable folder, so
// that the Lua libraries' relative names ("lfs", "lsqlite3") land there.
// Engine code names files by drive or absolute path, never relative to it.
struct host_Directories
{
    std::string resource;   // the project folder ("|R|")
    std::string documents;  // "|D|"
    std::string temporary;  // "|T|"
};

// Where the development player's link listens (player mode only). Another
// address than the loopback lets other machines run code in the player.
struct host_ListenAddress
{
    std::string address = "127.0.0.1";
    int port = devlink::kDefaultPort; // 0: any free port
};

// surface: the GL surface the stage is drawn to; scale: its pixels per point;
// width, height: the screen in points, whose shape holds the device (on its
// side when wider than tall, for a project that turns with it) before the
// project's scripts run.
void host_init(GLSurface* surface, float scale, int width, int height, bool playerMode, const host_Directories& dirs,
               const host_ListenAddress& listen = host_ListenAddress());
void host_cleanup();
void host_drawFirstFrame();
void host_drawFrame();
void host_suspend();
void host_resume();
void host_terminate();
void host_background();
void host_foreground();
void host_didReceiveMemoryWarning();
// The window was uncovered and needs its pixels again.
void host_exposed();
bool host_shouldAutorotate(int interfaceOrientation);
void host_willRotate(int interfaceOrientation);
void host_didRotate();
// The window's new size in points (after host_willRotate when it turned).
void host_resize(int width, int height);
int host_supportedInterfaceOrientations();
// A touch change: to the view layer's screens first, else to the input
// module. The four by phase are its entry points under their own names.
void host_touches(TouchPhase phase, const host_Touch* touches, int count, const host_Touch* allTouches, int allCount);
void host_touchesBegan(const host_Touch* touches, int count, const host_Touch* allTouches, int allCount);
void host_touchesMoved(const host_Touch* touches, int count, const host_Touch* allTouches, int allCount);
void host_touchesEnded(const host_Touch* touches, int count, const host_Touch* allTouches, int allCount);
void host_touchesCancelled(const host_Touch* touches, int count, const host_Touch* allTouches, int allCount);
// The window's keyboard, for the game: keyCode is the key's KeyCode (None
// where the table has none), realCode the platform's own code. One
// down per press and one up per down; the shell keeps keys the kit or a
// dialog takes away from here.
void host_keyDown(KeyCode keyCode, int realCode);
void host_keyUp(KeyCode keyCode, int realCode);
void host_handleOpenUrl(const char* url);
// Audio-session interruptions (a call, another application taking the
// sound), as the platform reports them. flags bit 0: the audio should
// resume.
void host_audioInterruptionBegan();
void host_audioInterruptionEnded();
void host_audioInterruptionEndedWithFlags(int flags);
