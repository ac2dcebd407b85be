#pragma once

#include <atomic>
#include <mutex>
#include <string>

// A shared library that most runs never need, opened on first use instead of
// at start-up (so that the process maps it only when a game uses it). The
// library is opened once; failures give a message naming what is missing,
// and one for a passing reason (no descriptor or memory left) is tried
// again at the next use.
//
// Each such library is called through a table of function pointers made from
// one list of its functions (each slot filled by resolve) in the one file that
// calls it: FFmpeg (plugins/media/ffmpegapi.h), libcurl (curlapi.h), SDL2
// (platform/sdl/sdlapi.h, only for a window), libxcb (host/linux/
// ximagepresenter.cpp, a window drawn in software), libXau (host/linux/
// displayprobe.cpp, the cookie of a window's display), OpenAL (openalapi.h, opened on
// the audio output's own thread), libdbus (platform/dbus/dbusapi.h: GeoClue, ibus), SQLite ("lsqlite3"),
// mpg123 (the first MP3), GLU (the first filled shape) and libcrypto
// (cryptoapi.h, opened once the command line asks for a run). Each table is
// a LazyApi, filled once. Code builds
// against such a library's headers only (velmora_headers_of in
// cmake/Velmora.cmake); a test that calls the library itself links it.
class LazyLibrary
{
public:
    explicit LazyLibrary(const char* soname) : soname_(soname) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Opens the library on the first call (later calls answer the same);
    // false, with the reason in error, when it cannot be opened. A failure
    // for a passing reason (no descriptor or no memory left) is not kept:
    // the next call tries again.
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

    // Opens that failed for a passing reason, on this thread so far: a
    // caller that keeps its own answer keeps none while this grows.
    static unsigned passingFailures();
    // Whether the loader's message (dlerror's) says the failure may pass.
    static bool isPassing(const std::string& reason);

private:
    const char* soname_;
    void* handle_ = nullptr;
    bool tried_ = false;
    std::string failure_;
};

// A table of a library's function pointers, filled on its first load from
// any thread: the first load calls fill(api, error), which resolves every
// slot (LazyLibrary::resolve) and returns false, with the reason in error,
// when one is missing; every later load answers the same, without calling
// fill again, unless a library failed to open for a passing reason, when
// the next load tries again. Until a load has succeeded the table holds
// nulls.
template <class Api>
class LazyApi
{
public:
    template <class Fill>
    bool load(Fill fill, std::string* error)
    {
        if (loaded())
            return true;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!loaded() && !failed_) {
            Api api{};
            const unsigned passing = LazyLibrary::passingFailures();
            std::string why;
            if (fill(api, &why)) {
                api_ = api;
                loaded_.store(true, std::memory_order_release);
            } else {
                failed_ = LazyLibrary::passingFailures() == passing;
                error_ = why;
            }
        }
        const bool ok = loaded();
        if (!ok && error)
            *error = error_;
        return ok;
    }
    bool loaded() const { return loaded_.load(std::memory_order_acquire); }
    const Api& api() const { return api_; }
    // Why the last load failed (empty before one did).
    std::string failure() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

private:
    mutable std::mutex mutex_;
    std::atomic<bool> loaded_{false};
    bool failed_ = false;
    Api api_{};
    std::string error_;
};
