/*
 * Defines a small value type with two public floats. The plain operators return new points, while
 * the compound ones change the point in place and return it for chaining.
 */
#pragma once
// BPoint: a point in a view's coordinate system (floats, y grows downward).

#include <cmath>
#include <cstdio>

#include "SupportDefs.h"

// Enough for ConstrainTo, which is only declared here; code that calls it needs the full BRect.
class BRect;

class BPoint {
public:
    float x = 0.0f;
    float y = 0.0f;

    constexpr BPoint() = default;
    constexpr BPoint(float xValue, float yValue) : x(xValue), y(yValue) {}

    void Set(float xValue, float yValue) {
        x = xValue;
        y = yValue;
    }
    // Moves the point to the nearest position inside the rectangle.
    void ConstrainTo(BRect rect);
    // Prints without decimals, so 2.6 shows as 3.
    void PrintToStream() const { std::printf("BPoint(x:%.0f, y:%.0f)\n", x, y); }

    constexpr BPoint operator-() const { return BPoint(-x, -y); }
    constexpr BPoint operator+(const BPoint& other) const {
        return BPoint(x + other.x, y + other.y);
    }
    constexpr BPoint operator-(const BPoint& other) const {
        return BPoint(x - other.x, y - other.y);
    }
    BPoint& operator+=(const BPoint& other) {
        x += other.x;
        y += other.y;
        return *this;
    }
    BPoint& operator-=(const BPoint& other) {
        x -= other.x;
        y -= other.y;
        return *this;
    }
    // Exact float comparison with no tolerance; a NaN coordinate makes a point unequal even to
    // itself.
    constexpr bool operator==(const BPoint& other) const { return x == other.x && y == other.y; }
    constexpr bool operator!=(const BPoint& other) const { return !(*this == other); }
};

inline const BPoint B_ORIGIN(0, 0);
