/*
 * Measures list rows from a font and paints text rows. Update() stores the row height and, for
 * text, how far the baseline sits above the row's bottom edge. DrawItem() places its text by that
 * stored distance, so Update() has to run again after a font change and before drawing.
 */
#include "ListItem.h"

#include <cmath>

#include "View.h"

namespace {
// Rows get one pixel of air above and below the text.
constexpr float kRowPadding = 1.0f;

rgb_color SelectionColor(rgb_color background) {
    // The cast drops the fraction: 216 * 0.8 = 172.8 becomes 172.
    auto darken = [](uint8 v) { return static_cast<uint8>(v * 0.8); };
    return make_color(darken(background.red), darken(background.green), darken(background.blue));
}
} // namespace

BListItem::BListItem(uint32 outlineLevel, bool expanded)
    : fLevel(outlineLevel), fExpanded(expanded) {}

BListItem::~BListItem() = default;

void BListItem::Update(BView* owner, const BFont* font) {
    font_height height = {0, 0, 0};
    if (font) {
        font->GetHeight(&height);
    }
    // Rounding up before padding keeps the height whole: a sum of 12.2 gives 13 + 2 = 15. Without
    // a font only the padding, 2, remains.
    SetHeight(std::ceil(height.ascent + height.descent + height.leading) + 2 * kRowPadding);
    if (owner) {
        SetWidth(owner->Bounds().Width());
    }
}

BStringItem::BStringItem(const char* text, uint32 outlineLevel, bool expanded)
    : BListItem(outlineLevel, expanded), fText(text ? text : "") {}

BStringItem::~BStringItem() = default;

void BStringItem::SetText(const char* text) {
    fText = text ? text : "";
}

void BStringItem::Update(BView* owner, const BFont* font) {
    BListItem::Update(owner, font);
    font_height height = {0, 0, 0};
    if (font) {
        font->GetHeight(&height);
    }
    // A descent of 2.4 gives 3 + 1 = 4.
    fBaselineOffset = std::ceil(height.descent) + kRowPadding;
}

void BStringItem::DrawItem(BView* owner, BRect frame, bool complete) {
    if (!owner) {
        return;
    }
    const rgb_color background = owner->ViewColor();
    const rgb_color oldLow = owner->LowColor();
    const rgb_color oldHigh = owner->HighColor();
    // A selected row is filled even when complete is false, since its colour differs from the
    // view's.
    if (IsSelected() || complete) {
        const rgb_color fill = IsSelected() ? SelectionColor(background) : background;
        owner->SetLowColor(fill);
        owner->FillRect(frame, B_SOLID_LOW);
    } else {
        owner->SetLowColor(background);
    }
    owner->SetHighColor(IsEnabled() ? make_color(0, 0, 0) : make_color(128, 128, 128));
    owner->MovePenTo(frame.left + 4, frame.bottom - fBaselineOffset);
    owner->DrawString(fText.c_str());
    // The view is shared, so its colours are put back for whatever draws next.
    owner->SetLowColor(oldLow);
    owner->SetHighColor(oldHigh);
}
