/*
 * Fits a button's width to its label once, in the constructor, choosing by the horizontal resizing
 * rule which side gives way. Modes outside the listed cases keep the given width.
 */
#include "ZButton.h"

namespace {

// The left and right edge rules of a resizing mode, without the vertical ones.
constexpr uint32 kHorizontalRules = 0x0F0F;

} // namespace

ZButton::ZButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode, uint32 flags)
    : BButton(frame, name, label, message, resizingMode, flags) {
    switch (resizingMode & kHorizontalRules) {
    case B_FOLLOW_LEFT:
        ResizeRight(Frame());
        break;
    case B_FOLLOW_RIGHT:
        ResizeLeft(Frame());
        break;
    case B_FOLLOW_LEFT_RIGHT:
    case B_FOLLOW_H_CENTER:
        ResizeLeftRight(Frame());
        break;
    default:
        break;
    }
}

float ZButton::WidthChange(BRect frame) {
    float preferred = 0;
    GetPreferredSize(&preferred, nullptr);
    return preferred - frame.Width();
}

void ZButton::ResizeRight(BRect frame) {
    ResizeBy(WidthChange(frame), 0);
}

void ZButton::ResizeLeft(BRect frame) {
    float change = WidthChange(frame);
    ResizeBy(change, 0);
    MoveBy(-change, 0);
}

void ZButton::ResizeLeftRight(BRect frame) {
    float change = WidthChange(frame);
    // ResizeBy leaves the left edge in place, so the move makes up for it: growing from 70 to 100
    // shifts the button 15 to the left.
    ResizeBy(change, 0);
    MoveBy(-change * 0.5f, 0);
}
