/*
 * Checks BRect and BPoint arithmetic, where the right and bottom edges belong to the rectangle.
 * The tests cover size and validity, then containment, overlap and combination, then moving and
 * resizing, where one rectangle is changed step by step.
 */
#include <Rect.h>

#include <gtest/gtest.h>

namespace {

TEST(BRect, InclusiveSizesAndValidity) {
    BRect frame(10, 20, 19, 29); // 10 x 10 pixels
    // Width is right minus left, 19 - 10 = 9, one less than the pixels covered.
    EXPECT_EQ(frame.Width(), 9);
    EXPECT_EQ(frame.Height(), 9);
    EXPECT_EQ(frame.IntegerWidth(), 9);
    // A fractional width of 9.5 is rounded up, not truncated.
    EXPECT_EQ(BRect(0, 0, 9.5, 1).IntegerWidth(), 10);
    EXPECT_TRUE(frame.IsValid());
    EXPECT_FALSE(BRect().IsValid());
    EXPECT_TRUE(BRect(5, 5, 5, 5).IsValid()); // a single pixel
}

TEST(BRect, ContainsIntersectsAndCombines) {
    BRect frame(0, 0, 99, 49);
    struct PointCase {
        BPoint point;
        bool inside;
    };
    const PointCase points[] = {
        {{0, 0}, true}, {{99, 49}, true}, {{100, 0}, false}, {{50, -1}, false}, {{50, 25}, true}};
    for (const PointCase& c : points) {
        EXPECT_EQ(frame.Contains(c.point), c.inside) << c.point.x << "," << c.point.y;
    }
    EXPECT_TRUE(frame.Contains(BRect(10, 10, 20, 20)));
    EXPECT_FALSE(frame.Contains(BRect(90, 10, 120, 20)));
    EXPECT_TRUE(frame.Intersects(BRect(99, 49, 200, 200))); // touching corners overlap
    EXPECT_FALSE(frame.Intersects(BRect(100, 0, 200, 10)));
    EXPECT_FALSE(frame.Intersects(BRect()));
    // The intersection takes the larger left and top and the smaller right and bottom; the union
    // below does the reverse.
    EXPECT_EQ(frame & BRect(50, 25, 200, 200), BRect(50, 25, 99, 49));
    EXPECT_EQ(frame | BRect(-5, 10, 20, 60), BRect(-5, 0, 99, 60));
}

TEST(BRect, InsetAndOffsetKeepSizes) {
    BRect r(0, 0, 99, 49);
    // Both opposite sides move inwards, so the width shrinks by 10: left 0 + 5, right 99 - 5 = 94.
    // Negative insets grow it again.
    r.InsetBy(5, 10);
    EXPECT_EQ(r, BRect(5, 10, 94, 39));
    r.InsetBy(-5, -10);
    EXPECT_EQ(r, BRect(0, 0, 99, 49));
    r.OffsetBy(10, 20);
    EXPECT_EQ(r, BRect(10, 20, 109, 69));
    r.OffsetTo(BPoint(200, 300));
    EXPECT_EQ(r, BRect(200, 300, 299, 349));
    // The copy moves while r itself stays at 200, 300, as the next checks confirm.
    EXPECT_EQ(r.OffsetToCopy(0, 0), BRect(0, 0, 99, 49));
    EXPECT_EQ(r.LeftTop(), BPoint(200, 300));
    EXPECT_EQ(r.RightBottom(), BPoint(299, 349));

    BPoint p(500, -3);
    // Each coordinate is clamped to the nearest edge: 500 falls to 299 and -3 rises to 300.
    p.ConstrainTo(r);
    EXPECT_EQ(p, BPoint(299, 300));
    EXPECT_EQ(BPoint(1, 2) + BPoint(3, 4), BPoint(4, 6));
}

} // namespace
