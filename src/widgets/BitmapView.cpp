/*
 * Draws a bitmap it owns in the middle of the view, or just the grey background when it was given
 * none.
 */
#include "BitmapView.h"

#include <Bitmap.h>

namespace {

const rgb_color kWindowGrey = {216, 216, 216, 255};

} // namespace

BitmapView::BitmapView(BRect frame, BBitmap* bitmap)
    : BView(frame, "bitmap_view", B_FOLLOW_TOP | B_FOLLOW_LEFT_RIGHT,
            B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE),
      fBitmap(bitmap), fBitmapBounds(bitmap ? bitmap->Bounds() : BRect()) {
    SetViewColor(kWindowGrey);
}

BitmapView::~BitmapView() {
    delete fBitmap;
}

void BitmapView::AttachedToWindow() {
    SetViewColor(kWindowGrey);
    BView::AttachedToWindow();
}

void BitmapView::Draw(BRect) {
    if (!fBitmap) {
        return;
    }
    BRect bounds = Bounds();
    // Halving the spare width centres the picture: with widths 300 and 189, left is 55.5 and right
    // 244.5, again 189 apart, so nothing is scaled.
    float left = (bounds.Width() - fBitmapBounds.Width()) / 2;
    float top = (bounds.Height() - fBitmapBounds.Height()) / 2;
    BRect destination(left, top, bounds.Width() - left, bounds.Height() - top);
    destination.OffsetBy(bounds.left, bounds.top);
    DrawBitmap(fBitmap, destination);
}
