/*
 * Turns the player's command line into a PlayerOptions and holds its --help text.
 * parsePlayerOptions walks argv once, sorting each word into the project folder or an option, and
 * hands each option's text to a small parser that checks both its form and its range. Every parser
 * writes its output only on success. All work happens on a local copy that replaces *options only
 * after the final cross-option checks pass, so a failed parse leaves the caller's options as they
 * were.
 */
#include "playeroptions.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts only a whole base-10 number that fills the text and lies within [min, max]. "12a" fails
// on the leftover character, and a number too large for long fails on the range error. The empty
// text is refused first, since strtol would read it as 0 with nothing left over.
bool parseLong(const char* text, long min, long max, long* out)
{
    if (!*text)
        return false;
    char* end = nullptr;
    // errno is cleared because strtol sets it only on a range error, and a stale value would fail
    // a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return false;
    *out = value;
    return true;
}

// "WxH", both from 1 to 16384 points.
bool parseSize(const char* text, int* width, int* height)
{
    // Splits at the first 'x': "320x480" gives 320 and 480. "x480" fails on its empty width, and
    // "3x4x5" fails on the height "4x5".
    const char* x = std::strchr(text, 'x');
    if (!x)
        return false;
    const std::string w(text, x - text);
    long wv = 0, hv = 0;
    if (!parseLong(w.c_str(), 1, 16384, &wv) || !parseLong(x + 1, 1, 16384, &hv))
        return false;
    *width = static_cast<int>(wv);
    *height = static_cast<int>(hv);
    return true;
}

bool parseScale(const char* text, float* scale)
{
    if (!*text)
        return false;
    char* end = nullptr;
    errno = 0;
    // strtod also reads "inf" and "nan", which isfinite refuses before the range check; "1.5" and
    // "2e0" pass.
    const double value = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0.25 || value > 8.0)
        return false;
    *scale = static_cast<float>(value);
    return true;
}

// "LAT,LON[,ALT]": degrees within their ranges, metres within 100 km.
bool parseLocation(const char* text, PlayerOptions* o)
{
    // Fields left unread stay 0, so "51.5,-0.1" gets altitude 0.
    double values[3] = {0, 0, 0};
    int count = 0;
    const char* at = text;
    for (;;) {
        // A fourth field ("1,2,3,4") arrives here with count 3, and a trailing comma ("1,2,")
        // arrives with an empty rest; both fail.
        if (count == 3 || !*at)
            return false;
        char* end = nullptr;
        errno = 0;
        values[count++] = std::strtod(at, &end);
        // end == at catches an empty field such as "1,,2".
        if (errno != 0 || end == at || !std::isfinite(values[count - 1]))
            return false;
        if (*end == '\0')
            break;
        if (*end != ',')
            return false;
        at = end + 1;
    }
    // The ranges are checked only after the whole text is read, and the options change only when
    // all of them pass.
    if (count < 2 || std::fabs(values[0]) > 90 || std::fabs(values[1]) > 180 || std::fabs(values[2]) > 100000)
        return false;
    o->hasLocation = true;
    o->latitude = values[0];
    o->longitude = values[1];
    o->altitude = values[2];
    return true;
}

} // namespace

const char* playerUsage()
{
    return "usage: velmora-player [options] [PROJECT]\n"
           "Plays the game project in the folder PROJECT (the bundled example when none is given).\n"
           "\n"
           "  --headless           no window; render off-screen (the default without a display that answers)\n"
           "  --frames N           stop after N frames\n"
           "  --unpaced            run frames back to back instead of on the 60 Hz clock\n"
           "  --screenshot FILE    write the last frame as a PNG file\n"
           "  --size WxH           screen size in points (default 320x480)\n"
           "  --scale S            content scale (default 1)\n"
           "  --documents DIR      folder of the \"|D|\" drive\n"
           "  --temp DIR           folder of the \"|T|\" drive\n"
           "  --pictures DIR       folder of the pictures scripts pick and save (default $HOME/Pictures)\n"
           "  --player             development player: receive projects from a development machine\n"
           "                       over TCP port 15000\n"
           "  --listen ADDR        its IPv4 address to listen on (default 127.0.0.1, this machine only)\n"
           "  --location LAT,LON[,ALT]  the location the scripts get, in degrees (and metres), in place of\n"
           "                       the system's location service\n"
           "  --help, --version\n";
}

