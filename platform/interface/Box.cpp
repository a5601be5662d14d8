/*
 * Draws a border and then an optional label over it, working both out from the current bounds and
 * font. The setters only store a value and ask for a redraw.
 */
#include "Box.h"

#include <cmath>

BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, border_style border)
    : BView(frame, name, resizingMode, flags | B_WILL_DRAW), fBorder(border) {
    SetViewColor(216, 216, 216);
    SetLowColor(216, 216, 216);
}

BBox::~BBox() = default;

// The grey set by the constructor gives way to the parent's colour, which Draw also uses to blank
// the line behind the label.
void BBox::AttachedToWindow() {
    if (Parent()) {
        SetViewColor(Parent()->ViewColor());
        SetLowColor(Parent()->ViewColor());
    }
    BView::AttachedToWindow();
}

void BBox::SetBorder(border_style border) {
    fBorder = border;
    Invalidate();
}

void BBox::SetLabel(const char* label) {
    fLabel = label ? label : "";
    Invalidate();
}

void BBox::Draw(BRect) {
    BRect bounds = Bounds();
    font_height fh;
    GetFontHeight(&fh);
    const float labelHeight = fLabel.empty() ? 0 : std::ceil(fh.ascent + fh.descent);
    BRect frame = bounds;
    // Half the label height puts the top line through the middle of the text: a 12-pixel label
    // moves it down 6.
    frame.top += labelHeight / 2;
    const rgb_color shadow = make_color(152, 152, 152);
    const rgb_color light = make_color(255, 255, 255);
    if (fBorder == B_FANCY_BORDER) {
        SetHighColor(shadow);
        StrokeRect(BRect(frame.left, frame.top, frame.right - 1, frame.bottom - 1));
        SetHighColor(light);
        StrokeRect(BRect(frame.left + 1, frame.top + 1, frame.right, frame.bottom));
    } else if (fBorder == B_PLAIN_BORDER) {
        SetHighColor(shadow);
        StrokeRect(frame);
    }
    if (!fLabel.empty()) {
        const float width = StringWidth(fLabel.c_str());
        SetHighColor(ViewColor());
        // Clears the border behind the text with 2 pixels to spare on each side, so it must come
        // after the border is drawn.
        FillRect(
            BRect(bounds.left + 6, bounds.top, bounds.left + 10 + width, bounds.top + labelHeight));
        SetHighColor(0, 0, 0);
        DrawString(fLabel.c_str(), BPoint(bounds.left + 8, bounds.top + std::ceil(fh.ascent)));
    }
}
