#pragma once

// A 2D point or vector, laid out as two consecutive values so that arrays of
// them can be handed to GL as vertex or texture-coordinate arrays.
template <class T>
struct Point2
{
    T x, y;

    Point2() : x(0), y(0) {}
    Point2(T x, T y) : x(x), y(y) {}

    bool operator==(const Point2& other) const { return x == other.x && y == other.y; }
};
