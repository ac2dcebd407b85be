#pragma once

#include <string>

// What the player command line asks for.
struct PlayerOptions
{
    std::string project;      // the folder given
    bool hasProject = false;  // none: the bundled example (an empty name is refused)
    bool headless = false;    // forced off-screen rendering
    long frames = -1;         // stop after this many frames; -1 runs until quit
    bool unpaced = false;     // frames back to back instead of on the 60 Hz clock
    std::string screenshot;   // PNG of the last frame, when set
    int width = 320;          // screen size in points
    int height = 480;
    float scale = 1.0f;       // content scale (pixels per point)
    std::string documents;    // "|D|" root; empty: the default
    std::string temp;         // "|T|" root; empty: the default
    std::string pictures;     // the picture folder; empty: $HOME/Pictures
    bool player = false;      // development player mode
    std::string listen;       // its listening address
    bool hasLocation = false; // a fixed location for the location service
    double latitude = 0;      // degrees
    double longitude = 0;     // degrees
    double altitude = 0;      // metres
    bool help = false;
    bool version = false;
};

// Parses argv. Returns false with a one-line reason in *error for an unknown
// option, a missing or malformed value, or a second project folder.
bool parsePlayerOptions(int argc, const char* const* argv, PlayerOptions* options, std::string* error);

// The --help text.
const char* playerUsage();
