#pragma once

// The game's keys: the numbers scripts read in the KeyCode table and in
// keyboard events. One type from the shell's key map (platform/sdl/sdlkeys.h)
// through the input module's key events (GINPUT_KEY_DOWN_EVENT and
// GINPUT_KEY_UP_EVENT) to the stage.
enum class KeyCode : int
{
    None = 0, // a key the table lacks
    Left = 37,
    Up = 38,
    Right = 39,
    Down = 40,
    Num0 = 48,
    Num1 = 49,
    Num2 = 50,
    Num3 = 51,
    Num4 = 52,
    Num5 = 53,
    Num6 = 54,
    Num7 = 55,
    Num8 = 56,
    Num9 = 57,
    A = 65,
    B = 66,
    C = 67,
    D = 68,
    E = 69,
    F = 70,
    G = 71,
    H = 72,
    I = 73,
    J = 74,
    K = 75,
    L = 76,
    M = 77,
    N = 78,
    O = 79,
    P = 80,
    Q = 81,
    R = 82,
    S = 83,
    T = 84,
    U = 85,
    V = 86,
    W = 87,
    X = 88,
    Y = 89,
    Z = 90,
    Back = 301,
    Search = 302,
    Menu = 303,
    Center = 304,
    Select = 305,
    Start = 306,
    L1 = 307,
    R1 = 308,
};

struct KeyCodeName
{
    const char* name;
    KeyCode code;
};

// Every key under its script name: the Lua KeyCode table is built from it.
inline constexpr KeyCodeName kKeyCodeNames[] = {
    {"BACK", KeyCode::Back},
    {"SEARCH", KeyCode::Search},
    {"MENU", KeyCode::Menu},
    {"CENTER", KeyCode::Center},
    {"SELECT", KeyCode::Select},
    {"START", KeyCode::Start},
    {"L1", KeyCode::L1},
    {"R1", KeyCode::R1},
    {"LEFT", KeyCode::Left},
    {"UP", KeyCode::Up},
    {"RIGHT", KeyCode::Right},
    {"DOWN", KeyCode::Down},
    {"A", KeyCode::A},
    {"B", KeyCode::B},
    {"C", KeyCode::C},
    {"D", KeyCode::D},
    {"E", KeyCode::E},
    {"F", KeyCode::F},
    {"G", KeyCode::G},
    {"H", KeyCode::H},
    {"I", KeyCode::I},
    {"J", KeyCode::J},
    {"K", KeyCode::K},
    {"L", KeyCode::L},
    {"M", KeyCode::M},
    {"N", KeyCode::N},
    {"O", KeyCode::O},
    {"P", KeyCode::P},
    {"Q", KeyCode::Q},
    {"R", KeyCode::R},
    {"S", KeyCode::S},
    {"T", KeyCode::T},
    {"U", KeyCode::U},
    {"V", KeyCode::V},
    {"W", KeyCode::W},
    {"X", KeyCode::X},
    {"Y", KeyCode::Y},
    {"Z", KeyCode::Z},
    {"NUM_0", KeyCode::Num0},
    {"NUM_1", KeyCode::Num1},
    {"NUM_2", KeyCode::Num2},
    {"NUM_3", KeyCode::Num3},
    {"NUM_4", KeyCode::Num4},
    {"NUM_5", KeyCode::Num5},
    {"NUM_6", KeyCode::Num6},
    {"NUM_7", KeyCode::Num7},
    {"NUM_8", KeyCode::Num8},
    {"NUM_9", KeyCode::Num9},
};

// Letters and digits are runs that key maps may count through.
static_assert(static_cast<int>(KeyCode::Z) - static_cast<int>(KeyCode::A) == 25);
static_assert(static_cast<int>(KeyCode::Num9) - static_cast<int>(KeyCode::Num0) == 9);

inline KeyCode keyCode_letter(int index)
{
    return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + index);
}

inline KeyCode keyCode_digit(int digit)
{
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Num0) + digit);
}
