#include "ibuskeys.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "dbusapi.h"
#include "sdlapi.h"
#include "uitextmeasure.h"

namespace {

constexpr const char* kInputContext = "org.freedesktop.IBus.InputContext";
constexpr const char* kMatch = "type='signal',interface='org.freedesktop.IBus.InputContext',member='ForwardKeyEvent'";
// ibus's modifier bits (X's) and its mark of a release.
constexpr uint32_t kShiftMask = 1u << 0;
constexpr uint32_t kControlMask = 1u << 2;
constexpr uint32_t kAltMask = 1u << 3;
constexpr uint32_t kReleaseMask = 1u << 30;

// The keys that type nothing, by X keysym.
SDL_Keycode namedKey(uint32_t keysym)
{
    switch (keysym) {
    case 0xff08: return SDLK_BACKSPACE;
    case 0xff09:
    case 0xfe20: return SDLK_TAB; // Tab, Shift+Tab
    case 0xff0d: return SDLK_RETURN;
    case 0xff8d: return SDLK_KP_ENTER;
    case 0xff1b: return SDLK_ESCAPE;
    case 0xff50: return SDLK_HOME;
    case 0xff51: return SDLK_LEFT;
    case 0xff52: return SDLK_UP;
    case 0xff53: return SDLK_RIGHT;
    case 0xff54: return SDLK_DOWN;
    case 0xff55: return SDLK_PAGEUP;
    case 0xff56: return SDLK_PAGEDOWN;
    case 0xff57: return SDLK_END;
    case 0xffff: return SDLK_DELETE;
    default: return SDLK_UNKNOWN;
    }
}

// The character a keysym types: Latin-1 as it is, the others as Unicode
// keysyms; 0 for none.
char32_t typedCharacter(uint32_t keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return keysym;
    // A Unicode keysym names a scalar value: no surrogate, nothing past
    // the last code point (the keysym comes off the bus).
    if ((keysym & 0xff000000u) == 0x01000000u) {
        const char32_t c = keysym & 0x00ffffffu;
        return c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff) ? 0 : c;
    }
    return 0;
}

// Whether SDL talks to ibus and drops the keys it hands back: SDL 2.26 and
// before, unless fcitx is asked for (SDL's own choice of input method).
bool sdlDropsForwardedKeys()
{
    SDL_version version{};
    sdlapi().GetVersion(&version);
    if (version.major != 2 || version.minor > 26)
        return false;
    const char* module = std::getenv("SDL_IM_MODULE");
    const char* modifiers = std::getenv("XMODIFIERS");
    if (module)
        return std::strcmp(module, "fcitx") != 0;
    return !modifiers || !std::strstr(modifiers, "@im=fcitx");
}

std::string addressFromFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    return IBusForwardedKeys::addressIn(text.str());
}

// The bus SDL talks to: SDL 2.26 takes IBUS_ADDRESS for the name of the
// address file (an address there leaves it without ibus, and so this too).
std::string ibusAddress()
{
    if (const char* file = std::getenv("IBUS_ADDRESS"); file && *file)
        return addressFromFile(file);
    std::string configHome;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        configHome = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        configHome = std::string(home) + "/.config";
    else
        return {};
    char* id = dbusapi().get_local_machine_id();
    if (!id)
        return {};
    const std::string machineId = id;
    dbusapi().free(id);
    const char* display = std::getenv("DISPLAY");
    return addressFromFile(IBusForwardedKeys::addressFile(configHome, machineId, display && *display ? display : ":0.0"));
}

} // namespace

IBusForwardedKeys::~IBusForwardedKeys()
{
    close();
}

std::string IBusForwardedKeys::addressFile(const std::string& configHome, const std::string& machineId,
                                           const std::string& display)
{
    // "host:number.screen"; no host is the local socket, "unix".
    const auto colon = display.rfind(':');
    std::string host = colon == std::string::npos ? std::string() : display.substr(0, colon);
    std::string number = colon == std::string::npos ? display : display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (host.empty())
        host = "unix";
    return configHome + "/ibus/bus/" + machineId + "-" + host + "-" + number;
}

std::string IBusForwardedKeys::addressIn(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    const std::string key = "IBUS_ADDRESS=";
    while (std::getline(lines, line)) {
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    }
    return {};
}

