/*
 * Holds a rectangle as four float edges and does plain arithmetic on them: corners, size, hit
 * tests, moving, insetting, intersection and union. No constructor, setter or mover reorders the
 * edges, so IsValid() is what tells a real rectangle from an empty one. Moving and insetting come
 * in three forms, in place, in place returning the object, and on a copy, and the last two build
 * on the first. The body of BPoint::ConstrainTo follows the class because it reads BRect's edges.
 */
#pragma once
// BRect: an inclusive rectangle with Be semantics. Width() is right - left, so a
// rectangle from 0 to 9 is 10 pixels wide and Width() is 9. The default
// rectangle (0, 0, -1, -1) is invalid.

#include <cmath>
#include <cstdio>

#include "Point.h"
#include "SupportDefs.h"

class BRect {
public:
    float left = 0.0f;
    float top = 0.0f;
    float right = -1.0f;
    float bottom = -1.0f;

    constexpr BRect() = default;
    constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    constexpr BRect(BPoint leftTop, BPoint rightBottom)
        : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y) {}

    void Set(float l, float t, float r, float b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }

    BPoint LeftTop() const { return BPoint(left, top); }
    BPoint RightBottom() const { return BPoint(right, bottom); }
    BPoint LeftBottom() const { return BPoint(left, bottom); }
    BPoint RightTop() const { return BPoint(right, top); }
    void SetLeftTop(BPoint p) {
        left = p.x;
        top = p.y;
    }
    void SetRightBottom(BPoint p) {
        right = p.x;
        bottom = p.y;
    }
    void SetLeftBottom(BPoint p) {
        left = p.x;
        bottom = p.y;
    }
    void SetRightTop(BPoint p) {
        right = p.x;
        top = p.y;
    }

    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    // Rounds up, so 0 to 9.5 gives 10. This is still right minus left; the pixel count is one
    // more.
    int32 IntegerWidth() const { return static_cast<int32>(std::ceil(right - left)); }
    int32 IntegerHeight() const { return static_cast<int32>(std::ceil(bottom - top)); }

    // Equal edges are valid: 5 to 5 has Width() 0 and covers one pixel.
    constexpr bool IsValid() const { return left <= right && top <= bottom; }
    bool Contains(BPoint p) const {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    bool Contains(BRect r) const {
        return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
    }
    bool Intersects(BRect r) const {
        // Touching edges count: 0 to 9 and 9 to 20 intersect, 0 to 9 and 10 to 20 do not.
        return IsValid() && r.IsValid() && r.left <= right && r.right >= left && r.top <= bottom &&
               r.bottom >= top;
    }

    // Moves each edge inward by (dx, dy); negative values grow the rectangle.
    void InsetBy(float dx, float dy) {
        // The width changes by twice dx. Insetting 0 to 9 by 5 gives 5 to 4, which IsValid()
        // rejects.
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
    }
    void InsetBy(BPoint d) { InsetBy(d.x, d.y); }
    BRect& InsetBySelf(float dx, float dy) {
        InsetBy(dx, dy);
        return *this;
    }
    BRect InsetByCopy(float dx, float dy) const {
        BRect copy(*this);
        copy.InsetBy(dx, dy);
        return copy;
    }
    void OffsetBy(float dx, float dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetBy(BPoint d) { OffsetBy(d.x, d.y); }
    BRect& OffsetBySelf(float dx, float dy) {
        OffsetBy(dx, dy);
        return *this;
    }
    BRect OffsetByCopy(float dx, float dy) const {
        BRect copy(*this);
        copy.OffsetBy(dx, dy);
        return copy;
    }
    void OffsetTo(float x, float y) {
        // Width() and Height() read the old edges, so right and bottom must be set before left and
        // top. Moving 10 to 19 to x = 0 gives right = 0 + 9.
        right = x + Width();
        bottom = y + Height();
        left = x;
        top = y;
    }
    void OffsetTo(BPoint p) { OffsetTo(p.x, p.y); }
    BRect& OffsetToSelf(float x, float y) {
        OffsetTo(x, y);
        return *this;
    }
    BRect OffsetToCopy(float x, float y) const {
        BRect copy(*this);
        copy.OffsetTo(x, y);
        return copy;
    }

    // Intersection.
    BRect operator&(BRect r) const {
        // Rectangles that do not overlap give crossed edges: 0 to 4 and 6 to 9 give left 6 and
        // right 4, so test the result with IsValid().
        return BRect(max_c(left, r.left), max_c(top, r.top), min_c(right, r.right),
                     min_c(bottom, r.bottom));
    }
    // Smallest rectangle holding both.
    BRect operator|(BRect r) const {
        return BRect(min_c(left, r.left), min_c(top, r.top), max_c(right, r.right),
                     max_c(bottom, r.bottom));
    }
    constexpr bool operator==(const BRect& r) const {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    constexpr bool operator!=(const BRect& r) const { return !(*this == r); }

    void PrintToStream() const {
        std::printf("BRect(l:%.1f, t:%.1f, r:%.1f, b:%.1f)\n", left, top, right, bottom);
    }
};

inline void BPoint::ConstrainTo(BRect rect) {
    // The left and top limits are applied last, so they win when rect is invalid: with left 0 and
    // right -1, x ends as 0.
    x = max_c(min_c(x, rect.right), rect.left);
    y = max_c(min_c(y, rect.bottom), rect.top);
}
