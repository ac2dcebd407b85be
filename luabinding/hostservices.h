#pragma once

#include <cstdint>
#include <string>

// What the running host offers the binders and plugins: the frame-rate
// setting, the end of the process and the push text. The shell connects
// them to its frame clock, its orderly exit and its application delegate;
// until then they only store the rate and call exit, and keep no push text.

// The frame rate the project asked for (60 at start). 60 and 30 set the
// display clock's interval to 1 and 2 refreshes; other values are only
// stored and reported.
int getFps();
void setFps(int fps);

// application:exit(): a normal end. With a request handler the shell ends
// the run after the current frame, as it ends any run (the exit event, the
// screenshot, the status); without one the process ends with status 0.
void exitApplication();

typedef void (*host_FrameIntervalHandler)(int interval);
typedef void (*host_ExitHandler)(int status);
typedef void (*host_ExitRequestHandler)();

// Null restores the default (no frame clock; std::exit).
void host_setFrameIntervalHandler(host_FrameIntervalHandler handler);
void host_setExitHandler(host_ExitHandler handler);
void host_setExitRequestHandler(host_ExitRequestHandler handler);

// Ends the process with the given status (os.exit, a script error that
// ends the run, a failure) through the exit handler, which stops the
// workers on its way (gworkers.h); without one the workers stop, the
// engine's files get their buffered writes and std::exit follows.
void host_exit(int status);

// The push text: the JSON payload the application was launched or brought
// to the front with, which the shell's application delegate keeps. The
// handler hands it over and forgets it; false when none is kept.
typedef bool (*host_PushBundleHandler)(std::string* text);

// Null restores the default (no push text ever).
void host_setPushBundleHandler(host_PushBundleHandler handler);

// Takes the push text once: a second call is false until a new one arrives.
bool host_takePushBundle(std::string* text);

// Frame capture for scripts (screenshots). request() asks for the frame the
// logic running now draws: the frame whose logic made the call, as drawn at
// the end of it (a call while the project's files run: the first frame); it
// answers that frame's number, 0 when nothing can be captured (no handler).
// take() hands that frame over once it is drawn, waiting while it is being
// drawn; NotYet while its logic runs, Lost when it is not drawn (the drawing
// stopped before it) or could not be read.
struct GLImage;
enum class host_Capture { Taken, NotYet, Lost };
typedef uint64_t (*host_CaptureRequestHandler)();
typedef host_Capture (*host_CaptureTakeHandler)(uint64_t frame, GLImage* image);

void host_setCaptureHandlers(host_CaptureRequestHandler request, host_CaptureTakeHandler take);
uint64_t host_requestCapture();
// Lost without a handler.
host_Capture host_takeCapture(uint64_t frame, GLImage* image);

// The screen's pixels per point, for what is drawn at the screen's own
// pixels (a video's picture); 1 until the host sets it.
void host_setScreenScale(float scale);
float host_screenScale();

// The folder that stands for the photo library and album (--pictures;
// default $HOME/Pictures).
void host_setPicturesDirectory(const std::string& directory);
std::string host_picturesDirectory();