bool parsePlayerOptions(int argc, const char* const* argv, PlayerOptions* options, std::string* error)
{
    PlayerOptions o;
    bool listenGiven = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A word is the project folder when it comes after "--", is empty, is a lone "-", or does
        // not start with '-'.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (o.hasProject) {
                *error = "only one project folder may be given (\"" + o.project + "\" and \"" + arg + "\")";
                return false;
            }
            o.project = arg;
            o.hasProject = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        // "--name=value" and "--name value" both work.
        std::string name = arg;
        const char* value = nullptr;
        std::string inlineValue;
        // Only the first '=' splits, so "--documents=a=b" gives the folder "a=b".
        const size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const bool takesValue = name == "--frames" || name == "--screenshot" || name == "--size" ||
                                name == "--scale" || name == "--documents" || name == "--temp" ||
                                name == "--pictures" || name == "--listen" || name == "--location";
        // A flag written with '=' (such as "--headless=1") is refused rather than ignored.
        if (takesValue) {
            if (eq != std::string::npos) {
                value = inlineValue.c_str();
            } else if (i + 1 < argc) {
                // The following word is taken whatever it looks like, so "--screenshot --headless"
                // names the screenshot file "--headless".
                value = argv[++i];
            } else {
                *error = "option " + name + " needs a value";
                return false;
            }
        } else if (eq != std::string::npos) {
            *error = "option " + name + " takes no value";
            return false;
        }

        if (name == "--headless") {
            o.headless = true;
        } else if (name == "--unpaced") {
            o.unpaced = true;
        } else if (name == "--player") {
            o.player = true;
        } else if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--frames") {
            // --frames accepts 0 to 1000000000, so the -1 that means "run until quit" comes only
            // from leaving the option out.
            if (!parseLong(value, 0, 1000000000L, &o.frames)) {
                *error = std::string("--frames needs a whole number of frames, not \"") + value + "\"";
                return false;
            }
        } else if (name == "--size") {
            if (!parseSize(value, &o.width, &o.height)) {
                *error = std::string("--size needs WxH in points (1 to 16384 each), not \"") + value + "\"";
                return false;
            }
        } else if (name == "--location") {
            if (!parseLocation(value, &o)) {
                *error = std::string("--location needs LAT,LON[,ALT] in degrees and metres, not \"") + value + "\"";
                return false;
            }
        } else if (name == "--scale") {
            if (!parseScale(value, &o.scale)) {
                *error = std::string("--scale needs a number from 0.25 to 8, not \"") + value + "\"";
                return false;
            }
        } else if (name == "--screenshot" || name == "--documents" || name == "--temp" || name == "--pictures" ||
                   name == "--listen") {
            // An empty path or address, as from "--temp=", is refused here. The numeric options
            // refuse it in their own parsers.
            if (!*value) {
                *error = "option " + name + " needs a value";
                return false;
            }
            if (name == "--screenshot")
                o.screenshot = value;
            else if (name == "--documents")
                o.documents = value;
            else if (name == "--temp")
                o.temp = value;
            else if (name == "--pictures")
                o.pictures = value;
            else {
                in_addr address{};
                if (inet_pton(AF_INET, value, &address) != 1) {
                    *error = std::string("--listen needs an IPv4 address such as 127.0.0.1, not \"") + value + "\"";
                    return false;
                }
                o.listen = value;
                listenGiven = true;
            }
        } else {
            *error = "unknown option " + name;
            return false;
        }
    }
    if (listenGiven && !o.player) {
        *error = "--listen only applies with --player";
        return false;
    }
    if (o.player && o.hasProject) {
        *error = "--player receives its projects over the link and takes no project folder";
        return false;
    }
    *options = std::move(o);
    return true;
}
