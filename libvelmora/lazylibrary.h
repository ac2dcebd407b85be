#pragma once

#include <string>

// A shared library that most runs never need, opened on first use instead of
// at start-up (so that the process maps it only when a game uses it). The
// library is opened once; failures give a message naming what is missing.
//
// Each such library is called through a table of function pointers made from
// one list of its functions (each slot filled by resolve) in the one file that
// calls it: FFmpeg (plugins/media/ffmpegapi.h), libcurl (curlapi.h), SDL2
// (platform/sdl/sdlapi.h, only for a window), OpenAL (openalapi.h, opened on
// the audio output's own thread), libdbus (platform/dbus/dbusapi.h: GeoClue, ibus), SQLite ("lsqlite3"),
// mpg123 (the first MP3), GLU (the first filled shape) and libcrypto
// (cryptoapi.h, opened once the command line asks for a run). Code builds
// against such a library's headers only (velmora_headers_of in
// cmake/Velmora.cmake); a test that calls the library itself links it.
class LazyLibrary
{
public:
    explicit LazyLibrary(const char* soname) : soname_(soname) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Opens the library on the first call (later calls answer the same);
    // false, with the reason in error, when it cannot be opened.
    bool open(std::string* error);
    // A symbol of the opened library (one the process already defines comes
    // first, as for a linked library); null, with the reason in error, when
    // the library or the symbol is missing.
    void* symbol(const char* name, std::string* error);
    // Fills one slot of a function table with the symbol of that name;
    // false, with the reason in error, when it is missing.
    template <class Pointer>
    bool resolve(Pointer& slot, const char* name, std::string* error)
    {
        slot = reinterpret_cast<Pointer>(symbol(name, error));
        return slot != nullptr;
    }

    const char* soname() const { return soname_; }

private:
    const char* soname_;
    void* handle_ = nullptr;
    bool tried_ = false;
    std::string failure_;
};
