#pragma once
// ZButton: a push button that fits its width to its label (which may be long
// in another language) while keeping the edge or the centre its resizing
// mode anchors.

#include <Button.h>

class ZButton : public BButton {
public:
    ZButton(BRect frame, const char* name, const char* label, BMessage* message,
            uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32 flags = B_WILL_DRAW | B_NAVIGABLE);

    // Each fits the width to the preferred width; frame is the current frame.
    void ResizeRight(BRect frame);     // the left edge stays
    void ResizeLeft(BRect frame);      // the right edge stays
    void ResizeLeftRight(BRect frame); // the centre stays

private:
    float WidthChange(BRect frame);
};
