/*
 * Draws a drag handle and, when the mouse is pressed on it, starts a drag that carries the deep
 * archive of a view.
 */
#include "Dragger.h"

#include <AppDefs.h>

BDragger::BDragger(BRect frame, BView* target, uint32 resizingMode, uint32 flags)
    : BView(frame, "_dragger_", resizingMode, flags), fTarget(target) {
    SetViewColor(B_TRANSPARENT_COLOR);
}

BDragger::~BDragger() = default;

void BDragger::Draw(BRect) {
    const BRect bounds = Bounds();
    SetHighColor(0, 0, 0);
    // The lines start 2 apart along the bottom edge and end 2 apart down the right edge, which
    // gives a diagonal hatch.
    for (float d = 0; d <= bounds.Width(); d += 2) {
        StrokeLine(BPoint(bounds.left + d, bounds.bottom), BPoint(bounds.right, bounds.top + d));
    }
}

status_t BDragger::BuildDragMessage(BMessage* message) const {
    // Without a target the parent is archived; with neither, B_BAD_VALUE keeps MouseDown() from
    // starting a drag.
    BView* target = fTarget ? fTarget : Parent();
    if (!message || !target) {
        return B_BAD_VALUE;
    }
    message->MakeEmpty();
    message->what = B_ARCHIVED_OBJECT;
    return target->Archive(message, true);
}

void BDragger::MouseDown(BPoint) {
    BMessage archive;
    if (BuildDragMessage(&archive) == B_OK) {
        DragMessage(&archive, Bounds());
    }
}
