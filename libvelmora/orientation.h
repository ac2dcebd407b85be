#pragma once

// Screen orientations and the one table of quarter turns that maps between
// them: the scene's projection turns the stage onto the surface with it, and
// input points come back through the inverse turns.

// The scene's orientations: the stage's (scripts, "properties.bin"), the
// surface's and the device's.
enum Orientation : int
{
    ePortrait = 0,
    eLandscapeLeft = 1,
    ePortraitUpsideDown = 2,
    eLandscapeRight = 3,
};

// The shell's interface orientations (the status bar's), as the platform
// numbers them; the kit's screens turn by them too.
enum InterfaceOrientation : int
{
    eInterfaceUnknown = 0,
    eInterfacePortrait = 1,
    eInterfacePortraitUpsideDown = 2,
    eInterfaceLandscapeRight = 3,
    eInterfaceLandscapeLeft = 4,
};

inline bool orientation_isValid(int orientation)
{
    return orientation >= ePortrait && orientation <= eLandscapeRight;
}

inline bool orientation_isLandscape(int orientation)
{
    return orientation == eLandscapeLeft || orientation == eLandscapeRight;
}

inline bool interfaceOrientation_isLandscape(int orientation)
{
    return orientation == eInterfaceLandscapeRight || orientation == eInterfaceLandscapeLeft;
}

// The interface orientation a screen of this shape is held in: on its side
// when it is wider than tall.
inline InterfaceOrientation interfaceOrientation_ofScreen(int width, int height)
{
    return width > height ? eInterfaceLandscapeRight : eInterfacePortrait;
}

// What a screen or the project supports: one bit per interface orientation,
// at its number.
inline constexpr unsigned interfaceOrientation_mask(InterfaceOrientation orientation)
{
    return 1u << orientation;
}

inline constexpr unsigned kInterfaceOrientationMaskAll =
    interfaceOrientation_mask(eInterfacePortrait) | interfaceOrientation_mask(eInterfacePortraitUpsideDown) |
    interfaceOrientation_mask(eInterfaceLandscapeRight) | interfaceOrientation_mask(eInterfaceLandscapeLeft);

// A rotation by whole quarter turns, counterclockwise as glRotatef turns
// (x' = c x - s y, y' = s x + c y), with exact entries.
struct QuarterTurn
{
    int c, s;
};

inline constexpr QuarterTurn kQuarterTurns[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

// turns may be negative: -1 is three quarter turns.
inline QuarterTurn quarterTurn(int turns)
{
    return kQuarterTurns[((turns % 4) + 4) % 4];
}

// Turns the integer pixel (x, y) of a box whose last pixel is (xmax, ymax) so
// that the turned box starts at (0, 0) again.
inline void quarterTurn_mapPixel(QuarterTurn t, int xmax, int ymax, int* x, int* y)
{
    const int px = *x, py = *y;
    const int tx = (t.c < 0 ? xmax : 0) + (t.s > 0 ? ymax : 0);
    const int ty = (t.s < 0 ? xmax : 0) + (t.c < 0 ? ymax : 0);
    *x = t.c * px - t.s * py + tx;
    *y = t.s * px + t.c * py + ty;
}
