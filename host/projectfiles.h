#pragma once

// The project's two description files: "properties.bin" (display and input
// settings) and "luafiles.txt" (the Lua files to run, in order).

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "orientation.h"

struct GFILE;

struct ProjectProperties
{
    int scaleMode = 0;
    int logicalWidth = 320;
    int logicalHeight = 480;
    std::vector<std::pair<std::string, float>> imageScales;
    Orientation orientation = ePortrait; // the stage's, as the file numbers it
    int fps = 60;
    int retinaDisplay = 0;
    int autorotation = 0;
    int mouseToTouch = 1;
    int touchToMouse = 1;
    int mouseTouchOrder = 0;

    // Reads the fields from the file's bytes (little-endian int32 and
    // float32, NUL-terminated strings, no gaps). A short or inconsistent
    // file leaves every field at its default and returns false with the
    // reason; nothing past size is ever read.
    bool parse(const unsigned char* data, size_t size, std::string* error);
};

// Longest name a line of "luafiles.txt" may hold (its format's line buffer).
constexpr size_t kMaxLuaFileNameLength = 1022;

// The lines of an open "luafiles.txt": line feed and then carriage return
// stripped, empty lines skipped. A longer line or one holding a NUL byte
// makes the whole list fail, with an error naming the line; never a piece of
// it taken for a name.
bool readLuaFileNames(GFILE* file, std::vector<std::string>* names, std::string* error);

// A listed name must be a regular file: anything else (a folder, a FIFO
// that would block the start) is refused with the reason. A missing file is
// left to the loader, which reports it.
bool checkLuaFileType(const std::string& name, std::string* error);
