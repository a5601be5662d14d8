/*
 * Wraps a target view in a larger one that has optional scroll bars at the right and bottom and a
 * border around everything. The outer frame is worked out from the target's frame before the
 * target is moved inside, and the bars are then placed against the target's new edges. Both bars
 * start with a range of 0 to 0.
 */
#include "ScrollView.h"

#include "ScrollBar.h"

namespace {

float BorderWidth(border_style border) {
    return border == B_FANCY_BORDER ? 2 : border == B_PLAIN_BORDER ? 1 : 0;
}

// Used while the base class is being constructed, so it works from the arguments alone. A target
// at (10, 10, 109, 59) with a vertical bar and a fancy border gives (8, 8, 125, 61): 14 more on
// the right, then 2 on every side.
BRect FrameAround(BView* target, bool horizontal, bool vertical, border_style border) {
    BRect frame = target ? target->Frame() : BRect(0, 0, 10, 10);
    if (vertical) {
        frame.right += B_V_SCROLL_BAR_WIDTH;
    }
    if (horizontal) {
        frame.bottom += B_H_SCROLL_BAR_HEIGHT;
    }
    const float inset = BorderWidth(border);
    frame.InsetBy(-inset, -inset);
    return frame;
}

} // namespace

BScrollView::BScrollView(const char* name, BView* target, uint32 resizingMode, uint32 flags,
                         bool horizontal, bool vertical, border_style border)
    : BView(FrameAround(target, horizontal, vertical, border), name, resizingMode,
            flags | B_FRAME_EVENTS | B_WILL_DRAW),
      fTarget(target), fBorder(border) {
    SetViewColor(216, 216, 216);
    const float inset = BorderWidth(border);
    if (target) {
        target->MoveTo(inset, inset);
        target->SetResizingMode(B_FOLLOW_ALL_SIDES);
        AddChild(target);
    }
    const BRect bounds = Bounds();
    // Read after the move, so it is in this view's coordinates. A target now spanning 2 to 101
    // gets a vertical bar from 102 to 115, which leaves 116 and 117 for a fancy border.
    const BRect inner = target ? target->Frame() : bounds.InsetByCopy(inset, inset);
    if (vertical) {
        BRect frame(inner.right + 1, inset, inner.right + B_V_SCROLL_BAR_WIDTH, inner.bottom);
        fVertical = new BScrollBar(frame, "_VSB_", target, 0, 0, B_VERTICAL);
        AddChild(fVertical);
    }
    if (horizontal) {
        BRect frame(inset, inner.bottom + 1, inner.right, inner.bottom + B_H_SCROLL_BAR_HEIGHT);
        fHorizontal = new BScrollBar(frame, "_HSB_", target, 0, 0, B_HORIZONTAL);
        AddChild(fHorizontal);
    }
}

BScrollView::~BScrollView() = default;

BScrollBar* BScrollView::ScrollBar(orientation direction) const {
    return direction == B_VERTICAL ? fVertical : fHorizontal;
}

void BScrollView::Draw(BRect) {
    const BRect bounds = Bounds();
    if (fBorder == B_FANCY_BORDER) {
        SetHighColor(152, 152, 152);
        StrokeRect(bounds);
        SetHighColor(255, 255, 255);
        StrokeRect(bounds.InsetByCopy(1, 1));
    } else if (fBorder == B_PLAIN_BORDER) {
        SetHighColor(152, 152, 152);
        StrokeRect(bounds);
    }
}