std::vector<SDL_Event> IBusForwardedKeys::eventsFor(uint32_t keysym, uint32_t state, uint32_t windowId)
{
    const bool pressed = !(state & kReleaseMask);
    const char32_t typed = typedCharacter(keysym);
    SDL_Keycode code = namedKey(keysym);
    if (code == SDLK_UNKNOWN && typed)
        code = typed < 0x80 ? std::tolower(static_cast<int>(typed)) : static_cast<SDL_Keycode>(typed);
    std::vector<SDL_Event> events;
    if (code == SDLK_UNKNOWN)
        return events;
    Uint16 mod = KMOD_NONE;
    if ((state & kShiftMask) || keysym == 0xfe20)
        mod |= KMOD_LSHIFT;
    if (state & kControlMask)
        mod |= KMOD_LCTRL;
    if (state & kAltMask)
        mod |= KMOD_LALT;
    SDL_Event key{};
    key.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    key.key.windowID = windowId;
    key.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    key.key.keysym.sym = code;
    key.key.keysym.mod = mod;
    events.push_back(key);
    // As SDL gives a key that types: its press, then its text.
    if (pressed && typed && !(mod & (KMOD_CTRL | KMOD_ALT))) {
        const std::string utf8 = kitui::encodeUtf8(std::u32string(1, typed));
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        text.text.windowID = windowId;
        std::memcpy(text.text.text, utf8.data(), utf8.size()); // at most 4 of its 32 bytes
        events.push_back(text);
    }
    return events;
}

bool IBusForwardedKeys::open()
{
    if (tried_)
        return connection_ != nullptr;
    tried_ = true;
    if (!sdlapi_loaded() || !sdlDropsForwardedKeys() || !dbusapi_load(nullptr))
        return false;
    const std::string address = ibusAddress();
    if (address.empty())
        return false;
    DBusError error;
    dbusapi().error_init(&error);
    connection_ = dbusapi().connection_open_private(address.c_str(), &error);
    dbusapi().error_free(&error);
    if (!connection_)
        return false;
    dbusapi().connection_set_exit_on_disconnect(connection_, FALSE);
    // Nothing waits for the bus's answers: they are read, and dropped, by
    // pump().
    if (DBusMessage* hello = dbusapi().message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                               "org.freedesktop.DBus", "Hello")) {
        dbusapi().connection_send(connection_, hello, nullptr);
        dbusapi().message_unref(hello);
    }
    dbusapi().bus_add_match(connection_, kMatch, nullptr);
    dbusapi().connection_read_write(connection_, 0);
    return true;
}

void IBusForwardedKeys::pump()
{
    // Connected when the window's text input first runs (a field, a text
    // dialog): a game that never shows one never talks to ibus.
    if (!tried_ && std::chrono::steady_clock::now() >= retryAfter_ && sdlapi_loaded() &&
        sdlapi().IsTextInputActive())
        open();
    if (!connection_)
        return;
    dbusapi().connection_read_write(connection_, 0);
    if (!dbusapi().connection_get_is_connected(connection_)) {
        // ibus went away (restarted, say): connect again when text input
        // next runs, a few seconds on.
        close();
        tried_ = false;
        retryAfter_ = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        return;
    }
    bool pumped = false;
    while (DBusMessage* message = dbusapi().connection_pop_message(connection_)) {
        dbus_uint32_t keysym = 0, keycode = 0, state = 0;
        DBusError error;
        dbusapi().error_init(&error);
        const bool forwarded =
            dbusapi().message_is_signal(message, kInputContext, "ForwardKeyEvent") &&
            dbusapi().message_get_args(message, &error, DBUS_TYPE_UINT32, &keysym, DBUS_TYPE_UINT32, &keycode,
                                       DBUS_TYPE_UINT32, &state, DBUS_TYPE_INVALID);
        dbusapi().error_free(&error);
        dbusapi().message_unref(message);
        // ibus hands keys only to the input context with the focus: ours
        // while the window has the keyboard and its text input runs.
        SDL_Window* window = sdlapi().GetKeyboardFocus();
        if (!forwarded || !window || !sdlapi().IsTextInputActive())
            continue;
        // The commit was sent first: SDL reads it before the key goes in.
        if (!pumped) {
            sdlapi().PumpEvents();
            pumped = true;
        }
        for (SDL_Event& event : eventsFor(keysym, state, sdlapi().GetWindowID(window)))
            sdlapi().PushEvent(&event);
    }
}

void IBusForwardedKeys::close()
{
    if (!connection_)
        return;
    dbusapi().connection_close(connection_);
    dbusapi().connection_unref(connection_);
    connection_ = nullptr;
}

IBusForwardedKeys& sdl_ibusForwardedKeys()
{
    static IBusForwardedKeys keys;
    return keys;
}
