/*
 * Draws its text with one DrawString call near the top of the bounds, and reports the size that
 * the text needs. SetText and SetAlignment only store the new value and ask for a redraw, since
 * the text is measured with the current font at drawing time. A null text is kept as an empty
 * string.
 */
#include "StringView.h"

#include <cmath>

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode,
                         uint32 flags)
    : BView(frame, name, resizingMode, flags), fText(text ? text : "") {}

BStringView::~BStringView() = default;

void BStringView::SetText(const char* text) {
    fText = text ? text : "";
    Invalidate();
}

void BStringView::SetAlignment(alignment flag) {
    fAlign = flag;
    Invalidate();
}

void BStringView::AttachedToWindow() {
    // Be string views take their parent's background.
    if (Parent()) {
        SetViewColor(Parent()->ViewColor());
        SetLowColor(Parent()->ViewColor());
    }
    BView::AttachedToWindow();
}

void BStringView::Draw(BRect) {
    const BRect bounds = Bounds();
    font_height fh;
    GetFontHeight(&fh);
    float x = bounds.left;
    if (fAlign != B_ALIGN_LEFT) {
        const float width = StringWidth(fText.c_str());
        x = fAlign == B_ALIGN_RIGHT ? bounds.right - width
                                    : bounds.left + (bounds.Width() - width) / 2;
    }
    // DrawString takes the baseline, not the top of the text: an ascent of 9.3 puts it 11 pixels
    // below the top edge.
    const float y = bounds.top + std::ceil(fh.ascent) + 1;
    DrawString(fText.c_str(), BPoint(x, y));
}

void BStringView::GetPreferredSize(float* width, float* height) {
    font_height fh;
    GetFontHeight(&fh);
    if (width) {
        *width = std::ceil(StringWidth(fText.c_str()));
    }
    if (height) {
        *height = std::ceil(fh.ascent + fh.descent + fh.leading);
    }
}
