#pragma once

// Points, sizes, rectangles and colours of the view layer, in screen points
// with the origin at the top left.
namespace kitui {

struct Point
{
    float x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size
{
    float width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect
{
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;

    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    Point center() const { return {x + width / 2, y + height / 2}; }
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

struct Color
{
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color&) const = default;

    static Color clear() { return {0, 0, 0, 0}; }
    static Color black(float alpha = 1) { return {0, 0, 0, alpha}; }
    static Color white(float alpha = 1) { return {1, 1, 1, alpha}; }
};

// Cap insets of a stretchable image.
struct EdgeInsets
{
    float top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

} // namespace kitui
