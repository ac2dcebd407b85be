#pragma once

// The development player's screen while no project runs: a version banner,
// a "LOCAL IP INFO" banner and the device's IPv4 addresses, in flat black
// dots of a tiny built-in font on white, so the developer can point the
// development machine at the device. Drawn after the scene, as one batch of
// the shared drawing layer.

#include <functional>
#include <string>
#include <vector>

#include "graphicsbase.h"

class InfoScreen
{
public:
    typedef std::function<std::vector<std::string>()> AddressSource;

    explicit InfoScreen(AddressSource source = nullptr);

    // Refreshes the addresses on the first call and every 60th after it;
    // clears to white and draws. Needs the GL context; coordinates are the
    // scene's.
    void draw();

    const std::vector<std::string>& addresses() const { return addresses_; }
    long long drawCount() const { return drawCount_; }
    // The dots of the last draw (two triangles of four vertices each).
    const GraphicsBase& batch() const { return batch_; }

    // Width in columns of a glyph (0 for a character the font lacks).
    static int glyphWidth(char c);

private:
    void rebuild();
    void addText(const std::string& text, int dotSize, int column, int row);

    AddressSource source_;
    std::vector<std::string> addresses_;
    long long drawCount_ = 0;
    GraphicsBase batch_;
};

// The up interfaces' IPv4 addresses in dotted form, without 127.0.0.1 and
// without anything but digits and points.
std::vector<std::string> infoscreen_localAddresses();

// The addresses a link listening on `listen` can be reached at: every local
// one for the wildcard address, else that address alone.
std::vector<std::string> infoscreen_listenAddresses(const std::string& listen);
