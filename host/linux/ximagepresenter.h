#pragma once

// Puts frames drawn in the process's memory into an X window: through a
// shared-memory segment where the server offers MIT-SHM and can attach it
// (a local server), else through the connection. The window surface uses it
// when the GL driver renders in software: that driver's own swap would send
// every frame through the socket, so a server slow to be scheduled would hold
// up each frame.
//
// Its own connection to the display (xcb, opened on first use), so that
// presenting on the render thread never meets SDL's event loop on the main
// thread; errors on it (the window gone) stop the presenting, never the
// process. Two frames live in the segment: the next frame is written while
// the server still reads the last one; a write waits only for the frame
// before that (at most a second: a stalled server costs a torn frame, never
// a hang).
//
// Threads: one at a time (the render thread while frames run).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class XImagePresenter
{
public:
    enum class Path
    {
        SharedMemory,
        Socket,
    };

    // A presenter for the X window `window` of the display named by
    // $DISPLAY. Null, with a reason, when the library or the display is
    // missing, or when the window's pixels are not 32-bit true colour.
    // withoutSharedMemory: the connection's path even where shared memory is
    // offered.
    static std::unique_ptr<XImagePresenter> create(uint32_t window, std::string* error,
                                                   bool withoutSharedMemory = false);
    ~XImagePresenter();

    XImagePresenter(const XImagePresenter&) = delete;
    XImagePresenter& operator=(const XImagePresenter&) = delete;

    Path path() const { return shm_.offered ? Path::SharedMemory : Path::Socket; }

    // Shows an image of width x height 4-byte pixels, red, green, blue and
    // alpha (bgra: blue, green, red, alpha), whose rows run bottom to top (as
    // GL reads them) at the window's top-left corner. False once the
    // connection or the window is gone.
    bool present(const uint8_t* pixels, int width, int height, bool bgra = false);

private:
    struct Connection;
    struct SharedMemory
    {
        bool offered = false; // the server has MIT-SHM and attached a segment
        uint32_t segment = 0; // the server's name for the attached segment
        int id = -1;
        uint8_t* address = nullptr;
        size_t frameBytes = 0; // each of the two frames'
        int width = 0;
        int height = 0;
        uint8_t completionEvent = 0;
        int next = 0; // the frame written next
        bool pending[2] = {false, false};
        unsigned sequence[2] = {0, 0};
    };

    XImagePresenter() = default;
    bool setUp(uint32_t window, bool withoutSharedMemory, std::string* error);
    // A segment for frames of this size (the old one detached).
    bool attachSegment(int width, int height);
    void detachSegment();
    // Waits until the server has read frame `which`; false when the
    // connection failed.
    bool waitForFrame(int which);
    void handleEvent(void* event);
    // Into the server's layout, rows turned top to bottom.
    void convert(const uint8_t* pixels, bool bgra, int width, int height, uint8_t* out) const;
    bool presentThroughConnection(const uint8_t* pixels, bool bgra, int width, int height);

    std::unique_ptr<Connection> connection_;
    uint32_t window_ = 0;
    uint32_t gc_ = 0;
    uint8_t depth_ = 0;
    // Where each channel goes in the server's 4-byte pixel.
    int redByte_ = 0;
    int greenByte_ = 0;
    int blueByte_ = 0;
    int padByte_ = 0;
    bool failed_ = false;
    SharedMemory shm_;
    std::vector<uint8_t> converted_; // the connection's path
};
